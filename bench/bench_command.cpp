// One print command end to end through the service's own steps, for 1, 100
// and 1,000 labels of the sample shipping label (samples/shipping): the
// command checked, its template decoded and loaded, its records grouped into
// pages, and every page bound, encoded to ZPL and handed to a port (a USB
// port whose device is a file), as the print thread does it. Only the
// upload of each page to the cloud, which waits on the network, is left out.
//
// Reference, same run: the same pages encoded on a label context loaded
// beforehand, the encoder alone. Time and ref are per label, so that what a
// label costs and how that grows with the command both show; x_ref is what
// the service's own steps add on top of encoding.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "Compare.h"
#include "Sample.h"
#include "ShippingLabel.h"
#include "label/Encoding.h"
#include "service/PrintParams.h"
#include "service/PrintThread.h"
#include "support/Base64.h"
#include "support/LabelPackage.h"

namespace {

using sample::ReadFile;
using sample::Record;
using sample::SamplePackage;

std::string Command(int labels, const std::string& label) {
    std::string data = "[";
    for (int i = 0; i < labels; ++i)
        data += (i ? ", " : "") + Record(i);
    data += "]";
    return R"({"id": "bench-sample", "name": "shipping", "printer": "bench-usb", "default": 0, "unique": 0,)"
           R"( "copies": 1, "data": )" +
           data + R"(, "label": ")" + label + "\"}";
}

// A USB port whose device is a file, emptied between commands and removed
// when the program ends.
struct DeviceFile {
    std::string path;
    DeviceFile() {
        char name[] = "/tmp/velmora-bench-port-XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0)
            return;
        close(fd);
        path = name;
    }
    ~DeviceFile() {
        if (!path.empty())
            unlink(path.c_str());
    }
};

struct FilePort {
    std::string path;
    CPrintParams* port = nullptr;

    FilePort() {
        static const DeviceFile device;
        static const bool added = !device.path.empty() &&
                                  g_PrintParamsMap.Add(L"bench-usb", std::make_unique<CParamUSB>(Utf8ToWide(device.path)));
        path = device.path;
        port = added ? g_PrintParamsMap.Find("bench-usb") : nullptr;
    }
    void Empty() const { (void)truncate(path.c_str(), 0); }
};

// The print thread's steps for one command, the upload left out; the number
// of pages printed, or -1 when the command is refused.
__attribute__((noinline)) int RunCommand(const std::string& command, CPrintParams& port) {
    PrintResult result;
    PrintCommand parsed;
    if (!ValidatePrintCommand(command, parsed, result))
        return -1;
    std::vector<uint8_t> package;
    DecodeTemplatePackage(parsed, package);
    vantik::BTLContext context;
    if (context.Load(package.data(), package.size()) != vantik::kLoadOk)
        return -1;
    const int perPage = std::max(context.m_paper.m_nRows, 1) * std::max(context.m_paper.m_nColumns, 1);
    PrintPages pages;
    if (!GroupRecordsIntoPages(perPage, parsed, pages))
        return -1;
    const Json::Value& head = parsed.m_head;
    int printed = 0;
    for (std::size_t i = 0; i < pages.Count(); ++i) {
        const std::string page = pages.Text(i);
        printed += port.Print(&context, head["default"].asInt(), head["copies"].asInt(), page.c_str(),
                              page.size()) == 0;
    }
    return printed;
}

// The same pages' ZPL from a label context loaded beforehand.
__attribute__((noinline)) void EncodePages(vantik::BTLContext& context, const std::vector<std::string>& pages,
                                           std::vector<uint8_t>& out) {
    for (const std::string& page : pages)
        context.Encode(false, 1, page.c_str(), &out);
}

void BM_Command(benchmark::State& state) {
    const int labels = static_cast<int>(state.range(0));
    if (!shipping::OpenFont()) {
        state.SkipWithError("the embedded font does not open");
        return;
    }
    const std::vector<uint8_t> package = SamplePackage();
    const std::string command = Command(labels, testsupport::Base64Encode(package));
    FilePort port;
    if (!port.port) {
        state.SkipWithError("no port");
        return;
    }
    std::vector<std::string> pages;
    for (int i = 0; i < labels; ++i)
        pages.push_back(Record(i));
    std::vector<uint8_t> out;
    double ours = 0, reference = 0;
    {
        bench::Comparison compare(state);
        for (auto _ : state) {
            vantik::BTLContext context;
            if (context.Load(package.data(), package.size()) != vantik::kLoadOk) {
                state.SkipWithError("the sample does not load");
                break;
            }
            context.m_bReplayUnbound = true;  // as Load leaves a template
            compare.Reference([&] { EncodePages(context, pages, out); });
            port.Empty();
            compare.Ours([&] {
                if (RunCommand(command, *port.port) != labels)
                    state.SkipWithError("the command did not print every label");
            });
        }
        ours = compare.OursSeconds();
        reference = compare.ReferenceSeconds();
    }
    // Milliseconds a label, ours and the encoder alone.
    const double perLabel = 1e3 / (static_cast<double>(labels) * static_cast<double>(std::max<int64_t>(state.iterations(), 1)));
    state.counters["label_ms"] = ours * perLabel;
    state.counters["ref_label_ms"] = reference * perLabel;
    port.Empty();
}
BENCHMARK(BM_Command)->Arg(1)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseManualTime();

// The command prints every label, and the pages' bytes are the encoder's.
bool CommandPrintsWhatTheEncoderWrites() {
    if (!shipping::OpenFont())
        return bench::CheckFailed("the embedded font does not open");
    const std::vector<uint8_t> package = SamplePackage();
    FilePort port;
    if (!port.port)
        return bench::CheckFailed("no port");
    port.Empty();
    const int labels = 3;
    if (RunCommand(Command(labels, testsupport::Base64Encode(package)), *port.port) != labels)
        return bench::CheckFailed("the command did not print every label");
    vantik::BTLContext context;
    if (context.Load(package.data(), package.size()) != vantik::kLoadOk)
        return bench::CheckFailed("the sample does not load");
    // Each page is written over the device file from its start.
    std::string expected;
    for (int i = 0; i < labels; ++i) {
        std::vector<uint8_t> out;
        context.Encode(false, 1, Record(i).c_str(), &out);
        expected.resize(std::max(expected.size(), out.size()));
        std::copy(out.begin(), out.end(), expected.begin());
    }
    if (ReadFile(port.path) != expected)
        return bench::CheckFailed("the port got other bytes than the encoder wrote");
    port.Empty();
    return true;
}

}  // namespace

BENCH_MAIN_CHECKED(CommandPrintsWhatTheEncoderWrites)
