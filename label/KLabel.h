// Text elements: a single line, or lines wrapped inside the box, laid out
// into glyph outlines and drawn with optional background, inverse colours and
// clipping to the box.
#pragma once

#include <json/value.h>

#include <memory>
#include <string>

#include "graphics/PathData.h"
#include "label/ElementBitmap.h"
#include "label/KElement.h"
#include "label/KPaper.h"
#include "platform/Bitmap.h"

namespace PathLib {
class FontFace;
class PathText;
class PathTextSingleLine;
class PathTextMultiLine;
}  // namespace PathLib

namespace vantik {

// Lengths and the font size in 0.01 mm; texts UTF-8.
struct KLabelProps {
    explicit KLabelProps(int templateType) : type(templateType) {}

    int type;
    bool noprint = false;
    bool autoSize = false;
    bool inverse = false;
    bool inverseBounds = false;
    bool asimage = false;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeout = false;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int orient = 0;
    int color = 0;
    int fill = -1;
    int alignHov = 0;
    int fontSize = 0;
    std::string dataSource;
    std::string text;
    std::string format;
    bool autoScale = false;  // single line only
    int alignVer = 0;        // multi-line only
};

// False when a required key is missing, of another type or out of range.
bool ReadSingleLineProps(KLabelProps& props, const Json::Value& element);
bool ReadMultiLineProps(KLabelProps& props, const Json::Value& element);

class KLabel : public KBoxedElement {
public:
    // The label context's default text: never drawn, having no font face.
    KLabel();
    // font is the process-wide face; not owned.
    KLabel(int kind, const KPaperProps& paper, const KLabelProps& props, PathLib::FontFace* font);

    // What the page draws of the text, black on white and unturned: the
    // laid-out box and every glyph's ink beyond it (descenders, accents),
    // cut to the element's box unless the text is auto-sized, as the page
    // cuts it. origin receives where the bitmap's top-left corner lies from
    // the element's, which ink above or left of the box puts below 0. Null
    // when there is nothing to draw or the bitmap cannot be made. A text
    // with a background is drawn as the page draws it, in its colours over it.
    virtual std::unique_ptr<platform::Bitmap> BuildTextPath(POINT& origin) const = 0;
    // The same picture as coverage of the text filled black (BuildTextPath's
    // greys are 255 minus it, dot for dot), for an encoder that only reduces
    // it to one bit; false for a text with a background, or where
    // BuildTextPath gives null.
    virtual bool BuildTextCoverage(ElementCoverage& coverage, POINT& origin) const = 0;
    // Whether the text is drawn over a background that shows (inverse, or a
    // fill other than white), which no printer's text command draws.
    bool HasBackground() const;
    // Whether the layout takes the text, as the page draws it: a face and a
    // text it decodes, of at most PathText::kMaxCodePoints.
    bool TextLaysOut() const;
    // Whether the page lays the text's first line out from the box's
    // top-left corner whatever the line's length, as a printer's text
    // command places its own: a left-aligned text, a multi-line one
    // top-aligned too (a single line has no vertical alignment).
    virtual bool LineStartsAtCorner() const { return HorizontalAlign() == 0; }
    int Orient() const override { return m_nOrient; }

    int m_nDesignFontSize = 0;
    bool m_bInverse = false;
    bool m_bAutoSize = false;
    bool m_bInverseBounds = false;
    bool m_bAsImage = false;
    bool m_bBold = false, m_bItalic = false, m_bUnderline = false, m_bStrikeout = false;
    int m_nOrient = 0;
    int m_nAlignHov = 0;
    int m_nColor = 0;
    int m_nFill = -1;
    int m_nFontSizeDots = 14;
    std::string m_strDataSource;
    std::string m_strFormat;
    std::string m_strText;
    std::string m_strTemplateText;
    PathLib::FontFace* m_pFont = nullptr;

protected:
    // Whether there is anything to lay out.
    bool CanLayOut() const { return m_pFont != nullptr && !m_strText.empty(); }
    int HorizontalAlign() const { return m_nAlignHov == 1 || m_nAlignHov == 2 ? m_nAlignHov : 0; }
    void DrawTextPath(Canvas& canvas, const PathLib::PathText& layout) const;
    std::unique_ptr<platform::Bitmap> RenderPathToBitmap(const PathLib::PathText& layout, POINT& origin) const;
    bool RenderPathToCoverage(const PathLib::PathText& layout, ElementCoverage& coverage, POINT& origin) const;
    // The picture's box in the element's: what BuildTextPath draws; false when nothing is.
    bool TextPictureBox(const PathLib::PathText& layout, RECT& box) const;
    // The colours of the text and of its background (negative: none).
    void Colours(int& text, int& background) const;
    // The background's rectangle in the element's box.
    RectD BackgroundRect(const PathLib::PathText& layout) const;
};

class KLabelSingleLine : public KLabel {
public:
    KLabelSingleLine() = default;
    KLabelSingleLine(const KPaperProps& paper, const KLabelProps& props, PathLib::FontFace* font);
    // Null when a length does not fit the element's units.
    static std::unique_ptr<KLabelSingleLine> Create(const KPaperProps& paper, const KLabelProps& props,
                                                    PathLib::FontFace* font);

    void Draw(Canvas& canvas) const override;
    std::unique_ptr<platform::Bitmap> BuildTextPath(POINT& origin) const override;
    bool BuildTextCoverage(ElementCoverage& coverage, POINT& origin) const override;

    bool m_bAutoScale = false;

private:
    void SetUp(PathLib::PathTextSingleLine& layout) const;
};

class KLabelMultiLine : public KLabel {
public:
    KLabelMultiLine(const KPaperProps& paper, const KLabelProps& props, PathLib::FontFace* font);
    static std::unique_ptr<KLabelMultiLine> Create(const KPaperProps& paper, const KLabelProps& props,
                                                   PathLib::FontFace* font);

    void Draw(Canvas& canvas) const override;
    std::unique_ptr<platform::Bitmap> BuildTextPath(POINT& origin) const override;
    bool BuildTextCoverage(ElementCoverage& coverage, POINT& origin) const override;
    bool LineStartsAtCorner() const override { return KLabel::LineStartsAtCorner() && VerticalAlign() == 0; }

    int m_nAlignVer = 0;

private:
    int VerticalAlign() const { return m_nAlignVer == 1 || m_nAlignVer == 2 ? m_nAlignVer : 0; }
    void SetUp(PathLib::PathTextMultiLine& layout) const;
};

}  // namespace vantik
