// The 100 x 150 mm shipping label at 203 dpi that the label benchmarks
// print: texts with Chinese characters, a Code 128, a QR Code, a picture,
// lines and boxes. In a job the recipient, the parcel's figures, the waybill
// number and both symbols come from the record; the frame, the carrier's
// name, the sender, the remarks and the logo are the same on every label.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "Compare.h"
#include "graphics/EmbeddedFont.h"
#include "graphics/FontFace.h"
#include "graphics/GlyphCoverage.h"
#include "label/BTLContext.h"
#include "label/DecodedImage.h"
#include "label/KBarcode.h"
#include "label/KBarcode2D.h"
#include "label/KBox.h"
#include "label/KImage.h"
#include "label/KLabel.h"
#include "label/KLine.h"
#include "platform/Bitmap.h"

namespace shipping {

using namespace vantik;

inline bool OpenFont() {
    static const auto font = PathLib::EmbeddedFontBytes();
    static const bool open = PathLib::InitFontFace(font.data(), font.size());
    return open;
}

// The label's check, with the glyphs' coverages reused on every text and
// then without; the timing then goes without, as the references fill every
// text afresh.
inline bool CheckedWithAndWithoutReuse(bool (*check)()) {
    if (!OpenFont())
        return bench::CheckFailed("the embedded font does not open");
    SetCoverageReuseOnThisThread(CoverageReuse::kAlways);
    const bool reused = check();
    SetCoverageReuseOnThisThread(CoverageReuse::kAdaptive);
    SetCoverageCacheLimit(0);
    return reused && check();
}

// A 120 x 60 logo: a dark frame with a diagonal band.
inline std::unique_ptr<DecodedImage> Logo() {
    auto bitmap = platform::Bitmap::Create(120, 60, platform::PixelFormat::Format32bppArgb);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 120; ++x) {
            const bool dark = x < 4 || y < 4 || x >= 116 || y >= 56 || std::abs(x - 2 * y) < 8;
            uint8_t* p = bitmap->Row(y) + x * 4;
            p[0] = p[1] = p[2] = dark ? 30 : 240;
            p[3] = 0xFF;
        }
    return LoadImageFromBitmap(*bitmap);
}

inline void AddText(BTLContext& context, const KPaperProps& paper, int x, int y, int width, int height,
                    int fontSize, const std::string& text, const char* source, bool bound, bool multiLine = false) {
    KLabelProps props(multiLine ? kTypeMultiLineText : kTypeSingleLineText);
    props.x = x;
    props.y = y;
    props.width = width;
    props.height = height;
    props.fontSize = fontSize;
    props.text = text;
    if (bound && source)
        props.dataSource = source;
    if (multiLine)
        context.m_elements.push_back(KLabelMultiLine::Create(paper, props, context.m_pFont));
    else
        context.m_elements.push_back(KLabelSingleLine::Create(paper, props, context.m_pFont));
}

inline void AddLine(BTLContext& context, const KPaperProps& paper, int x1, int y1, int x2, int y2, int style = 0) {
    KLineProps props;
    props.x1 = x1;
    props.y1 = y1;
    props.x2 = x2;
    props.y2 = y2;
    props.thickness = 30;
    props.style = style;
    context.m_elements.push_back(KLine::Create(paper, props));
}

inline void AddBox(BTLContext& context, const KPaperProps& paper, int x, int y, int width, int height,
                   int corner = 0, int fill = -1) {
    KBoxProps props;
    props.x = x;
    props.y = y;
    props.width = width;
    props.height = height;
    props.thickness = 40;
    props.corner = corner;
    props.fill = fill;
    context.m_elements.push_back(KBox::Create(paper, props));
}

