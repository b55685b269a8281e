// A loaded template keeps what the encoders wrote for its elements that bind
// nothing and replays it on the later labels of its print command.
#include <gtest/gtest.h>
#include <json/reader.h>

#include <map>
#include <string>
#include <vector>

#include "label/BTLContext.h"
#include "label/KLabel.h"
#include "label/KPaper.h"
#include "printout/BaseEncoder.h"
#include "support/Base64.h"
#include "support/EncodeLabel.h"
#include "support/LabelPackage.h"
#include "support/MemoryUse.h"

using namespace vantik;

namespace {

// Every kind of element, at 254 dpi on a 400 x 240 dot label; the second
// text, the Code 128 and the second picture take their values from the record.
const std::string kElements =
    R"({"type": 1, "x1": 100, "y1": 200, "x2": 1100, "y2": 200, "thickness": 30, "style": 2},)"
    R"({"type": 1, "x1": 100, "y1": 2300, "x2": 3900, "y2": 2300, "thickness": 20},)"
    R"({"type": 2, "x": 3000, "y": 100, "width": 800, "height": 500, "thickness": 20},)"
    R"({"type": 3, "x": 100, "y": 400, "width": 1200, "height": 600, "thickness": 20, "corner": 100},)"
    R"({"type": 3, "x": 1400, "y": 400, "width": 600, "height": 300, "thickness": 20},)"
    R"({"type": 4, "x": 2100, "y": 400, "width": 800, "height": 500, "thickness": 20, "fill": 0},)"
    R"({"type": 5, "x": 100, "y": 1000, "thickness": 20, "row": 2, "column": 2, "rows": [100, 200],)"
    R"( "columns": [300, 400], "style": 2, "cells": [{"rowspan": 1, "colspan": 2, "empty": false},)"
    R"( {"rowspan": 1, "colspan": 1, "empty": true}, {"rowspan": 1, "colspan": 1, "empty": false},)"
    R"( {"rowspan": 1, "colspan": 1, "empty": false}]},)"
    R"({"type": 7, "autoSize": false, "x": 1000, "y": 1000, "width": 2000, "height": 300, "fontSize": 200,)"
    R"( "text": "固定 Fixed"},)"
    R"({"type": 8, "autoSize": false, "x": 1000, "y": 1300, "width": 1500, "height": 500, "fontSize": 160,)"
    R"( "text": "模板 template", "dataSource": "name"},)"
    R"({"type": 9, "x": 100, "y": 1600, "width": 1800, "height": 600, "pixelWidth": 2, "pixelHeight": 400,)"
    R"( "codeType": "Code 128", "text": "TPL-1", "interpretation": true, "dataSource": "sku"},)"
    R"({"type": 9, "x": 2000, "y": 1600, "width": 1800, "height": 600, "pixelWidth": 2, "pixelHeight": 400,)"
    R"( "codeType": "Code 39 Extended", "text": "Fix-9"},)"
    R"({"type": 10, "x": 3000, "y": 700, "width": 800, "height": 800, "pixelWidth": 3, "pixelHeight": 3,)"
    R"( "codeType": "QR Code", "text": "fixed"},)"
    R"({"type": 6, "x": 2600, "y": 1000, "width": 300, "height": 200, "src": 1},)"
    R"({"type": 6, "x": 2600, "y": 1300, "width": 300, "height": 200, "src": 1, "dataSource": "pic"})";

// A picture over the filled diamond, from the record: white where its
// member holds one, the template's or none where not.
const std::string kCover =
    R"(,{"type": 6, "x": 2300, "y": 500, "width": 400, "height": 300, "src": 1, "dataSource": "cover"})";

std::string Kiv(const std::string& language, const std::string& paperExtra, const std::string& more = "") {
    return R"({"version": 1, "paper": {"width": 4000, "height": 2400, "dpi": 254, "language": ")" + language +
           "\", \"images\": 1" + paperExtra + R"(, "elements": [)" + kElements + more + "]}}";
}

const std::map<int, std::vector<uint8_t>>& Pictures() {
    static const std::map<int, std::vector<uint8_t>> pictures = {
        {1, testsupport::MakePng(6, 4, {0x000000, 0xFFFFFF, 0x808080, 0x000000, 0x404040, 0xFFFFFF,
                                        0xFFFFFF, 0x000000, 0x000000, 0xC0C0C0, 0x000000, 0x000000,
                                        0x000000, 0x000000, 0xFFFFFF, 0x000000, 0x202020, 0xFFFFFF,
                                        0x000000, 0x606060, 0x000000, 0xFFFFFF, 0x000000, 0x000000})}};
    return pictures;
}

