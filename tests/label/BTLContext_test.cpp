#include "label/BTLContext.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "label/KBox.h"
#include "label/KImage.h"
#include "label/KLine.h"
#include "label/TemplateMemory.h"
#include "support/ChildCost.h"
#include "support/LabelPackage.h"
#include "support/ZipWriter.h"

using testsupport::LabelPackage;
using testsupport::MakePng;
using vantik::BTLContext;

namespace {

const char kPaper[] = R"("paper": {"width": 5000, "height": 3000, "dpi": 203, "language": "ZPL")";

std::string Template(const std::string& paperMembers, const std::string& elements = "[]") {
    return R"({"version": 1, "paper": {"width": 5000, "height": 3000, "dpi": 203, "language": "ZPL")" +
           paperMembers + R"(, "elements": )" + elements + "}}";
}

int LoadText(BTLContext& context, const std::string& kivJson, bool deflate = true) {
    const std::vector<uint8_t> package = LabelPackage(kivJson, {}, deflate);
    return context.Load(package.data(), package.size());
}

// A template whose paper is followed by a list of count zeros.
std::string TemplateWithZeros(size_t count) {
    std::string text = Template("");
    text.pop_back();  // the closing brace of the root
    text += R"(, "filler": [0)";
    text.reserve(text.size() + count * 2 + 4);
    for (size_t i = 1; i < count; ++i)
        text += ",0";
    return text + "]}";
}

// Packages of a few kilobytes that cost much to load: a description of 16 MB
// of tiny values, and twenty transparent pictures of 4000 x 4000 pixels.
std::vector<uint8_t> TinyValuesPackage(const std::string& head = "{") {
    return LabelPackage(head + TemplateWithZeros((16u << 20) / 2 - 100).substr(1));
}

std::vector<uint8_t> LargePicturesPackage() {
    const std::vector<uint8_t> picture = testsupport::ZeroPng(4000, 4000, 8, 6);
    std::map<int, std::vector<uint8_t>> pictures;
    for (int i = 1; i <= 20; ++i)
        pictures[i] = picture;
    return LabelPackage(Template(R"(, "images": 20)"), pictures);
}

}  // namespace

TEST(BTLContext, LoadResultCodes) {
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const struct {
        const char* what;
        std::string kivJson;
        int code;
    } cases[] = {
        {"empty object", "{}", -104},
        {"null root", "null", -104},
        {"empty array", "[]", -103},
        {"string root", "\"text\"", -103},
        {"broken text", "{\"version\": 1,", -103},
        {"nesting beyond the parser", deep, -103},
        {"more values than a template may hold", TemplateWithZeros(1000001), -103},
        {"no paper", R"({"version": 1})", -104},
        {"no version", std::string("{") + kPaper + "}}", -104},
        {"version as string", std::string(R"({"version": "1", )") + kPaper + "}}", -105},
        {"version as real", std::string(R"({"version": 1.0, )") + kPaper + "}}", -105},
        {"version beyond 32 bits", std::string(R"({"version": 4294967297, )") + kPaper + "}}", -105},
        {"version 2", std::string(R"({"version": 2, )") + kPaper + "}}", -106},
        {"paper array", R"({"version": 1, "paper": []})", -107},
        {"paper number", R"({"version": 1, "paper": 5})", -107},
        {"paper null", R"({"version": 1, "paper": null})", -108},
        {"width 99", R"({"version": 1, "paper": {"width": 99, "height": 3000, "dpi": 203, "language": "ZPL"}})", -108},
        {"width real", R"({"version": 1, "paper": {"width": 100.0, "height": 3000, "dpi": 203, "language": "ZPL"}})", -108},
        {"dpi 0", R"({"version": 1, "paper": {"width": 100, "height": 3000, "dpi": 0, "language": "ZPL"}})", -108},
        {"language empty", R"({"version": 1, "paper": {"width": 100, "height": 100, "dpi": 203, "language": ""}})", -108},
        {"language missing", R"({"version": 1, "paper": {"width": 100, "height": 100, "dpi": 203}})", -108},
        {"length x dpi beyond an int", R"({"version": 1, "paper": {"width": 100, "height": 100, "dpi": 30000000, "language": "Z"}})", -108},
        {"margin x dpi beyond an int", R"({"version": 1, "paper": {"width": 100, "height": 100, "dpi": 600, "language": "Z", "left": 4000000}})", -108},
        {"smallest paper", R"({"version": 1, "paper": {"width": 100, "height": 100, "dpi": 1, "language": "Z"}})", 0},
        {"paper with elements", Template(""), 0},
    };
    for (const auto& c : cases) {
        for (bool deflate : {true, false}) {
            BTLContext context;
            EXPECT_EQ(LoadText(context, c.kivJson, deflate), c.code) << c.what << (deflate ? " deflated" : " stored");
            EXPECT_EQ(context.m_nResult, 0);
            EXPECT_TRUE(context.m_strLastError.empty());
        }
    }

    BTLContext context;
    const uint8_t notZip[] = "not a zip archive at all";
    EXPECT_EQ(context.Load(notZip, sizeof notZip), -101);
    EXPECT_EQ(context.Load(nullptr, 0), -101);

    testsupport::ZipWriter other;
    other.AddEntry("label.json", std::string("{}"));
    std::vector<uint8_t> bytes = other.Build();
    EXPECT_EQ(context.Load(bytes.data(), bytes.size()), -102);

    testsupport::ZipWriter empty;
    empty.AddEntry("kiv.json", std::string(), false);
    bytes = empty.Build();
    EXPECT_EQ(context.Load(bytes.data(), bytes.size()), -102);

    testsupport::ZipWriter capital;  // the lookup ignores the case of ASCII letters
    capital.AddEntry("KIV.JSON", Template(""));
    bytes = capital.Build();
    EXPECT_EQ(context.Load(bytes.data(), bytes.size()), 0);
}

