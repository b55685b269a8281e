#include "label/KLabel.h"

#include <cairo.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

#include "graphics/Canvas.h"
#include "graphics/GlyphCoverage.h"
#include "graphics/PathText.h"
#include "label/ElementBitmap.h"
#include "label/DataBinding.h"
#include "label/JsonRead.h"

namespace vantik {

namespace {

bool ReadTextProps(KLabelProps& props, const Json::Value& element, bool singleLine) {
    if (!HasJsonKeys(element, {"autoSize", "x", "y", "width", "height", "fontSize", "text"}))
        return false;
    if (!ReadJsonBool(element, "autoSize", props.autoSize) || !ReadJsonInt(element, "x", props.x) ||
        !ReadJsonInt(element, "y", props.y))
        return false;
    int width = 0, height = 0, fontSize = 0;
    if (!ReadJsonInt(element, "width", width) || width <= 0 || !ReadJsonInt(element, "height", height) ||
        height <= 0 || !ReadJsonInt(element, "fontSize", fontSize) || fontSize <= 0)
        return false;
    std::string text;
    if (!ReadJsonString(element, "text", text) || text.empty())
        return false;
    props.width = width;
    props.height = height;
    props.fontSize = fontSize;
    props.text = std::move(text);

    ReadOptionalNoPrint(element, props.noprint);
    ReadOptionalOrient(element, props.orient);
    ReadOptionalInt(element, "color", 1, props.color);
    ReadOptionalInt(element, "fill", 0, props.fill);
    ReadJsonBool(element, "asimage", props.asimage);
    ReadJsonBool(element, "bold", props.bold);
    ReadJsonBool(element, "italic", props.italic);
    ReadJsonBool(element, "underline", props.underline);
    ReadJsonBool(element, "strikeout", props.strikeout);
    if (!props.autoSize) {
        int align = 0;
        if (singleLine)
            ReadJsonBool(element, "autoScale", props.autoScale);
        if (ReadJsonInt(element, "alignHov", align) && align >= 0 && align <= 2)
            props.alignHov = align;
        if (!singleLine && ReadJsonInt(element, "alignVer", align) && align >= 0 && align <= 2)
            props.alignVer = align;
    }
    if (ReadJsonBool(element, "inverse", props.inverse) && props.inverse)
        ReadJsonBool(element, "inverseBounds", props.inverseBounds);
    if (ReadJsonString(element, "dataSource", props.dataSource) && !props.dataSource.empty())
        ReadJsonString(element, "format", props.format);
    return true;
}

bool TextLengthsFit(const KPaperProps& paper, const KLabelProps& props) {
    return LengthsFit(paper.dpi, {props.x, props.y, props.width, props.height, props.fontSize});
}

}  // namespace

bool ReadSingleLineProps(KLabelProps& props, const Json::Value& element) {
    return ReadTextProps(props, element, true);
}

bool ReadMultiLineProps(KLabelProps& props, const Json::Value& element) {
    return ReadTextProps(props, element, false);
}

KLabel::KLabel() : KBoxedElement(kKindSingleLineText, true), m_strText("Tavro") {
    // The default text's box is kept in dots only.
    m_nXDots = 10;
    m_nYDots = 10;
    m_nWidthDots = 54;
    m_nHeightDots = 19;
}

KLabel::KLabel(int kind, const KPaperProps& paper, const KLabelProps& props, PathLib::FontFace* font)
    : KBoxedElement(kind, !props.noprint, paper.dpi, props.x, props.y, props.width, props.height),
      m_nDesignFontSize(ToDesign(props.fontSize)),
      m_bInverse(props.inverse),
      m_bAutoSize(props.autoSize),
      m_bInverseBounds(props.inverseBounds),
      m_bAsImage(props.asimage),
      m_bBold(props.bold),
      m_bItalic(props.italic),
      m_bUnderline(props.underline),
      m_bStrikeout(props.strikeout),
      m_nOrient(props.orient % 360),
      m_nAlignHov(props.alignHov),
      m_nColor(props.color),
      m_nFill(props.fill),
      m_nFontSizeDots(ToDots(props.fontSize, paper.dpi)),
      m_strDataSource(props.dataSource),
      m_strFormat(props.format),
      m_strText(props.text),
      m_strTemplateText(props.text),
      m_pFont(font) {
    CutAtNul(m_strText);
    CutAtNul(m_strTemplateText);
}

bool KLabel::HasBackground() const {
    return m_bInverse || (m_nFill >= 0 && (m_nFill & 0xFFFFFF) != 0xFFFFFF);
}

bool KLabel::TextLaysOut() const {
    std::vector<uint32_t> codePoints;
    return CanLayOut() && PathLib::PathText::DecodeText(m_strText, codePoints);
}

void KLabel::Colours(int& text, int& background) const {
    text = m_nColor;
    background = m_nFill;
    if (m_bInverse) {
        // Without a fill the text turns white; the background is always drawn.
        text = m_nFill & 0xFFFFFF;
        background = m_nColor & 0xFFFFFF;
    }
}

RectD KLabel::BackgroundRect(const PathLib::PathText& layout) const {
    if (m_bAutoSize || m_bInverseBounds)
        return RectD{0, 0, static_cast<double>(m_nWidthDots), static_cast<double>(m_nHeightDots)};
    return layout.m_rcBounds;
}

void KLabel::DrawTextPath(Canvas& canvas, const PathLib::PathText& layout) const {
    cairo_t* cr = canvas.Context();
    if (cr == nullptr)
        return;
    int textColor = 0, background = 0;
    Colours(textColor, background);

    cairo_save(cr);
    cairo_translate(cr, m_nXDots - 0.5, m_nYDots - 0.5);
    if (m_nOrient != 0)
        cairo_rotate(cr, m_nOrient / 180.0 * 3.14159265359);
    // An auto-sized text may run past its box: no clip.
    if (!m_bAutoSize) {
        cairo_new_path(cr);
        cairo_rectangle(cr, -0.5, -0.5, m_nWidthDots, m_nHeightDots);
        cairo_clip(cr);
    }
    if (background >= 0) {
        const RectD b = BackgroundRect(layout);
        cairo_new_path(cr);
        cairo_rectangle(cr, b.x - 0.5, b.y - 0.5, b.width, b.height);
        SetSourceColor(canvas, background);
        cairo_fill_preserve(cr);
    }
    cairo_save(cr);
    cairo_new_path(cr);
    SetSourceColor(canvas, textColor);
    if (!FillReusingCoverage(canvas, layout.m_path)) {
        canvas.AddPath(layout.m_path);
        cairo_fill_preserve(cr);
    }
    cairo_restore(cr);
    cairo_restore(cr);
}

bool KLabel::TextPictureBox(const PathLib::PathText& layout, RECT& box) const {
    // A text the layout refused draws nothing but its background.
    if (layout.m_codePoints.empty() && !HasBackground())
        return false;
    // Sides past any bitmap's are refused below; keep them in range here.
    auto dots = [](double v) {
        const double limit = 4.0 * platform::kMaxBitmapSide;
        return std::isnan(v) ? int64_t{0} : static_cast<int64_t>(std::clamp(std::floor(v + 0.5), -limit, limit));
    };
    const int64_t w = m_nWidthDots, h = m_nHeightDots;
    // The laid-out box, and with a background the element's box, which the
    // page fills.
    int64_t left = 0, top = 0, right = dots(layout.m_dBoxWidth), bottom = dots(layout.m_dBoxHeight);
    if (HasBackground()) {
        right = m_bAutoSize ? std::max(right, w) : w;
        bottom = m_bAutoSize ? std::max(bottom, h) : h;
    }
    // Glyphs reach past the font size below (descenders) and above
    // (accents), and may start left of their place. Only ink past the box so
    // far counts, and of a text the page cuts (any but an auto-sized one)
    // none past the cut: left and top are cut at the box's own edges.
    const bool cut = !m_bAutoSize;
    auto edge = [](int64_t side, bool any, int none) { return any ? static_cast<int>(side) : none; };
    const RECT inside{edge(left, !cut, INT_MIN), edge(top, !cut, INT_MIN), edge(right, !cut || right < w, INT_MAX),
                      edge(bottom, !cut || bottom < h, INT_MAX)};
    RECT ink;
    if (PathInkPast(layout.m_path, inside, ink, &layout.m_pointBox)) {
        left = ink.left < inside.left ? ink.left : left;
        top = ink.top < inside.top ? ink.top : top;
        right = ink.right > inside.right ? ink.right : right;
        bottom = ink.bottom > inside.bottom ? ink.bottom : bottom;
    }
    // The page cuts a text to its box, except an auto-sized one.
    if (cut) {
        left = std::max<int64_t>(left, 0);
        top = std::max<int64_t>(top, 0);
        right = std::min(right, w);
        bottom = std::min(bottom, h);
    }
    if (right - left < 1 || bottom - top < 1 || right - left > platform::kMaxBitmapSide ||
        bottom - top > platform::kMaxBitmapSide)
        return false;
    box = RECT{static_cast<int>(left), static_cast<int>(top), static_cast<int>(right), static_cast<int>(bottom)};
    return true;
}

std::unique_ptr<platform::Bitmap> KLabel::RenderPathToBitmap(const PathLib::PathText& layout, POINT& origin) const {
    origin = POINT{};
    RECT box;
    if (!TextPictureBox(layout, box))
        return nullptr;
    const POINT corner{box.left, box.top};
    const double width = box.right - box.left, height = box.bottom - box.top;
    std::unique_ptr<platform::Bitmap> bitmap;
    if (!HasBackground()) {
        bitmap = RenderPathBitmap(layout.m_path, width, height, corner);
    } else {
        int textColor = 0, background = 0;
        Colours(textColor, background);
        bitmap = RenderPathBitmap(layout.m_path, width, height, textColor, BackgroundRect(layout), background, corner);
    }
    if (bitmap)
        origin = corner;
    return bitmap;
}

bool KLabel::RenderPathToCoverage(const PathLib::PathText& layout, ElementCoverage& coverage, POINT& origin) const {
    origin = POINT{};
    RECT box;
    if (HasBackground() || !TextPictureBox(layout, box))
        return false;
    const POINT corner{box.left, box.top};
    if (!RenderPathCoverage(layout.m_path, box.right - box.left, box.bottom - box.top, coverage, corner))
        return false;
    origin = corner;
    return true;
}

KLabelSingleLine::KLabelSingleLine(const KPaperProps& paper, const KLabelProps& props, PathLib::FontFace* font)
    : KLabel(kKindSingleLineText, paper, props, font), m_bAutoScale(props.autoScale) {}

std::unique_ptr<KLabelSingleLine> KLabelSingleLine::Create(const KPaperProps& paper, const KLabelProps& props,
                                                           PathLib::FontFace* font) {
    if (!TextLengthsFit(paper, props))
        return nullptr;
    return std::make_unique<KLabelSingleLine>(paper, props, font);
}

void KLabelSingleLine::SetUp(PathLib::PathTextSingleLine& layout) const {
    layout.SetParams(m_strText.c_str(), m_bAutoSize, m_bAutoScale, m_bBold, m_bItalic, m_bUnderline, m_bStrikeout,
                     m_nFontSizeDots, m_nWidthDots, m_nHeightDots, HorizontalAlign());
}

void KLabelSingleLine::Draw(Canvas& canvas) const {
    if (!CanLayOut())
        return;
    PathLib::PathTextSingleLine layout(m_pFont);
    SetUp(layout);
    DrawTextPath(canvas, layout);
}

std::unique_ptr<platform::Bitmap> KLabelSingleLine::BuildTextPath(POINT& origin) const {
    origin = POINT{};
    if (!CanLayOut())
        return nullptr;
    PathLib::PathTextSingleLine layout(m_pFont);
    SetUp(layout);
    return RenderPathToBitmap(layout, origin);
}

bool KLabelSingleLine::BuildTextCoverage(ElementCoverage& coverage, POINT& origin) const {
    origin = POINT{};
    if (!CanLayOut())
        return false;
    PathLib::PathTextSingleLine layout(m_pFont);
    SetUp(layout);
    return RenderPathToCoverage(layout, coverage, origin);
}

KLabelMultiLine::KLabelMultiLine(const KPaperProps& paper, const KLabelProps& props, PathLib::FontFace* font)
    : KLabel(kKindMultiLineText, paper, props, font), m_nAlignVer(props.alignVer) {}

std::unique_ptr<KLabelMultiLine> KLabelMultiLine::Create(const KPaperProps& paper, const KLabelProps& props,
                                                         PathLib::FontFace* font) {
    if (!TextLengthsFit(paper, props))
        return nullptr;
    return std::make_unique<KLabelMultiLine>(paper, props, font);
}

void KLabelMultiLine::SetUp(PathLib::PathTextMultiLine& layout) const {
    layout.SetParams(m_strText.c_str(), m_bAutoSize, m_bBold, m_bItalic, m_bUnderline, m_bStrikeout,
                     m_nFontSizeDots, m_nWidthDots, m_nHeightDots, HorizontalAlign(), VerticalAlign());
}

void KLabelMultiLine::Draw(Canvas& canvas) const {
    if (!CanLayOut())
        return;
    PathLib::PathTextMultiLine layout(m_pFont);
    SetUp(layout);
    DrawTextPath(canvas, layout);
}

std::unique_ptr<platform::Bitmap> KLabelMultiLine::BuildTextPath(POINT& origin) const {
    origin = POINT{};
    if (!CanLayOut())
        return nullptr;
    PathLib::PathTextMultiLine layout(m_pFont);
    SetUp(layout);
    return RenderPathToBitmap(layout, origin);
}

bool KLabelMultiLine::BuildTextCoverage(ElementCoverage& coverage, POINT& origin) const {
    origin = POINT{};
    if (!CanLayOut())
        return false;
    PathLib::PathTextMultiLine layout(m_pFont);
    SetUp(layout);
    return RenderPathToCoverage(layout, coverage, origin);
}

}  // namespace vantik
