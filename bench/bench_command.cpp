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
#include "ShippingLabel.h"
#include "label/Encoding.h"
#include "service/JsonText.h"
#include "service/PrintParams.h"
#include "service/PrintThread.h"
#include "support/Base64.h"
#include "support/LabelPackage.h"

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Record i of a command: the sample's records in turn, each with a tracking
// number of its own.
std::string Record(int i) {
    static const char* const kRecords[] = {
        R"("to_name": "王小明", "to_phone": "138-0013-8000", "to_address": "上海市浦东新区世纪大道 100 号 环球大厦 58 楼 5801 室", "from": "李华 广州市天河区体育西路 191 号", "weight": 2.35, "pieces": "1/1", "route": "SHA-PD-07", "note": "备注：易碎物品，请小心轻放。Fragile, handle with care.")",
        R"("to_name": "Anna Schmidt", "to_phone": "+49 30 1234567", "to_address": "Friedrichstraße 12, 10117 Berlin, Germany", "from": "Velmora Shenzhen Hub", "weight": 0.8, "pieces": "2/3", "route": "BER-INT-02", "note": "Leave at the front desk.")",
        R"("to_name": "陈静", "to_phone": "139-2222-7788", "to_address": "北京市海淀区中关村大街 27 号 中关村大厦 12 层", "from": "王芳 杭州市西湖区文三路 90 号", "weight": 12, "pieces": "1/2", "route": "PEK-HD-11", "note": "工作日派送")",
    };
    char tracking[32];
    std::snprintf(tracking, sizeof tracking, "VM%010d", 2024061801 + i);
    return std::string("{\"tracking\": \"") + tracking + "\", " + kRecords[i % 3] + "}";
}

// The sample shipping label's package: its kiv.json and its picture.
std::vector<uint8_t> SamplePackage() {
    const std::string folder = std::string(VELMORA_SOURCE_DIR) + "/samples/shipping/";
    const std::string picture = ReadFile(folder + "image/00001.png");
    return testsupport::LabelPackage(ReadFile(folder + "kiv.json"),
                                     {{1, std::vector<uint8_t>(picture.begin(), picture.end())}});
}

std::string Command(int labels, const std::string& label) {
    std::string data = "[";
    for (int i = 0; i < labels; ++i)
        data += (i ? ", " : "") + Record(i);
    data += "]";
    return R"({"id": "bench-sample", "name": "shipping", "printer": "bench-usb", "default": 0, "unique": 0,)"
           R"( "copies": 1, "data": )" +
           data + R"(, "label": ")" + label + "\"}";
}

// A USB port whose device is a file, emptied between commands.
struct FilePort {
    std::string path;
    CPrintParams* port = nullptr;

    FilePort() {
        static const std::string device = [] {
            char name[] = "/tmp/velmora-bench-port-XXXXXX";
            const int fd = mkstemp(name);
            if (fd < 0)
                return std::string();
            close(fd);
            g_PrintParamsMap.Add(L"bench-usb", std::make_unique<CParamUSB>(Utf8ToWide(name)));
            return std::string(name);
        }();
        path = device;
        port = g_PrintParamsMap.Find("bench-usb");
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
    {
        Json::Value label;
        ParseJsonSpan(parsed.m_label, label);
        const std::string& text = label.asString();
        Base64Decode(text.data(), static_cast<std::ptrdiff_t>(text.size()), package);
    }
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