// Each code's text names it and says why, with the limits the load holds;
// one that is no load result gets the bare failure.
TEST(BTLContext, LoadResultTexts) {
    const struct {
        int code;
        const wchar_t* text;
    } cases[] = {
        {vantik::kLoadOk, L""},
        {vantik::kLoadNotZip, L"模板加载失败(-101)：不是可读的zip压缩包"},
        {vantik::kLoadNoDescription, L"模板加载失败(-102)：压缩包中没有kiv.json，或它为空或超过16 MB"},
        {vantik::kLoadBadJson, L"模板加载失败(-103)：kiv.json不是有效的JSON对象，或其值超过1000000个"},
        {vantik::kLoadNoVersionOrPaper, L"模板加载失败(-104)：kiv.json缺少version或paper"},
        {vantik::kLoadVersionNotInt, L"模板加载失败(-105)：version不是整数"},
        {vantik::kLoadBadVersion, L"模板加载失败(-106)：version不是1"},
        {vantik::kLoadPaperNotObject, L"模板加载失败(-107)：paper不是对象"},
        {vantik::kLoadBadPaper, L"模板加载失败(-108)：paper的属性无法读取"},
        {-109, L"模板加载失败"},
        {INT_MIN, L"模板加载失败"},
        {1, L"模板加载失败"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const wchar_t* text = vantik::LoadResultText(c.code);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::wstring(text), c.text);
    }
}

