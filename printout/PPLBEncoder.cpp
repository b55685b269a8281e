/*
 * Turns label elements into PPLB command bytes held in three streams: setup, graphic downloads and
 * the label body. Begin clears the streams and sizes the rotated page, the Encode methods append
 * to them, End adds the print count and TakeOutput joins them in order. Bars and plain boxes
 * become native commands at rectangles mapped onto the rotated page. Other elements are drawn into
 * PCX graphics cut to the label seen from their origin; each is downloaded under a numbered name
 * into the graphics stream and placed by a body command at its mapped corner plus the graphic's
 * shift.
 */
#include "printout/PPLBEncoder.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <utility>

#include "label/KBarcode.h"
#include "label/KBarcode2D.h"
#include "label/KBox.h"
#include "label/KEllipse.h"
#include "label/KImage.h"
#include "label/KLabel.h"
#include "label/KLine.h"
#include "label/KPaper.h"
#include "label/KPath.h"
#include "label/KTable.h"
#include "printout/CommandText.h"
#include "printout/PrinterGraphics.h"

namespace vantik {

// Both modulo steps keep the result in 0..359 even for a negative sum: orient -90 with page
// rotation 0 gives (-90 + 360) % 360 = 270, and orient 450 with rotation 90 gives 540 % 360 = 180.
int PPLBEncoder::Angle(int orient) const {
    return ((orient + m_nRotation) % 360 + 360) % 360;
}

void PPLBEncoder::Begin() {
    // Image names restart at IMG1 with each Begin.
    m_nImageCount = 0;
    m_vecSetup.clear();
    m_vecGraphics.clear();
    m_vecBody.clear();
    int width = 0, height = 0;
    // For a quarter-turned page the printer's page is the design page with width and height
    // swapped, and both setup fields are written from the swapped values.
    SetUpPageRotation(width, height);
    if (m_nRotation == 90 || m_nRotation == 270)
        std::swap(width, height);
    m_nPageWidth = width;
    m_nPageHeight = height;
    // The hex escape must not run into a following letter A to F.
    AppendBytes(m_vecSetup, FormatCommand("I%d,E\r\nZN\r\nq%d\r\nO\r\nJF\r\n\x1bKIZZQ%d\r\n\x1bKI9+%d.%d\r\nZT\r\n"
                                          "Q%d,%d\r\n\x1b"
                                          "Arg\x1b\x1blabel %d %d\r\n\x1b\x1b"
                                          "exit\r\n",
                                          8, m_nPageWidth, 0, 0, 0, m_nPageHeight, 0, 400, 31));
    // The graphics stream opens with its own commands, and each download that WriteImage appends
    // follows them.
    AppendBytes(m_vecGraphics, FormatCommand("D%d\r\nGK\"*\"\r\n", 8));
}

void PPLBEncoder::End() {
    // A copy count below 1 still prints one set.
    WritePrintCount(std::max(m_nCopies, 1));
}

void PPLBEncoder::TakeOutput(std::vector<uint8_t>& out) {
    // out is replaced, not appended to. The downloads go out ahead of the body, whose placing
    // commands name them.
    out.clear();
    AppendBytes(out, m_vecSetup);
    AppendBytes(out, std::string("N\r\n"));
    AppendBytes(out, m_vecGraphics);
    AppendBytes(out, m_vecBody);
}

void PPLBEncoder::WritePrintCount(int copies) {
    AppendBytes(m_vecBody, FormatCommand("P%d\r\n", copies));
}

void PPLBEncoder::WriteImage(int x, int y, const std::vector<uint8_t>& pcx) {
    // Counting up before naming makes the first graphic IMG1; the count lives in m_nImageCount,
    // which SetGraphicCount can set.
    ++m_nImageCount;
    const std::string name = FormatCommand("IMG%d", m_nImageCount);
    // The download header carries the name and the PCX length in bytes, and the raw PCX data
    // follows it directly.
    AppendBytes(m_vecGraphics, FormatCommand("GM\"%s\"%zu\n", name.c_str(), pcx.size()));
    AppendBytes(m_vecGraphics, pcx);
    // The placing command goes into the body at (x, y), the top-left corner, naming the download
    // just written.
    AppendBytes(m_vecBody, FormatCommand("GG%d,%d,\"%s\"\r\n", x, y, name.c_str()));
}

void PPLBEncoder::PlaceGraphic(const POINT& corner, const POINT& shift, const std::vector<uint8_t>& pcx) {
    // Adding in 64 bits and then clamping keeps a far-off shift from overflowing int: corner (100,
    // 40) with shift (-3, 5) places the graphic at (97, 45).
    WriteImage(ClampToInt(int64_t{corner.x} + shift.x), ClampToInt(int64_t{corner.y} + shift.y), pcx);
}

void PPLBEncoder::PlaceElementGraphic(const KElement& element, const POINT& shift, const std::vector<uint8_t>& pcx) {
    // The origin is a point of the unrotated page; TransformPoint moves it onto the rotated page
    // before the shift, already in rotated terms, is added.
    POINT corner = Origin(element);
    TransformPoint(corner);
    PlaceGraphic(corner, shift, pcx);
}

void PPLBEncoder::WriteBitmap(const KElement& element, BitmapPtr bitmap, int orient, POINT origin) {
    // A null bitmap writes nothing and uses no image number.
    if (!bitmap)
        return;
    std::vector<uint8_t> pcx;
    POINT shift;
    // The clip is the label as seen from the element's unmapped origin, so the graphic is cut to
    // the label the element lies on.
    const RECT clip = LabelSeenFrom(Origin(element));
    // The graphic turns by the element's orient plus the page rotation; when the PCX call fails
    // nothing is placed.
    if (PcxGraphicOfBitmap(std::move(bitmap), Angle(orient), pcx, nullptr, &shift, &clip, origin))
        PlaceElementGraphic(element, shift, pcx);
}

void PPLBEncoder::WriteComposedPicture(BitmapPtr bitmap, POINT corner) {
    std::vector<uint8_t> pcx;
    POINT shift;
    // As in WriteBitmap, the clip comes from the corner before TransformPoint maps it; a composed
    // picture turns by the page rotation alone.
    const RECT clip = LabelSeenFrom(corner);
    if (!PcxGraphicOfBitmap(std::move(bitmap), m_nRotation, pcx, nullptr, &shift, &clip))
        return;
    TransformPoint(corner);
    PlaceGraphic(corner, shift, pcx);
}

void PPLBEncoder::WriteLinePicture(const LinePicture& picture, int thickness, int style) {
    std::vector<uint8_t> pcx;
    POINT shift;
    const RECT clip = LabelSeenFrom(picture.corner);
    if (!PcxGraphicOfLine(picture.width, picture.height, m_nRotation, thickness, -1, style, picture.points, 2, pcx,
                          nullptr, &shift, &clip))
        return;
    POINT corner = picture.corner;
    TransformPoint(corner);
    PlaceGraphic(corner, shift, pcx);
}

void PPLBEncoder::WriteBar(const RECT& dots) {
    // MapRect puts the dot rectangle onto the rotated page; the bar command takes a corner and a
    // size, so width and height come from the mapped edges.
    const RECT r = MapRect(dots);
    AppendBytes(m_vecBody, FormatCommand("LO%d,%d,%d,%d\r\n", r.left, r.top, r.right - r.left, r.bottom - r.top));
}

void PPLBEncoder::WriteFrame(const RECT& outer, int thickness) {
    // Unlike the bar command, the box command takes the mapped right and bottom edges themselves,
    // with the line thickness between the corner and the edges.
    const RECT r = MapRect(outer);
    WriteBox(r.left, r.top, thickness, r.right, r.bottom);
}

void PPLBEncoder::WriteBox(int left, int top, int thickness, int right, int bottom) {
    AppendBytes(m_vecBody, FormatCommand("X%d,%d,%d,%d,%d\r\n", left, top, thickness, right, bottom));
}

void PPLBEncoder::EncodeLine(const KLine& line) {
    DrawLine(POINT{line.m_nX1Dots, line.m_nY1Dots}, POINT{line.m_nX2Dots, line.m_nY2Dots}, line.m_nThicknessDots,
             line.m_nStyle);
}

void PPLBEncoder::EncodeBox(const KBox& box) {
    // The box command draws a plain solid outline only: a filled or dashed
    // box goes out as a graphic, as it looks.
    if (IsPlainBox(box)) {
        DrawPlainBox(box);
        return;
    }
    WriteElementGraphic(box);
}

void PPLBEncoder::EncodeEllipse(const KEllipse& ellipse) {
    WriteElementGraphic(ellipse);
}

void PPLBEncoder::EncodeDiamond(const KDiamond& diamond) {
    WriteElementGraphic(diamond);
}

void PPLBEncoder::EncodePath(const KPath& path) {
    WriteElementGraphic(path);
}

void PPLBEncoder::EncodeImage(const KImage& image) {
    std::vector<uint8_t> pcx;
    POINT shift;
    const RECT clip = LabelSeenFrom(Origin(image));
    if (PcxGraphicOfImage(image.m_pImage, image.m_nWidthDots, image.m_nHeightDots, Angle(image.m_nOrient), pcx,
                          nullptr, &shift, &clip))
        PlaceElementGraphic(image, shift, pcx);
}

void PPLBEncoder::WriteElementGraphic(const KElement& element) {
    std::vector<uint8_t> pcx;
    POINT shift;
    const RECT clip = LabelSeenFrom(Origin(element));
    if (PcxGraphicOfElement(element, m_nRotation, pcx, nullptr, &shift, &clip))
        PlaceElementGraphic(element, shift, pcx);
}

void PPLBEncoder::EncodeText(const KLabel& label) {
    POINT origin;
    // BuildTextPath sets origin along with the picture; TextPictureOrigin turns it, for the
    // label's orient, into the origin WriteBitmap passes to the PCX call.
    BitmapPtr picture = label.BuildTextPath(origin);
    WriteBitmap(label, std::move(picture), label.m_nOrient, TextPictureOrigin(origin, label.m_nOrient));
}

void PPLBEncoder::EncodeTable(const KTable& table) {
    DrawTableGrid(table);
}

// No native barcode commands are written: every barcode prints as the
// picture the page draws, fitted into its box, so none is left off the label.
void PPLBEncoder::EncodeBarcode(const KBarcode& barcode) {
    WriteBitmap(barcode, barcode.RenderBoxBitmap(), barcode.m_nOrient, SymbolPictureOrigin(barcode.m_nOrient));
}

void PPLBEncoder::EncodeBarcode2D(const KBarcode2D& barcode) {
    // 2D symbols take the same picture path as linear barcodes.
    WriteBitmap(barcode, barcode.RenderBoxBitmap(), barcode.m_nOrient, SymbolPictureOrigin(barcode.m_nOrient));
}

// Word art writes nothing: no command and no graphic is made for it.
void PPLBEncoder::EncodeWordArt(const KElement&) {}

}  // namespace vantik