std::string Record(int i) {
    static const std::string picture = testsupport::Base64Encode(testsupport::MakePng(3, 3, 0x303030));
    static const std::string white = testsupport::Base64Encode(testsupport::MakePng(2, 2, 0xFFFFFF));
    switch (i % 4) {
    case 0:
        return R"({"name": "收件人 )" + std::to_string(i) + R"(", "sku": "SKU-)" + std::to_string(i) +
               R"(", "pic": ")" + picture + R"(", "cover": ")" + white + R"("})";
    case 1:
        return R"({"name": "第二行\n)" + std::to_string(i) + R"(", "sku": "B)" + std::to_string(i) + R"("})";
    case 2:
        return R"({"sku": ""})";  // nothing to bind: left out, or the template's values
    default:
        return R"({"name": null, "sku": "C-)" + std::to_string(i) + R"(", "pic": "not a picture"})";
    }
}

// The print data of page p: one record for a single label, some records for
// a sheet (fewer and more than its cells, and none).
std::string PageData(bool sheet, int p) {
    if (!sheet)
        return p == 5 ? "" : Record(p);
    const int counts[] = {4, 3, 6, 0, 4, 1};
    std::string data = "[";
    for (int i = 0; i < counts[p]; ++i)
        data += (i ? "," : "") + Record(p * 3 + i);
    return data + "]";
}

BTLContext* Loaded(BTLContext& context, const std::string& kiv) {
    EXPECT_TRUE(testsupport::OpenEmbeddedFont());
    const std::vector<uint8_t> package = testsupport::LabelPackage(kiv, Pictures());
    EXPECT_EQ(context.Load(package.data(), package.size()), 0) << kiv;
    return &context;
}

}  // namespace

// Every page of a print command is the bytes the same page encodes to
// without anything kept, in every language, for single labels and sheets,
// upright and turned, with a picture over other ink from some records, with and
// without the template's values as defaults.
TEST(ElementReplay, JobEqualsEveryPageEncodedAfresh) {
    const char* const languages[] = {"ZPL", "PPLA", "PPLB", "CPCL", "CPCL-HM-A300S", "CPCL-SP-T11/L21",
                                     "CPCL-ZICOX-CC3", "CPCL-DP-130L/230L", "TSPL", "POSTEK"};
    struct Layout {
        const char* name;
        bool sheet;
        std::string paper;
        std::string more = "";  // elements
    };
    const Layout layouts[] = {
        {"single", false, ""},
        {"single, turned", false, R"(, "rotate": 90)"},
        {"sheet", true, R"(, "row": 2, "column": 2, "left": 50, "top": 70, "rowspacing": 120, "colspacing": 90)"},
        {"sheet, turned", true, R"(, "row": 2, "column": 2, "rowspacing": 40, "colspacing": 30, "rotate": 270)"},
        {"sheet, a picture over other ink", true, R"(, "row": 2, "column": 2, "rowspacing": 40, "colspacing": 30)",
         kCover},
    };
    for (const char* language : languages) {
        for (const Layout& layout : layouts) {
            for (bool useDefault : {false, true}) {
                SCOPED_TRACE(std::string(language) + ", " + layout.name + (useDefault ? ", defaults" : ""));
                const std::string kiv = Kiv(language, layout.paper, layout.more);
                BTLContext job;
                Loaded(job, kiv);
                ASSERT_TRUE(job.m_bReplayUnbound);
                for (int p = 0; p < 6; ++p) {
                    SCOPED_TRACE(p);
                    const std::string data = PageData(layout.sheet, p);
                    BTLContext alone;
                    Loaded(alone, kiv)->m_bReplayUnbound = false;
                    std::vector<uint8_t> kept, fresh;
                    ASSERT_EQ(job.Encode(useDefault, 2, data.c_str(), &kept), 0);
                    ASSERT_EQ(alone.Encode(useDefault, 2, data.c_str(), &fresh), 0);
                    EXPECT_EQ(std::string(kept.begin(), kept.end()), std::string(fresh.begin(), fresh.end()));
                }
            }
        }
    }
}

namespace {

// Writes one letter per element operation into one stream and counts the
// operations by element kind.
class CountingEncoder : public BaseEncoder {
public:
    explicit CountingEncoder(KPaper* paper, bool replayable) : BaseEncoder(paper, 1), m_bReplayable(replayable) {}

    void Begin() override {}
    void End() override {}
    void EncodeLine(const KLine&) override { Write('L'); }
    void EncodeBox(const KBox&) override { Write('B'); }
    void EncodeEllipse(const KEllipse&) override { Write('E'); }
    void EncodeText(const KLabel&) override { Write('T'); }
    void EncodeImage(const KImage&) override { Write('I'); }
    void EncodeTable(const KTable&) override { Write('G'); }
    void EncodeBarcode(const KBarcode&) override { Write('C'); }
    void EncodeBarcode2D(const KBarcode2D&) override { Write('Q'); }
    void EncodeDiamond(const KDiamond&) override { Write('D'); }
    void EncodePath(const KPath&) override { Write('P'); }
    void EncodeWordArt(const KElement&) override {}
    void TakeOutput(std::vector<uint8_t>& out) override { out = m_bytes; }
    void WriteComposedPicture(BitmapPtr, POINT) override { Write('X'); }
    std::vector<std::vector<uint8_t>*> ElementStreams() override {
        if (!m_bReplayable)
            return {};
        return {&m_bytes};
    }

