// Texts filled with their glyphs' coverages reused, against the plain fill
// of the same labels in the same run: what the reuse saves, or costs, on
// records that repeat and on records whose texts vary, on one print thread
// and on several at once.
//
//   label    text_heavy: the product sheet of nine bound text blocks
//            (bench/PeerLabels.h); shipping: the shipping label
//            (bench/ShippingLabel.h), its recipient, address, figures and
//            numbers bound
//   records  repeating: the benchmarks' own records, which draw their texts
//            from short lists; varying: the same records with every letter,
//            digit and Chinese character drawn anew from a fixed seed, so
//            that names, addresses and numbers are new on every label
//   output   zpl: each label encoded to ZPL (the texts' coverages); page:
//            the bitmap page, black and white
//   threads  print threads encoding labels of their own at once, each on a
//            label context of its own
//
// An iteration is a round of two phases, the reuse's and the plain fill's
// (SetCoverageReuseOnThisThread(CoverageReuse::kOff)), in turns which goes
// first; in each phase every thread prints kLabelsPerPhase labels. The
// coverages kept stay from round to round, as in a service that runs on;
// each benchmark starts with none and prints kWarmLabels labels a thread
// untimed. Time is the reuse phase's wall time; ms_label and plain_ms_label
// the CPU time a label of the threads in each phase; x_plain the reuse's CPU
// time over the plain fill's and x_plain_wall the same of wall time (the
// threads' throughput); from_kept the texts of a label filled mostly from
// kept coverages, parts_looked the parts of a label looked up and
// parts_kept those drawn afresh to be kept.
#include <benchmark/benchmark.h>

#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

#include <algorithm>
#include <barrier>
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Compare.h"
#include "PeerLabels.h"
#include "ShippingLabel.h"
#include "graphics/GlyphCoverage.h"
#include "printout/PageTarget.h"
#include "support/LabelPackage.h"

using namespace vantik;

namespace {

constexpr int kLabelsPerPhase = 16;
constexpr int kWarmLabels = 48;

enum LabelKind { kTextHeavy, kShipping };
enum class Phase { kWarm, kReuse, kPlain };
enum RecordKind { kRepeating, kVarying };
enum OutputKind { kZpl, kPage };

// Common Chinese characters that varying records draw from.
const std::u32string& ChinesePool() {
    static const std::u32string pool = [] {
        const char* text =
            "的一是不了人我在有他这为之大来以个中上们到说国和地也子时道出而要于就下得可你年生自会那后能对着事其里所"
            "去行过家十用发天如然作方成者多都三小军二无同么经法当起与好看学进种将还分此心前面又定见只主没公从知使点"
            "业本把性应开它合因由些外政四日社义平形相全表间样关各重新线内数正反明原利比或但质气第向命变条结解问意建"
            "月系很情最立代想已通并提直题党程展五果料象员革位入常文总次品式活设及管特件长求老头基资边流路级少图山统"
            "接较组计别她手角期根论运农指几九区强放决西被干做必战先回则任取据处队南给色光门即保治北造百规热领七海口"
            "东导器压志世金增争济阶油思术极交受联什认六共权收证改清己美再采转更单风切打白教速花带安场身车例真务具万"
            "每目至达走积示议声报斗完类八离华名确才科张信马节话米整空元况今集温传土许步群广石记需段研界拉林律叫且究"
            "观越织装影算低持音众书布复容儿须际商非验连断深难近矿千周委素技备半办青省列习响约支般史感劳便团往酸历市"
            "克何除消构府称太准精值号率族维划选标写存候毛亲快效斯院查江型眼王按格养易置派层片始却专状育厂京识适属圆"
            "包火住调满县局照参红细引听该铁价严龙飞";
        std::u32string out;
        for (const char* p = text; *p;) {
            const unsigned char c = static_cast<unsigned char>(*p);
            const int length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            char32_t code = length == 1 ? c : c & (0x3F >> (length - 1));
            for (int k = 1; k < length; ++k)
                code = code << 6 | (static_cast<unsigned char>(p[k]) & 0x3F);
            out += code;
            p += length;
        }
        return out;
    }();
    return pool;
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The text with each letter, digit and Chinese character drawn anew, of the
// same kind; spaces and punctuation stay, so that the layout stays alike.
std::string Scrambled(const std::string& text, std::mt19937& random) {
    const std::u32string& pool = ChinesePool();
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        char32_t code = length == 1 ? c : c & (0x3F >> (length - 1));
        for (size_t k = 1; k < length && i + k < text.size(); ++k)
            code = code << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += length;
        if (code >= 'a' && code <= 'z')
            code = 'a' + random() % 26;
        else if (code >= 'A' && code <= 'Z')
            code = 'A' + random() % 26;
        else if (code >= '0' && code <= '9')
            code = '0' + random() % 10;
        else if (code >= 0x4E00 && code <= 0x9FFF)
            code = pool[random() % pool.size()];
        AppendUtf8(out, code);
    }
    return out;
}

std::string RepeatingRecord(LabelKind label, int i) {
    return label == kTextHeavy ? peer::TextHeavyRecord(i) : shipping::Record(i);
}

// Record i of the label with every member's text scrambled.
std::string VaryingRecord(LabelKind label, int i, std::mt19937& random) {
    Json::Value record;
    Json::Reader().parse(RepeatingRecord(label, i), record);
    for (const std::string& name : record.getMemberNames())
        if (record[name].isString())
            record[name] = Scrambled(record[name].asString(), random);
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    writer["emitUTF8"] = true;
    return Json::writeString(writer, record);
}

// A page target that takes the page's bitmap, and keeps a copy of it when
// asked.
class PageCopy : public PageTarget {
public:
    PageCopy(int width, int height) : m_nWidth(width), m_nHeight(height) {}
    int PrintableWidth() const override { return m_nWidth; }
    int PrintableHeight() const override { return m_nHeight; }
    int ResolutionX() const override { return 203; }
    int ResolutionY() const override { return 203; }
    bool DrawBitmap(const platform::Bitmap& bitmap, int, const PageRect&) override {
        benchmark::DoNotOptimize(bitmap.Scan0());
        if (m_bKeep)
            m_bytes.assign(bitmap.Scan0(), bitmap.Scan0() + static_cast<size_t>(bitmap.Stride()) * bitmap.Height());
        return true;
    }