// The label with the template's own texts; with bound set, the elements of
// the record take their texts from its members.
inline void BuildLabel(BTLContext& context, bool bound, const std::string& language = "ZPL") {
    KPaperProps paper;
    paper.width = 10000;
    paper.height = 15000;
    paper.dpi = 203;
    paper.language = language;
    context.m_paper.Init(paper);

    AddBox(context, paper, 200, 200, 9600, 14600);
    AddBox(context, paper, 300, 300, 2600, 1200, 200);
    AddBox(context, paper, 7400, 300, 2300, 1200, 0, 0);
    AddLine(context, paper, 200, 1600, 9800, 1600);
    AddLine(context, paper, 200, 4800, 9800, 4800);
    AddLine(context, paper, 200, 8200, 9800, 8200, 2);
    AddLine(context, paper, 5000, 4800, 5000, 8200);

    AddText(context, paper, 3100, 400, 4200, 900, 600, "顺达快运 标准快递", nullptr, bound);
    AddText(context, paper, 400, 1800, 9200, 700, 450, "收件人：王小明  138-0013-8000", "receiver", bound);
    AddText(context, paper, 400, 2600, 9200, 1400, 380,
            "上海市浦东新区世纪大道 100 号 环球金融中心 58 楼 5801 室", "address", bound, true);
    AddText(context, paper, 400, 4000, 9200, 600, 320, "寄件人：李华  广州市天河区体育西路 191 号", nullptr, bound);
    AddText(context, paper, 400, 5000, 4400, 600, 400, "重量 2.35 kg", "weight", bound);
    AddText(context, paper, 400, 5800, 4400, 600, 400, "件数 1/1", "pieces", bound);
    AddText(context, paper, 400, 6600, 4400, 1400, 300, "备注：易碎物品，请小心轻放。Fragile, handle with care.",
            nullptr, bound, true);
    AddText(context, paper, 5200, 5000, 4400, 600, 400, "目的地 SHA-PD-07", "destination", bound);
    AddText(context, paper, 400, 13800, 9200, 500, 300, "运单号 SF1234567890123", "waybill", bound);
    AddText(context, paper, 7600, 11200, 2000, 600, 350, "第 1 页", nullptr, bound);

    KBarcodeProps code128;
    code128.x = 800;
    code128.y = 8600;
    code128.width = 8400;
    code128.height = 2000;
    code128.pixelWidth = 3;
    code128.interpretation = true;
    code128.codeType = "Code 128";
    code128.text = "SF1234567890123";
    if (bound)
        code128.dataSource = "code";
    context.m_elements.push_back(KBarcode::Create(paper, code128));

    KBarcode2DProps qr;
    qr.x = 6400;
    qr.y = 5800;
    qr.width = 2200;
    qr.height = 2200;
    qr.pixelWidth = 4;
    qr.pixelHeight = 4;
    qr.codeType = "QR Code";
    qr.text = "https://track.example/SF1234567890123";
    if (bound)
        qr.dataSource = "track";
    context.m_elements.push_back(KBarcode2D::Create(paper, qr));

    auto logo = Logo();
    KImageProps image;
    image.x = 400;
    image.y = 11200;
    image.width = 3000;
    image.height = 1500;
    image.src = 1;
    context.m_elements.push_back(KImage::Create(paper, image, logo.get()));
    context.m_images[1] = std::move(logo);
}

// Record i of a job, as the JSON text of one page.
inline std::string Record(int i) {
    static const char* const kNames[] = {"王小明", "陈静", "刘建国", "张伟", "赵丽华", "孙志强", "周敏", "吴晓东"};
    static const char* const kDistricts[] = {"浦东新区世纪大道", "徐汇区漕溪北路", "静安区南京西路", "闵行区沪闵路"};
    const long waybill = 1234567890123L + i * 7919L;
    char text[1024];
    std::snprintf(text, sizeof text,
                  "{\"receiver\": \"收件人：%s  138-%04d-%04d\", "
                  "\"address\": \"上海市%s %d 号 环球金融中心 %d 楼 %d 室\", "
                  "\"weight\": \"重量 %d.%02d kg\", \"pieces\": \"件数 %d/%d\", "
                  "\"destination\": \"目的地 SHA-PD-%02d\", \"waybill\": \"运单号 SF%013ld\", "
                  "\"code\": \"SF%013ld\", \"track\": \"https://track.example/SF%013ld\"}",
                  kNames[i % 8], (i * 37) % 10000, (i * 7717) % 10000, kDistricts[i % 4], 1 + i % 500,
                  1 + i % 60, 100 + i % 900, 1 + i % 30, (i * 13) % 100, 1 + i % 3, 3, i % 40, waybill, waybill,
                  waybill);
    return text;
}

}  // namespace shipping