TEST(BTLContext, RoundHalfAway) {
    const struct {
        double x;
        int rounded;
    } cases[] = {
        {123.5, 124}, {-123.5, -124}, {0.0, 0}, {-0.4, 0}, {2.4999, 2}, {399.6, 400}, {590.55, 591},
        {1e12, INT_MAX}, {-1e12, INT_MIN}, {NAN, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vantik::RoundHalfAway(c.x), c.rounded) << c.x;
}

TEST(BTLContext, PaperProperties) {
    const struct {
        std::string members;
        int rows, columns, color, rotate, left;
    } cases[] = {
        {"", 1, 1, 0xFFFFFF, 0, 0},
        {R"(, "row": 2, "column": 100)", 2, 100, 0xFFFFFF, 0, 0},
        {R"(, "row": 101, "column": 0)", 1, 1, 0xFFFFFF, 0, 0},
        {R"(, "row": 1, "column": "3")", 1, 1, 0xFFFFFF, 0, 0},
        {R"(, "color": -1)", 1, 1, 0xFFFFFF, 0, 0},
        {R"(, "color": 0)", 1, 1, 0, 0, 0},
        {R"(, "color": 16777216)", 1, 1, 0xFFFFFF, 0, 0},
        {R"(, "rotate": 270)", 1, 1, 0xFFFFFF, 270, 0},
        {R"(, "rotate": 630)", 1, 1, 0xFFFFFF, 270, 0},
        {R"(, "rotate": -90)", 1, 1, 0xFFFFFF, -90, 0},
        {R"(, "rotate": 100)", 1, 1, 0xFFFFFF, 0, 0},
        {R"(, "rotate": 45)", 1, 1, 0xFFFFFF, 0, 0},
        {R"(, "left": -100)", 1, 1, 0xFFFFFF, 0, 0},
        {R"(, "left": 1000)", 1, 1, 0xFFFFFF, 0, 80},
    };
    for (const auto& c : cases) {
        BTLContext context;
        ASSERT_EQ(LoadText(context, Template(c.members)), 0) << c.members;
        const vantik::KPaper& paper = context.m_paper;
        EXPECT_EQ(paper.m_nRows, c.rows) << c.members;
        EXPECT_EQ(paper.m_nColumns, c.columns) << c.members;
        EXPECT_EQ(paper.m_nColor, c.color) << c.members;
        EXPECT_EQ(paper.m_nRotate, c.rotate) << c.members;
        EXPECT_EQ(paper.m_nLeftDots, c.left) << c.members;
    }

    // 50 mm at 203 dpi: 399.6 dots; at 300 dpi: 590.55 dots.
    BTLContext context;
    ASSERT_EQ(LoadText(context, Template(R"(, "rowspacing": 200, "corner": 100)")), 0);
    EXPECT_EQ(context.m_paper.m_nDesignWidth, 500);
    EXPECT_EQ(context.m_paper.m_nWidthDots, 400);
    EXPECT_EQ(context.m_paper.m_nHeightDots, 240);
    EXPECT_EQ(context.m_paper.m_nDpi, 203);
    EXPECT_EQ(context.m_paper.m_nRowSpacingDots, 16);
    EXPECT_EQ(context.m_paper.m_nDesignRowSpacing, 20);
    EXPECT_EQ(context.m_paper.m_nCornerDots, 8);
    EXPECT_EQ(context.m_paper.m_strLanguage, L"ZPL");
    ASSERT_EQ(LoadText(context, R"({"version": 1, "paper": {"width": 5000, "height": 100, "dpi": 300, "language": "tspl 标签"}})"), 0);
    EXPECT_EQ(context.m_paper.m_nWidthDots, 591);
    EXPECT_EQ(context.m_paper.m_strLanguage, L"tspl 标签");
}

TEST(BTLContext, PicturesByNumber) {
    const std::string image2 = R"({"type": 6, "x": 0, "y": 0, "width": 100, "height": 100, "src": 2})";
    const std::string image3 = R"({"type": 6, "x": 0, "y": 0, "width": 100, "height": 100, "src": 3})";
    const std::string kiv = Template(R"(, "images": 3)", "[" + image2 + "," + image3 + "]");
    std::vector<uint8_t> package =
        LabelPackage(kiv, {{1, MakePng(2, 2, 0xFF0000)}, {3, MakePng(3, 1, 0x00FF00)}, {4, MakePng(1, 1, 0)}});
    BTLContext context;
    ASSERT_EQ(context.Load(package.data(), package.size()), 0);
    ASSERT_EQ(context.m_images.size(), 2u);
    EXPECT_EQ(context.m_images.at(1)->m_nWidth, 2);
    EXPECT_EQ(context.m_images.at(3)->m_nWidth, 3);
    ASSERT_EQ(context.m_elements.size(), 1u);  // src 2 is absent
    auto* image = dynamic_cast<vantik::KImage*>(context.m_elements[0].get());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->m_pImage, context.m_images.at(3).get());
    EXPECT_EQ(image->m_pDefaultImage, image->m_pImage);

    // Names other than "image/%05d.png" are not pictures, letters match in any
    // case, the first entry of a name wins, undecodable pictures are left out,
    // and a huge count costs one walk over the archive.
    testsupport::ZipWriter zip;
    zip.AddEntry("kiv.json", Template(R"(, "images": 2147483647)"));
    zip.AddEntry("image/1.png", MakePng(1, 1, 0));
    zip.AddEntry("image/000002.png", MakePng(1, 1, 0));
    zip.AddEntry("IMAGE/00003.PNG", MakePng(3, 3, 0));
    zip.AddEntry("image/00003.png", MakePng(4, 4, 0));
    zip.AddEntry("image/00004.png", std::string("not a picture"));
    zip.AddEntry("image/00005.png", std::string(), false);
    zip.AddEntry("image/123456.png", MakePng(6, 6, 0), false);
    zip.AddEntry("image/00000.png", MakePng(1, 1, 0));
    package = zip.Build();
    ASSERT_EQ(context.Load(package.data(), package.size()), 0);
    ASSERT_EQ(context.m_images.size(), 2u);
    EXPECT_EQ(context.m_images.at(3)->m_nWidth, 3);
    EXPECT_EQ(context.m_images.at(123456)->m_nWidth, 6);

    // Pictures are read before the paper: a failing paper keeps them.
    package = LabelPackage(R"({"version": 1, "paper": {"images": 1}})", {{1, MakePng(1, 1, 0)}});
    EXPECT_EQ(context.Load(package.data(), package.size()), -108);
    EXPECT_EQ(context.m_images.size(), 1u);
}