    bool m_bKeep = false;
    std::vector<uint8_t> m_bytes;

private:
    int m_nWidth;
    int m_nHeight;
};

// One print thread's label context and records.
class Printer {
public:
    Printer(LabelKind label, RecordKind records, OutputKind output, int index)
        : m_label(label), m_records(records), m_output(output), m_random(20261213u + static_cast<unsigned>(index)),
          m_nNext(index * 125) {
        if (label == kTextHeavy) {
            const std::vector<uint8_t> package = testsupport::LabelPackage(peer::TextHeavyKiv());
            m_bOk = m_context.Load(package.data(), package.size()) == kLoadOk;
        } else {
            shipping::BuildLabel(m_context, true);
            m_context.m_bReplayUnbound = true;  // as Load leaves a template
        }
        m_target = std::make_unique<PageCopy>(static_cast<int>(m_context.m_paper.SheetWidthDots()),
                                              static_cast<int>(m_context.m_paper.SheetHeightDots()));
    }

    const std::vector<std::string>& Batch() const { return m_batch; }

    // The records of the next phase, made before it is timed.
    void Prepare(int count) {
        m_batch.clear();
        for (int k = 0; k < count; ++k, ++m_nNext) {
            const int i = m_nNext % 1000;
            m_batch.push_back(m_records == kRepeating ? RepeatingRecord(m_label, i)
                                                      : VaryingRecord(m_label, i, m_random));
        }
    }

    // Prints the prepared records; the thread's CPU seconds.
    double Print(Phase phase) {
        const CoverageReuseCounts before = CoverageReuseCountsOnThisThread();
        const double start = bench::ThreadSeconds();
        if (phase == Phase::kWarm)
            PrintWarming();
        else if (phase == Phase::kReuse)
            PrintReusing();
        else
            PrintPlainly();
        const double spent = bench::ThreadSeconds() - start;
        SetCoverageReuseOnThisThread(CoverageReuse::kAdaptive);
        if (phase == Phase::kReuse) {
            const CoverageReuseCounts after = CoverageReuseCountsOnThisThread();
            m_counts.textsFromKept += after.textsFromKept - before.textsFromKept;
            m_counts.partsLooked += after.partsLooked - before.partsLooked;
            m_counts.partsKept += after.partsKept - before.partsKept;
        }
        return spent;
    }

