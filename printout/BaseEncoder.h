// The printer-language encoder interface, the page rotation every encoder
// shares, and the choice of encoder by the paper's language name.
//
// One encoder serves one BTLContext::Encode call, always in this order:
// constructor, Begin, the element operations of every cell, End, TakeOutput.
// Element operations report nothing: what an encoder cannot write is left out.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "label/KElement.h"
#include "printout/RasterFallback.h"

namespace vantik {

class KPaper;
class KLine;
class KBox;
class KEllipse;
class KLabel;
class KImage;
class KTable;
class KBarcode;
class KBarcode2D;
class KDiamond;
class KPath;

// A native symbol as the printer draws it, upright from the element's
// top-left corner, in dots: along the way it reads, and across, its
// human-readable line included.
struct NativeExtent {
    int64_t width = 0;
    int64_t height = 0;
};

// A printer's human-readable line under a linear symbol, in modules across,
// where the reference leaves its font to the printer: a font grown with the
// module, about ten dots a module, and the gap to the bars.
inline constexpr int kInterpretationModules = 12;

class BaseEncoder {
public:
    // paper stays with the label context. The rotation is the paper's
    // m_nRotate % 360 when that is 90, 180 or 270, else 0.
    BaseEncoder(KPaper* paper, int copies);
    virtual ~BaseEncoder() = default;
    BaseEncoder(const BaseEncoder&) = delete;
    BaseEncoder& operator=(const BaseEncoder&) = delete;

    virtual void Begin() = 0;
    virtual void End() = 0;
    virtual void EncodeLine(const KLine& line) = 0;
    virtual void EncodeBox(const KBox& box) = 0;
    virtual void EncodeEllipse(const KEllipse& ellipse) = 0;
    virtual void EncodeText(const KLabel& label) = 0;
    virtual void EncodeImage(const KImage& image) = 0;
    virtual void EncodeTable(const KTable& table) = 0;
    virtual void EncodeBarcode(const KBarcode& barcode) = 0;
    virtual void EncodeBarcode2D(const KBarcode2D& barcode) = 0;
    virtual void EncodeDiamond(const KDiamond& diamond) = 0;
    virtual void EncodePath(const KPath& path) = 0;
    // No word-art element is ever built; every encoder writes nothing.
    virtual void EncodeWordArt(const KElement& element) = 0;
    // Replaces out with everything encoded so far.
    virtual void TakeOutput(std::vector<uint8_t>& out) = 0;

    // The byte buffers of the output, which element operations only ever
    // append to, and the count of downloaded graphics that some languages
    // name their graphics by: what replaying an element's output on a later
    // label of the same print command restores. An element operation changes
    // nothing else.
    virtual std::vector<std::vector<uint8_t>*> ElementStreams() = 0;
    virtual int GraphicCount() const { return 0; }
    virtual void SetGraphicCount(int) {}
    // Bytes encoded so far, without what TakeOutput adds between its parts,
    // times the forms the output repeats.
    size_t OutputBytes();
    // How many times TakeOutput writes the encoded form, where a language's
    // copy field holds fewer copies than asked.
    virtual int FormRepeats() const { return 1; }
    // Why the language cannot print the page Begin laid out, where its page
    // fields cannot hold it; null when it can.
    virtual const wchar_t* PageRefusal() const { return nullptr; }

    // A picture of the page's own drawing of part of the label (where
    // pictures cover other ink): its dots lie on the unrotated page from
    // corner on; it goes out as the language's graphic, turned with the page
    // and cut to the label.
    virtual void WriteComposedPicture(BitmapPtr bitmap, POINT corner) = 0;

    // Maps a point of the unrotated page onto the rotated page.
    void TransformPoint(POINT& p) const;

    // The label cell whose top-left corner the elements that follow are
    // moved to, in dots. They are cut to it, as the page drawing cuts them.
    virtual void SetLabelCell(int x, int y);