TEST(BTLContext, ElementsSkippedAndReloaded) {
    const std::string line = R"({"type": 1, "x1": 0, "y1": 0, "x2": 100, "y2": 0, "thickness": 10})";
    const std::string box = R"({"type": 3, "x": 0, "y": 0, "width": 100, "height": 100, "thickness": 10})";
    const std::string elements = "[" + line +
                                 R"(, {"x1": 0}, {"type": 0}, {"type": 13}, {"type": "1"}, {"type": 1.0}, 5, null,
        {"type": 12, "x": 0}, {"type": 1, "x1": 0}, {"type": 1, "x1": 2147483647, "y1": 0, "x2": 0, "y2": 0, "thickness": 0}, )" +
                                 box + "]";
    BTLContext context;
    ASSERT_EQ(LoadText(context, Template("", elements)), 0);
    ASSERT_EQ(context.m_elements.size(), 2u);
    EXPECT_EQ(context.m_elements[0]->GetType(), vantik::kKindLine);
    EXPECT_EQ(context.m_elements[1]->GetType(), vantik::kKindBox);

    context.m_nResult = -3;
    context.m_strLastError = L"kept";
    context.m_nPrintCount = 4;
    ASSERT_EQ(LoadText(context, Template("", "[" + box + "]")), 0);
    ASSERT_EQ(context.m_elements.size(), 1u);
    EXPECT_EQ(context.m_elements[0]->GetType(), vantik::kKindBox);
    EXPECT_EQ(context.m_nResult, -3);
    EXPECT_EQ(context.m_strLastError, L"kept");
    EXPECT_EQ(context.m_nPrintCount, 0);

    ASSERT_EQ(LoadText(context, Template("", R"([{"type": 12}, {"type": 12, "text": "x"}])")), 0);
    EXPECT_TRUE(context.m_elements.empty());
    ASSERT_EQ(LoadText(context, Template("", "null")), 0);
    EXPECT_TRUE(context.m_elements.empty());
    ASSERT_EQ(LoadText(context, Template("", "{}")), 0);
    EXPECT_TRUE(context.m_elements.empty());

    std::wstring key = L"x";
    EXPECT_FALSE(context.GetPrimaryKey(key));
    EXPECT_TRUE(key.empty());
    std::string flow = "x";
    EXPECT_FALSE(context.MakeFlowDataSource(flow));
    EXPECT_TRUE(flow.empty());
}

TEST(BTLContext, DecodedPicturesShareOneBudget) {
    // Each picture decodes to 100 x 100 x 4 bytes; a budget of two and a half
    // pictures takes the first two by number and leaves the third out.
    const std::vector<uint8_t> picture = MakePng(100, 100, 0xFFFFFF);
    const std::vector<uint8_t> package =
        LabelPackage(Template(R"(, "images": 3)"), {{1, picture}, {2, picture}, {3, picture}});
    BTLContext context;
    context.m_nMaxPictureBytes = 100 * 100 * 4 * 5 / 2;
    ASSERT_EQ(context.Load(package.data(), package.size()), 0);
    EXPECT_EQ(context.m_images.size(), 2u);
    EXPECT_EQ(context.m_images.count(3), 0u);
    EXPECT_EQ(BTLContext().m_nMaxPictureBytes, 128ull << 20);
}