    std::vector<uint8_t> m_bytes;
    std::map<char, int> m_calls;

protected:
    void WriteBar(const RECT&) override {}
    void WriteFrame(const RECT&, int) override {}
    void WriteLinePicture(const LinePicture&, int, int) override {}

private:
    void Write(char letter) {
        m_bytes.push_back(static_cast<uint8_t>(letter));
        ++m_calls[letter];
    }

    bool m_bReplayable;
};

}  // namespace

// An element that binds nothing reaches the encoder once per cell of a print
// command; bound elements reach it on every label (the bound picture has no
// member in the record and is left out). Nothing is kept for an encoder that
// cannot replay, nor with replay switched off.
TEST(ElementReplay, UnboundElementsAreEncodedOncePerCell) {
    const std::string kiv = Kiv("ZPL", "");
    const std::string record = R"({"name": "A", "sku": "S-1"})";
    Json::Value value;
    ASSERT_TRUE(Json::Reader().parse(record, value));
    struct Case {
        const char* name;
        bool replayable;
        bool replay;
        std::map<char, int> calls;  // after three labels, two at one cell and one at another
    };
    const Case cases[] = {
        {"replayed", true, true, {{'L', 2 * 2}, {'E', 2}, {'B', 2 * 2}, {'D', 2}, {'G', 2},
                                   {'T', 2 + 3}, {'C', 2 + 3}, {'Q', 2}, {'I', 2}}},
        {"encoder without streams", false, true, {{'L', 2 * 3}, {'E', 3}, {'B', 2 * 3}, {'D', 3}, {'G', 3},
                                                   {'T', 2 * 3}, {'C', 2 * 3}, {'Q', 3}, {'I', 3}}},
        {"replay left off", true, false, {{'L', 2 * 3}, {'E', 3}, {'B', 2 * 3}, {'D', 3}, {'G', 3},
                                           {'T', 2 * 3}, {'C', 2 * 3}, {'Q', 3}, {'I', 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BTLContext context;
        Loaded(context, kiv);
        context.m_bReplayUnbound = c.replay;
        CountingEncoder encoder(&context.m_paper, c.replayable);
        context.EncodeLabel(false, value, &encoder, 0, 0);
        const std::vector<uint8_t> first = encoder.m_bytes;
        context.EncodeLabel(false, value, &encoder, 0, 0);
        // The second label writes what the first wrote.
        EXPECT_EQ(std::vector<uint8_t>(encoder.m_bytes.begin() + static_cast<std::ptrdiff_t>(first.size()),
                                       encoder.m_bytes.end()),
                  first);
        context.EncodeLabel(false, value, &encoder, 400, 0);
        EXPECT_EQ(encoder.m_calls, c.calls);
    }
}

// What is kept is bounded with the entries' own cost: an element that writes
// nothing is kept too, once for each graphic count it meets, and each page of
// a command can bring it a new count.
TEST(ElementReplay, KeptOutputIsBounded) {
    // Texts bound to k0 .. k39, each a graphic when its member is there, then
    // lines off the label, which bind nothing and write nothing.
    constexpr int kBound = 40, kLines = 20000;
    std::string elements;
    for (int i = 0; i < kBound; ++i)
        elements += R"({"type": 7, "x": 0, "y": 0, "width": 100, "height": 100, "fontSize": 60, )"
                    R"("autoSize": false, "text": "T", "dataSource": "k)" + std::to_string(i) + "\"},";
    for (int i = 0; i < kLines; ++i)
        elements += std::string(i ? "," : "") +
                    R"({"type": 1, "x1": 5000, "y1": 100, "x2": 5100, "y2": 100, "thickness": 10})";
    const std::vector<uint8_t> package = testsupport::LabelPackage(
        R"({"version": 1, "paper": {"width": 4000, "height": 2400, "dpi": 254, "language": "ZPL", "elements": [)" +
        elements + "]}}");
    // Page p binds k0 .. k(p-1): the lines meet p graphics before them.
    std::vector<std::string> pages(kBound);
    for (int p = 0; p < kBound; ++p) {
        pages[p] = "{";
        for (int i = 0; i < p; ++i)
            pages[p] += (i ? ",\"k" : "\"k") + std::to_string(i) + R"(": "W")";
        pages[p] += "}";
    }
    ASSERT_TRUE(testsupport::OpenEmbeddedFont());
    BTLContext job;
    ASSERT_EQ(job.Load(package.data(), package.size()), 0);
    ASSERT_EQ(job.m_elements.size(), static_cast<size_t>(kBound + kLines));
    std::vector<uint8_t> out;
    const testsupport::MemoryUse use = testsupport::MeasureMemory([&] {
        for (const std::string& page : pages)
            if (job.Encode(false, 1, page.c_str(), &out) != 0)
                return false;
        return true;
    });
    EXPECT_TRUE(use.m_bOk);
    EXPECT_LT(use.m_nPeak, size_t{64} << 20);
}