    KPaper* m_pPaper;
    int m_nCopies;
    int m_nRotation;
    int m_nShiftX = 0;
    int m_nShiftY = 0;
    // The label cell in dots on the unrotated page; the whole sheet until a
    // cell is set.
    RECT m_rcLabel;
    // Dots drawn so far where pictures cover other ink, which the sheet's
    // cost bounds.
    int64_t m_nComposedDots = 0;

protected:
    // Page size in dots of the whole sheet, and the shift that keeps rotated
    // points on the page.
    void SetUpPageRotation(int& pageWidth, int& pageHeight);
    // The shift for a page of that size in the language's units.
    void SetRotationShift(int64_t pageWidth, int64_t pageHeight);
    // Whether the rectangle (dots, unrotated page) lies on the label cell.
    bool OnLabel(const RECT& r) const;
    // Whether the element's box, turned by orient about its top-left corner,
    // lies on the label cell.
    bool OnLabel(const KElement& element, int orient) const;
    // Whether width x height from the top-left corner of bounds, turned by
    // orient about it, lies on the label cell.
    bool TurnedOnLabel(const RECT& bounds, int orient, int64_t width, int64_t height) const;
    // A rectangle of the unrotated page mapped onto the rotated page.
    RECT MapRect(const RECT& r) const;
    // The picture a line goes out as where no bar draws it (dashed, or
    // slanted): the line along its place in its own bitmap.
    struct LinePicture {
        POINT corner;  // the bitmap's top-left corner on the unrotated page
        int width = 0;
        int height = 0;
        PointD points[2];  // the line in the bitmap
    };
    // A line from a to b (dots of the unrotated page), t thick, as the page
    // strokes it: through the middle of the dots a dot up and left of its
    // points, with butt ends. A solid line across or down the page is the
    // band of dots that stroke inks (an even width inks a dot more, the dots
    // it half covers), cut to the label, as the language's bar; any other
    // (dashed, or slanted) the picture of the stroke, whose dashes start
    // where the page starts them, in a bitmap that holds every dot it
    // touches. A line of no thickness or no length inks nothing.
    void DrawLine(POINT a, POINT b, int t, int style);

    // What the page strokes along a dot edge, t wide (the grid of a table,
    // the outline of a box), the language prints to the dot.