    // What the reuse phases' fills did.
    const CoverageReuseCounts& Counts() const { return m_counts; }

    // Apart, so that a profiler can tell them (callgrind's inclusive counts
    // of each, the load of the machine aside).
    __attribute__((noinline)) void PrintWarming() {
        PrintBatch(CoverageReuse::kAdaptive);
        m_nWarmed += m_batch.size();
    }
    __attribute__((noinline)) void PrintReusing() { PrintBatch(CoverageReuse::kAdaptive); }
    __attribute__((noinline)) void PrintPlainly() { PrintBatch(CoverageReuse::kOff); }

    void PrintBatch(CoverageReuse reuse) {
        SetCoverageReuseOnThisThread(reuse);
        for (const std::string& record : m_batch) {
            const int result = m_output == kZpl ? m_context.Encode(false, 1, record.c_str(), &m_out)
                                                : m_context.RenderPage(false, record.c_str(), *m_target, false, true);
            m_bOk = m_bOk && result == 0;
        }
    }

    bool Ok() const { return m_bOk; }

    // The output of a record, with the reuse as given.
    std::vector<uint8_t> Output(const std::string& record, CoverageReuse reuse) {
        SetCoverageReuseOnThisThread(reuse);
        m_target->m_bKeep = true;
        const int result = m_output == kZpl ? m_context.Encode(false, 1, record.c_str(), &m_out)
                                            : m_context.RenderPage(false, record.c_str(), *m_target, false, true);
        m_target->m_bKeep = false;
        SetCoverageReuseOnThisThread(CoverageReuse::kAdaptive);
        if (result != 0)
            return {};
        return m_output == kZpl ? m_out : m_target->m_bytes;
    }

private:
    LabelKind m_label;
    RecordKind m_records;
    OutputKind m_output;
    std::mt19937 m_random;
    int m_nNext;
    BTLContext m_context;
    std::unique_ptr<PageCopy> m_target;
    std::vector<std::string> m_batch;
    std::vector<uint8_t> m_out;
    size_t m_nWarmed = 0;
    CoverageReuseCounts m_counts;
    bool m_bOk = true;
};

// Threads that print a phase at a time, all at once.
class PrintThreads {
public:
    PrintThreads(LabelKind label, RecordKind records, OutputKind output, int threads)
        : m_start(threads + 1), m_done(threads + 1), m_spent(static_cast<size_t>(threads)) {
        for (int t = 0; t < threads; ++t)
            m_printers.push_back(std::make_unique<Printer>(label, records, output, t));
        for (int t = 0; t < threads; ++t)
            m_threads.emplace_back([this, t] { Run(static_cast<size_t>(t)); });
    }

    ~PrintThreads() {
        m_bQuit = true;
        m_start.arrive_and_wait();
        for (std::thread& thread : m_threads)
            thread.join();
    }

    struct Spent {
        double cpu = 0;   // seconds, all threads
        double wall = 0;  // seconds
    };

    // Every thread prints labels with the reuse or without.
    Spent Print(int labels, Phase phase) {
        m_nLabels = labels;
        m_phase = phase;
        m_start.arrive_and_wait();  // the threads prepare, then wait for the clock
        m_done.arrive_and_wait();
        const auto start = std::chrono::steady_clock::now();
        m_start.arrive_and_wait();
        m_done.arrive_and_wait();
        Spent spent;
        spent.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        for (double seconds : m_spent)
            spent.cpu += seconds;
        return spent;
    }

    bool Ok() const {
        return std::all_of(m_printers.begin(), m_printers.end(), [](const auto& p) { return p->Ok(); });
    }

    CoverageReuseCounts Counts() const {
        CoverageReuseCounts all;
        for (const auto& printer : m_printers) {
            all.textsFromKept += printer->Counts().textsFromKept;
            all.partsLooked += printer->Counts().partsLooked;
            all.partsKept += printer->Counts().partsKept;
        }
        return all;
    }

private:
    void Run(size_t t) {
        for (;;) {
            m_start.arrive_and_wait();
            if (m_bQuit)
                return;
            m_printers[t]->Prepare(m_nLabels);
            m_done.arrive_and_wait();
            m_start.arrive_and_wait();
            m_spent[t] = m_printers[t]->Print(m_phase);
            m_done.arrive_and_wait();
        }
    }