TEST(BTLContext, HostilePackagesCostLittle) {
    // 16 MB of tiny values would parse into about a gigabyte; each picture
    // would decode to 128 MB, of which the label takes one.
    const struct {
        const char* what;
        std::vector<uint8_t> package;
        int code;
        size_t pictures;
    } cases[] = {
        {"tiny values", TinyValuesPackage(), -103, 0},
        // A comment's line end is no part of what follows it.
        {"tiny values after a comment", TinyValuesPackage("{//\n"), -103, 0},
        {"large pictures", LargePicturesPackage(), 0, 1},
    };
    for (const auto& c : cases) {
        EXPECT_LT(c.package.size(), 20000u) << c.what;
        const testsupport::ChildCost cost = testsupport::RunInChild(
            [&] {
                BTLContext context;
                return context.Load(c.package.data(), c.package.size()) == c.code &&
                       context.m_images.size() == c.pictures;
            },
            // The one picture takes about two seconds under the sanitizers;
            // the limit leaves room for a slower machine, not for twenty.
            10);
        EXPECT_TRUE(cost.finished) << c.what << (cost.outOfTime ? ": out of time" : "");
        EXPECT_LT(cost.peakRiseBytes, 256 << 20) << c.what;
    }
}

TEST(BTLContext, ConcurrentLoadsShareTemplateMemory) {
    // Four commands at once each hold no more than their share of the
    // process's template memory; what does not fit waits.
    const std::vector<uint8_t> package = LargePicturesPackage();
    const testsupport::ChildCost cost = testsupport::RunInChild(
        [&] {
            std::atomic<int> loaded{0};
            std::vector<std::thread> threads;
            for (int i = 0; i < 4; ++i)
                threads.emplace_back([&] {
                    BTLContext context;
                    if (context.Load(package.data(), package.size()) == 0 && context.m_images.size() == 1)
                        ++loaded;
                });
            for (std::thread& thread : threads)
                thread.join();
            return loaded == 4 && vantik::TemplateMemory::InUse() == 0;
        },
        // Four pictures of about two seconds each under the sanitizers, with
        // room for a slower machine; the bound that counts here is memory.
        30);
    EXPECT_TRUE(cost.finished) << (cost.outOfTime ? "out of time" : "");
    // The sanitizer keeps freed blocks a while, which counts here too.
    EXPECT_LT(cost.peakRiseBytes, int64_t{512} << 20);
}

TEST(BTLContext, LoadWaitsForTemplateMemory) {
    const std::vector<uint8_t> package =
        LabelPackage(Template(R"(, "images": 1)"), {{1, MakePng(4, 4, 0x000000)}});
    {
        BTLContext context;
        ASSERT_EQ(context.Load(package.data(), package.size()), 0);
        EXPECT_GT(vantik::TemplateMemory::InUse(), 4u * 4 * 4);
        EXPECT_LT(vantik::TemplateMemory::InUse(), 1u << 20);  // what it keeps, not what it reserved
    }
    EXPECT_EQ(vantik::TemplateMemory::InUse(), 0u);

    // Everything is taken elsewhere: the load waits until it is given back.
    auto others = std::make_unique<vantik::TemplateMemory>();
    others->Acquire(vantik::TemplateMemory::kTotalBytes);
    std::atomic<int> result{1};
    std::thread loader([&] {
        BTLContext context;
        result = context.Load(package.data(), package.size());
    });
    while (vantik::TemplateMemory::Waiting() == 0)
        std::this_thread::yield();
    EXPECT_EQ(result, 1);
    others.reset();
    loader.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(vantik::TemplateMemory::InUse(), 0u);
}

TEST(TemplateMemory, WaitingLoadsAreServedInTurn) {
    // Nearly everything is taken: a load that needs half of it waits, and a
    // small one that asks later waits behind it although it would fit.
    auto others = std::make_unique<vantik::TemplateMemory>();
    others->Acquire(vantik::TemplateMemory::kTotalBytes - 1024);
    std::mutex cs;
    std::vector<int> served;
    const auto load = [&](int which, uint64_t bytes) {
        vantik::TemplateMemory share;
        share.Acquire(bytes);
        std::lock_guard<std::mutex> lock(cs);
        served.push_back(which);
    };
    std::thread large(load, 1, vantik::TemplateMemory::kTotalBytes / 2);
    while (vantik::TemplateMemory::Waiting() == 0)
        std::this_thread::yield();
    std::atomic<bool> bSmallServed{false};
    std::thread small([&] {
        load(2, 16);
        bSmallServed = true;
    });
    while (vantik::TemplateMemory::Waiting() < 2 && !bSmallServed)
        std::this_thread::yield();
    EXPECT_FALSE(bSmallServed);
    // Room for the large one, and for the small one only once the large one
    // is done.
    others->Keep(vantik::TemplateMemory::kTotalBytes / 2 - 8);
    large.join();
    small.join();
    EXPECT_EQ(served, (std::vector<int>{1, 2}));
    others.reset();
    EXPECT_EQ(vantik::TemplateMemory::InUse(), 0u);
}