    // A stroke as a band of dots of the unrotated page (ForEachTableStroke),
    // the line along its middle, cut to the label: solid as the language's
    // bar, dashed as the picture of the whole band, whose dashes start where
    // the page starts them.
    void DrawStroke(const RECT& band, bool across, int t, int style);
    void DrawTableGrid(const KTable& table);
    // A plain box's outline (IsPlainBox): the page strokes the box's edge a
    // dot up and left of its dots. The language's box command where all of it
    // lies on the label; else the sides the label leaves of it, as bars.
    void DrawPlainBox(const KBox& box);
    // What those write through, in dots of the unrotated page and on the
    // label: a solid rectangle; an outline whose lines lie inside outer,
    // thickness thick; a line's picture, placed at its corner, cut to the
    // label and turned with the page.
    virtual void WriteBar(const RECT& dots) = 0;
    virtual void WriteFrame(const RECT& outer, int thickness) = 0;
    virtual void WriteLinePicture(const LinePicture& picture, int t, int style) = 0;
    // WriteBar of what of dots lies on the label; nothing where none does.
    void WriteBarOnLabel(const RECT& dots);
    // The sides of an outline between outer and inner as bars (top, bottom,
    // left, right); outer whole where inner holds no dot.
    template <class Bar>
    static void ForEachFrameSide(const RECT& outer, const RECT& inner, Bar&& bar) {
        if (inner.right <= inner.left || inner.bottom <= inner.top) {
            bar(outer);
            return;
        }
        bar(RECT{outer.left, outer.top, outer.right, inner.top});
        bar(RECT{outer.left, inner.bottom, outer.right, outer.bottom});
        bar(RECT{outer.left, inner.top, inner.left, inner.bottom});
        bar(RECT{inner.right, inner.top, outer.right, inner.bottom});
    }
    // Where a barcode's picture starts from the element's corner, in its own
    // unturned frame: the page draws a symbol from a dot up and left of the
    // element's corner, turned about the middle of that dot, where a picture
    // turns about its own top-left point (TurnedPictureOrigin).
    static POINT SymbolPictureOrigin(int orient);
    // The same for a text's picture whose corner lies at origin in the frame
    // its lines are laid out in (KLabel::BuildTextPath): the page lays them
    // out from a dot up and left of the element's corner, as a symbol.
    static POINT TextPictureOrigin(POINT origin, int orient);
    // The label cell on the rotated page relative to where the point corner
    // of the unrotated page lands: the clip of a graphic placed at corner.
    RECT LabelSeenFrom(POINT corner) const;
    // The top-left corner of the element's bounds, in dots.
    static POINT Origin(const KElement& element);
    // Whether the element shows its human-readable line above the bars; EAN
    // and UPC keep their digits below in any case.
    static bool LineAboveBars(const KBarcode& barcode);
    // Where a native field turned by orient starts, in dots of the unrotated
    // page: the page draws a symbol, and lays a text out, from a dot up and
    // left of the element's corner, turned about the middle of that dot, so
    // the field starts at that dot's corner the turn takes to its top left
    // (at 180 the element's corner itself).
    static POINT NativeOrigin(const KElement& element, int orient);
    // The one rule for every native symbol: what the printer draws (extent,
    // turned with the element from NativeOrigin) lies within the element's
    // box, a module's tolerance, and on the label, and so does the box. The
    // page draws no symbol into a box without dots, and no printer either.
    bool NativeSymbolFits(const KElement& element, int orient, int module, const NativeExtent& extent) const;
    // The one rule for every native text: the line the printer draws from
    // NativeOrigin starts where the page lays the text's line out, and it
    // (extent, turned with the element) lies within the element's box, to
    // which the page cuts the text, within kNativeTextTolerance dots, and on
    // the label, and so does the box.
    bool NativeTextFitsBox(const KLabel& label, int orient, const NativeExtent& extent) const;
    // What a printer's fixed-pitch text font draws of a line of bytes bytes in
    // the code page: each a cell half as wide as the font is height dots high
    // (a double-byte character a square), grown magX across and magY down.
    static NativeExtent FontCellsExtent(size_t bytes, int height, int magX, int magY);
    static constexpr int kNativeTextTolerance = 2;
    // Whether the box is a solid, unfilled, unturned outline with square
    // corners, as the languages' box commands draw it, on its label.
    bool IsPlainBox(const KBox& box) const;
};

// What printers' native symbols measure, by the system's own encoders.

// Width in dots of the linear symbol type (a drawing's type name) over
// text, with narrow and wide elements of the given dots and the digits
// EAN and UPC show outside their bars when showText is set; 0 when the
// symbology draws none for the text.
int64_t LinearSymbolWidth(const std::string& type, const std::string& text, int narrow, int wide, bool showText);
// Whether the linear type (a drawing's type name) draws narrow and wide
// elements: Codabar, Code 11, Code 39 and its full ASCII, the two of five
// codes and Plessey.
bool HasWideElements(const std::string& type);
// The wide element in dots of the symbol the element draws, whose narrow
// element is its module: the module times the element's ratio, rounded as
// the drawing rounds it, for the symbologies drawn at that ratio (Codabar,
// Code 39, the two of five codes); two modules for Code 11 and Plessey,
// drawn a module at a time; the module itself for a symbology of one width.
// 0 where that is no count of dots a command holds.
int DrawnWideElement(const KBarcode& barcode);
// The ratio of wide to narrow in tenths, for the languages that give wide
// elements by a ratio; 0 where it is no whole count of tenths.
int RatioTenths(int narrow, int wide);
// Width in dots of a module pattern whose elements are one module
// (narrow) or two (wide), with a printer's own wide width.
int64_t TwoWidthPatternWidth(const std::string& pattern, int narrow, int wide);
// The eleven digits of a UPC-A whose check digit the printer adds: the
// text's own, or its first eleven when its twelfth is their check digit;
// false for any other text, whose symbol no printer draws as the element.
bool UpcADigits(const std::string& text, std::string& digits);
// Modules across the QR Code a printer builds from the text in its
// automatic mode at the level (0 L, 1 M, 2 Q, 3 H); 0 when there is none.
int QrModules(const std::string& text, int level);
// How a printer builds the element's QR Code at the level (0 L to 3 H): text
// of ASCII bytes in its automatic input mode, which never pairs them as
// Kanji and splits them into modes as it chooses; other text, and ASCII
// whose version the modes chosen could change, in its manual byte mode
// (byteMode set), which takes each byte as it is. Its modules across; 0
// where that symbol is not the size of the element's (another level or a
// fixed version), or where there is none.
int NativeQrModules(const KBarcode2D& barcode, int level, bool& byteMode);
// A PDF417 by its data columns (1-30), rows (3-90) and error correction
// level (0-8).
struct Pdf417Shape {
    int columns = 0;
    int rows = 0;
    int level = 0;
};
// The element's PDF417 as the page draws it, for a printer told its columns,
// rows and level: text of printable ASCII, CR, LF and tab only, whose
// compaction is the printer's choice. False for other bytes, where the page
// draws none, and where some compaction would not give the page's size: one
// that takes more codewords than the rows hold (exactRows, a printer that
// prints the rows it is told), or, where a printer takes as many rows as its
// codewords need, one that takes another count of rows.
bool NativePdf417Shape(const KBarcode2D& barcode, Pdf417Shape& shape, bool exactRows);
// That symbol in dots at the module width and row height: the start
// pattern, the row indicators and the columns of 17 modules each, the stop
// pattern of 18.
NativeExtent Pdf417Extent(const Pdf417Shape& shape, int module, int rowHeight);
// The manual input of QR Code data as one byte segment: the level's letter,
// M, a comma, B and the count of bytes in four digits, then the bytes.
std::string QrManualByteData(int level, const std::string& bytes);

// A command field computed in 64 bits, held to the int range.
int ClampToInt(int64_t v);

// Printer languages by the paper's language name.
enum class PrinterLanguage {
    kZpl,
    kPpla,
    kPplb,
    kCpcl,
    kCpclHprt,
    kCpclSprt,
    kCpclZicox,
    kCpclDascom,
    kTspl,
    kPostek,
};

// The language a name selects, compared without case; any other name is ZPL.
PrinterLanguage LanguageOfName(const std::wstring& name);
// The encoder for the paper's language.
std::unique_ptr<BaseEncoder> CreateEncoder(KPaper* paper, int copies);

}  // namespace vantik