    std::vector<std::unique_ptr<Printer>> m_printers;
    std::vector<std::thread> m_threads;
    std::barrier<> m_start;
    std::barrier<> m_done;
    std::vector<double> m_spent;
    int m_nLabels = 0;
    Phase m_phase = Phase::kReuse;
    bool m_bQuit = false;
};

void BM_Texts(benchmark::State& state) {
    if (!shipping::OpenFont()) {
        state.SkipWithError("the embedded font does not open");
        return;
    }
    const auto label = static_cast<LabelKind>(state.range(0));
    const auto records = static_cast<RecordKind>(state.range(1));
    const auto output = static_cast<OutputKind>(state.range(2));
    const int threads = static_cast<int>(state.range(3));
    SetCoverageCacheLimit(0);
    SetCoverageCacheLimit(size_t{32} << 20);
    PrintThreads printers(label, records, output, threads);
    printers.Print(kWarmLabels, Phase::kWarm);
    PrintThreads::Spent reuse, plain;
    bool reuseFirst = true;
    for (auto _ : state) {
        PrintThreads::Spent a, b;
        if (reuseFirst) {
            a = printers.Print(kLabelsPerPhase, Phase::kReuse);
            b = printers.Print(kLabelsPerPhase, Phase::kPlain);
        } else {
            b = printers.Print(kLabelsPerPhase, Phase::kPlain);
            a = printers.Print(kLabelsPerPhase, Phase::kReuse);
        }
        reuseFirst = !reuseFirst;
        state.SetIterationTime(a.wall);
        reuse.cpu += a.cpu;
        reuse.wall += a.wall;
        plain.cpu += b.cpu;
        plain.wall += b.wall;
    }
    if (!printers.Ok()) {
        state.SkipWithError("a label failed");
        return;
    }
    const double labels = static_cast<double>(state.iterations()) * kLabelsPerPhase * threads;
    state.counters["ms_label"] = reuse.cpu / labels * 1e3;
    state.counters["plain_ms_label"] = plain.cpu / labels * 1e3;
    state.counters["x_plain"] = reuse.cpu / plain.cpu;
    state.counters["x_plain_wall"] = reuse.wall / plain.wall;
    state.counters["cache_mb"] = static_cast<double>(CoverageCacheBytes()) / (1 << 20);
    const CoverageReuseCounts counts = printers.Counts();
    state.counters["from_kept"] = static_cast<double>(counts.textsFromKept) / labels;
    state.counters["parts_looked"] = static_cast<double>(counts.partsLooked) / labels;
    state.counters["parts_kept"] = static_cast<double>(counts.partsKept) / labels;
}

void Cases(benchmark::internal::Benchmark* b) {
    b->ArgNames({"label", "records", "output", "threads"});
    for (const int label : {kTextHeavy, kShipping})
        for (const int records : {kRepeating, kVarying})
            for (const int threads : {1, 4, 8})
                b->Args({label, records, kZpl, threads});
    for (const int records : {kRepeating, kVarying})
        b->Args({kTextHeavy, records, kPage, 1});
}
BENCHMARK(BM_Texts)->Apply(Cases)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(8);

// Every label and output, on repeating and varying records, is the same
// with the reuse on every text (its parts filled once, then kept, then
// found) as without.
bool ReuseGivesThePlainOutput() {
    if (!shipping::OpenFont())
        return bench::CheckFailed("the embedded font does not open");
    SetCoverageCacheLimit(0);
    SetCoverageCacheLimit(size_t{32} << 20);
    for (const LabelKind label : {kTextHeavy, kShipping})
        for (const RecordKind records : {kRepeating, kVarying})
            for (const OutputKind output : {kZpl, kPage}) {
                Printer printer(label, records, output, 0);
                printer.Prepare(bench::CheckedRecords(6));
                for (const std::string& record : printer.Batch()) {
                    const std::vector<uint8_t> plain = printer.Output(record, CoverageReuse::kOff);
                    for (int pass = 0; pass < 3; ++pass)
                        if (plain.empty() || printer.Output(record, CoverageReuse::kAlways) != plain)
                            return bench::CheckFailed("label " + std::to_string(label) + ", records " +
                                                      std::to_string(records) + ", output " + std::to_string(output) +
                                                      ": the reuse's output differs from the plain fill's");
                }
            }
    return true;
}

}  // namespace

BENCH_MAIN_CHECKED(ReuseGivesThePlainOutput)
