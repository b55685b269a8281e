/*
 * Writes a PDF of page bitmaps in one of two ways, chosen by CreatePdfDocument. A scaled document
 * draws through cairo's own PDF surface; an unscaled one writes the PDF itself through PdfWriter,
 * taking only bitmaps drawn dot for dot. There each DrawBitmap call adds an image object, written
 * at once, and drawing operators for the current page; ShowPage then writes that page's content,
 * resources and page objects, and Finish writes the page tree, catalogue, cross-reference table
 * and trailer. Numbers are written in the form cairo gives them, and the page tree's object number
 * is reserved first so every page can name its parent.
 */
#include "printout/PdfDocument.h"

#include <cairo-pdf.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "printout/FaxGroup4.h"
#include "printout/RowDeflate.h"

namespace vantik {

namespace {

using platform::Bitmap;
using platform::PixelFormat;

// A number as cairo writes one into a PDF: six places after the point (more
// below 0.1, for six that are not zero), trailing zeros and point dropped, no
// sign on zero.
std::string PdfNumber(double v) {
    // Assigning 0 when v compares equal to 0 turns -0.0 into +0.0.
    if (v == 0)
        v = 0;
    int places = 6;
    // Below 0.1 one place is added for each leading zero after the point, up to 17, so six
    // significant digits remain: 0.0123456789 gets 7 places, 0.0123457.
    if (std::abs(v) < 0.1) {
        for (double scaled = std::abs(v) * 10; scaled < 1 && places < 17; scaled *= 10)
            ++places;
    }
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, places).ptr;
    std::string out(text, end);
    // Zeros are trimmed only after a point, so 100 stays 100; 12.500000 becomes 12.5 and 3.000000
    // becomes 3.
    if (out.find('.') != std::string::npos) {
        while (out.back() == '0')
            out.pop_back();
        if (out.back() == '.')
            out.pop_back();
    }
    // A tiny negative value can still round to all zeros: -1e-20 prints as -0.000..., trims to
    // "-0" and is returned as "0".
    return out == "-0" ? "0" : out;
}

// A path coordinate as cairo writes it: three places at most.
std::string PdfCoordinate(double v) {
    // Same -0.0 to +0.0 step as in PdfNumber.
    if (v == 0)
        v = 0;
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, 3).ptr;
    std::string out(text, end);
    // Fixed format with three places always has a point, so trimming cannot eat whole-number
    // digits: 2.500 gives 2.5, 7.000 gives 7.
    while (out.back() == '0')
        out.pop_back();
    if (out.back() == '.')
        out.pop_back();
    // -0.0004 prints as -0.000 and trims to "-0", which becomes "0".
    return out == "-0" ? "0" : out;
}

// The PDF's bytes as they are made, objects counted for the cross-reference
// table. Nothing more is written after a write fails.
class PdfWriter {
public:
    PdfWriter(cairo_write_func_t write, void* closure) : m_write(write), m_pClosure(closure) {}

    bool Ok() const { return m_bOk; }

    // A number for an object written later.
    int Reserve() {
        // Object numbers start at 1; the offset stays 0 until BeginObject writes that object.
        m_offsets.push_back(0);
        return static_cast<int>(m_offsets.size());
    }
    void BeginObject(int number) {
        // The file header goes out ahead of the first object, so that object's offset counts the
        // header's bytes.
        if (m_nWritten == 0 && m_buffer.empty())
            Put("%PDF-1.5\n%\xb5\xed\xae\xfb\n");
        // The offset is the object's position in the file: bytes already sent plus bytes still
        // buffered.
        m_offsets[static_cast<size_t>(number - 1)] = m_nWritten + m_buffer.size();
        Put(std::to_string(number) + " 0 obj\n");
    }
    void EndObject() { Put("endobj\n"); }
    // An object holding a stream: its dictionary (without /Length) and data.
    void StreamObject(int number, const std::string& dictionary, const uint8_t* data, size_t size) {
        BeginObject(number);
        // The dictionary text follows the length directly, so callers pass it empty or starting
        // with a space.
        Put("<< /Length " + std::to_string(size) + dictionary + " >>\nstream\n");
        Put(data, size);
        Put("\nendstream\n");
        EndObject();
    }
    void Put(const std::string& text) { Put(reinterpret_cast<const uint8_t*>(text.data()), text.size()); }
    void Put(const uint8_t* data, size_t size) {
        if (!m_bOk)
            return;
        // The buffer is flushed before it would overflow; a piece of 64 KiB or more then goes
        // straight out, after everything before it, so bytes keep their order.
        if (m_buffer.size() + size > kBuffer)
            Flush();
        if (size >= kBuffer) {
            Send(data, size);
            return;
        }
        m_buffer.insert(m_buffer.end(), data, data + size);
    }
    // The cross-reference table and trailer, root the catalogue's number.
    void End(int root) {
        // The table's own position, which startxref gives.
        const size_t at = m_nWritten + m_buffer.size();
        // Entry 0 is the head of the free list, so the size is the object count plus one.
        std::string table = "xref\n0 " + std::to_string(m_offsets.size() + 1) + "\n0000000000 65535 f \n";
        char entry[24];
        for (size_t offset : m_offsets) {
            // Each entry is the 20 bytes the table needs: ten-digit offset, generation 00000, n,
            // space and newline.
            std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
            table += entry;
        }
        table += "trailer\n<< /Size " + std::to_string(m_offsets.size() + 1) + " /Root " + std::to_string(root) +
                 " 0 R >>\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
        Put(table);
        // Flushing last sends the trailer; Ok then tells whether every byte was accepted.
        Flush();
    }

private:
    static constexpr size_t kBuffer = 64 << 10;

    void Flush() {
        if (!m_buffer.empty())
            Send(m_buffer.data(), m_buffer.size());
        m_buffer.clear();
    }
    void Send(const uint8_t* data, size_t size) {
        while (m_bOk && size > 0) {
            // The write function takes an unsigned int length, so data goes out in parts of at
            // most 1 GiB: 3 GiB is three calls.
            const unsigned int part = static_cast<unsigned int>(std::min<size_t>(size, 1u << 30));
            m_bOk = m_write(m_pClosure, data, part) == CAIRO_STATUS_SUCCESS;
            m_nWritten += part;
            data += part;
            size -= part;
        }
    }

    cairo_write_func_t m_write;
    void* m_pClosure;
    bool m_bOk = true;
    size_t m_nWritten = 0;
    std::vector<uint8_t> m_buffer;
    std::vector<size_t> m_offsets;  // by object number less one
};

// How a page picture goes into the PDF, as cairo's analysis of it would put
// it: opaque pixels all grey and all black or white, all grey, or in colour.
enum class PictureForm { Mono, Grey, Colour };

// The page picture's colour in bytes R, G, B, alpha laid on white as paper
// shows it (cairo's opaque copy of it).
inline void OpaqueRgb(const uint8_t* p, PixelFormat format, uint8_t* out) {
    // The 24-bit test comes first, so a 24-bit pixel's fourth byte, which belongs to the next
    // pixel, is never read. Other pixels are laid on white with rounding: blue 0 at alpha 128
    // gives (0 + 255 * 127 + 127) / 255 = 127.
    if (format == PixelFormat::Format24bppRgb || p[3] == 0xFF) {
        out[0] = p[2];
        out[1] = p[1];
        out[2] = p[0];
        return;
    }
    const uint32_t a = p[3];
    for (int k = 0; k < 3; ++k)
        out[k] = static_cast<uint8_t>((p[2 - k] * a + 255 * (255 - a) + 127) / 255);
}

// Declared ahead because the page keeps a reference to its document and hands each draw to it.
class DotPdfDocument;

// A page of the document: each bitmap drawn on it dot for dot.
class DotPdfPage : public PageTarget {
public:
    DotPdfPage(DotPdfDocument& document, int width, int height, int resolutionX, int resolutionY)
        : m_document(document),
          m_nWidth(width),
          m_nHeight(height),
          m_nResolutionX(resolutionX),
          m_nResolutionY(resolutionY) {}

    int PrintableWidth() const override { return m_nWidth; }
    int PrintableHeight() const override { return m_nHeight; }
    int ResolutionX() const override { return m_nResolutionX; }
    int ResolutionY() const override { return m_nResolutionY; }
    bool DrawBitmap(const Bitmap& bitmap, int quarterTurns, const PageRect& dest) override;

private:
    DotPdfDocument& m_document;
    int m_nWidth;
    int m_nHeight;
    int m_nResolutionX;
    int m_nResolutionY;
};

class DotPdfDocument : public PdfDocument {
public:
    // Sizes in points from dots: 812 dots at 203 dpi is 812 * 72 / 203 = 288 points, and one dot
    // is 72 / 203 points.
    DotPdfDocument(cairo_write_func_t write, void* closure, int width, int height, int resolutionX, int resolutionY)
        : m_writer(write, closure),
          m_page(*this, width, height, resolutionX, resolutionY),
          m_dWidth(width * 72.0 / resolutionX),
          m_dHeight(height * 72.0 / resolutionY),
          m_dUnitX(72.0 / resolutionX),
          m_dUnitY(72.0 / resolutionY) {
        // The page tree takes object number 1 here, ahead of any page, so each page object can
        // name it as its parent before the tree itself is written in WriteEnd.
        m_nPages = m_writer.Reserve();
    }

    PageTarget& Page() override { return m_page; }

    void ShowPage() override {
        try {
            // Running out of memory fails the document instead of leaving ShowPage by an
            // exception.
            WritePage();
        } catch (const std::bad_alloc&) {
            m_bFailed = true;
        }
    }

    bool Finish() override {
        try {
            WriteEnd();
        } catch (const std::bad_alloc&) {
            m_bFailed = true;
        }
        // True only when every byte was written and no draw or allocation failed.
        return m_writer.Ok() && !m_bFailed;
    }

    // Draws the bitmap dot for dot; a failure fails the document.
    bool Draw(const Bitmap& bitmap, int turns, const PageRect& dest) {
        try {
            // Once the document has failed, later pictures are not drawn at all: the || stops
            // before DrawPicture.
            m_bFailed = m_bFailed || !DrawPicture(bitmap, turns, dest);
        } catch (const std::bad_alloc&) {
            m_bFailed = true;
        }
        return !m_bFailed;
    }
    void Fail() { m_bFailed = true; }

private:
    void WritePage() {
        // The content opens with a flip of the y axis about the page height (288 points gives "1 0
        // 0 -1 0 288 cm"), so the drawing operators below use points with y running down from the
        // top.
        const std::string content = "1 0 0 -1 0 " + PdfNumber(m_dHeight) + " cm\n" + m_content;
        // The three numbers are taken before any is written; the content stream is written first.
        const int contentObject = m_writer.Reserve();
        const int resources = m_writer.Reserve();
        const int page = m_writer.Reserve();
        m_writer.StreamObject(contentObject, "", reinterpret_cast<const uint8_t*>(content.data()), content.size());
        std::string pictures;
        // Each picture is named /x followed by its object number, the name the content uses with
        // Do.
        for (int picture : m_pictures)
            pictures += " /x" + std::to_string(picture) + " " + std::to_string(picture) + " 0 R";
        m_writer.BeginObject(resources);
        // /a0 is the full-opacity graphics state the content selects before painting.
        m_writer.Put("<< /ExtGState << /a0 << /CA 1 /ca 1 >> >> /XObject <<" + pictures + " >> >>\n");
        m_writer.EndObject();
        m_writer.BeginObject(page);
        m_writer.Put("<< /Type /Page /Parent " + std::to_string(m_nPages) + " 0 R /MediaBox [ 0 0 " +
                     PdfNumber(m_dWidth) + " " + PdfNumber(m_dHeight) + " ] /Contents " +
                     std::to_string(contentObject) +
                     " 0 R /Group << /Type /Group /S /Transparency /I true /CS /DeviceRGB >> /Resources " +
                     std::to_string(resources) + " 0 R >>\n");
        m_writer.EndObject();
        // The page is listed for the page tree, and the content and picture lists are cleared so
        // the next page starts empty.
        m_pageObjects.push_back(page);
        m_content.clear();
        m_pictures.clear();
    }

    void WriteEnd() {
        std::string kids;
        for (int page : m_pageObjects)
            kids += " " + std::to_string(page) + " 0 R";
        m_writer.BeginObject(m_nPages);
        // The count is the number of ShowPage calls; drawing done after the last ShowPage is in no
        // page.
        m_writer.Put("<< /Type /Pages /Kids [" + kids + " ] /Count " + std::to_string(m_pageObjects.size()) + " >>\n");
        m_writer.EndObject();
        const int catalogue = m_writer.Reserve();
        m_writer.BeginObject(catalogue);
        m_writer.Put("<< /Type /Catalog /Pages " + std::to_string(m_nPages) + " 0 R >>\n");
        m_writer.EndObject();
        // The catalogue, reserved last, is the trailer's root.
        m_writer.End(catalogue);
    }

    bool DrawPicture(const Bitmap& bitmap, int turns, const PageRect& dest);
    // The picture's pixels, unturned, as an image of its form; false when
    // memory runs out.
    bool WritePicture(const Bitmap& bitmap, int object);
    // Deflates the rows in the form; fits false (and nothing deflated) when
    // a pixel does not fit a grey form, blackAndWhite whether every grey was
    // black or white.
    bool DeflateRows(const Bitmap& bitmap, PictureForm form, bool& fits, bool& blackAndWhite);

    // Byte writer shared by every page and picture of the document.
    PdfWriter m_writer;
    DotPdfPage m_page;
    // Whole page size in points.
    double m_dWidth, m_dHeight;  // points
    double m_dUnitX, m_dUnitY;   // points a device pixel
    // Object number of the page tree, reserved at construction.
    int m_nPages = 0;
    std::vector<int> m_pageObjects;
    // Drawing operators of the current page.
    std::string m_content;
    // Object numbers of the current page's pictures, for its resources.
    std::vector<int> m_pictures;
    RowDeflate m_deflater;  // kept for the document's next picture
    // One row of a picture in its form, reused from picture to picture.
    std::vector<uint8_t> m_row;
    bool m_bFailed = false;
};

bool DotPageTurnsFit(const Bitmap& bitmap, int turns, const PageRect& dest) {
    const bool sideways = turns % 2 == 1;
    // dest must match the turned picture exactly: a 100 by 50 picture turned once needs dest 50
    // wide and 100 high, at whole-number x and y below 1e9 in size.
    return (sideways ? dest.height : dest.width) == bitmap.Width() &&
           (sideways ? dest.width : dest.height) == bitmap.Height() && dest.x == std::floor(dest.x) &&
           dest.y == std::floor(dest.y) && std::abs(dest.x) < 1e9 && std::abs(dest.y) < 1e9;
}

bool DotPdfPage::DrawBitmap(const Bitmap& bitmap, int quarterTurns, const PageRect& dest) {
    // Turns are brought into 0..3: -1 becomes 3 and 5 becomes 1.
    const int turns = ((quarterTurns % 4) + 4) % 4;
    // Only a page printed dot for dot is written here.
    if (!DotPageTurnsFit(bitmap, turns, dest)) {
        // A dest that does not fit fails the whole document, not just this draw.
        m_document.Fail();
        return false;
    }
    return m_document.Draw(bitmap, turns, dest);
}

bool DotPdfDocument::DeflateRows(const Bitmap& bitmap, PictureForm form, bool& fits, bool& blackAndWhite) {
    const int width = bitmap.Width(), height = bitmap.Height();
    // Bytes a row: one bit a pixel rounded up for Mono (width 10 gives 2), one byte for Grey,
    // three for Colour.
    const size_t rowBytes = form == PictureForm::Mono   ? (static_cast<size_t>(width) + 7) / 8
                            : form == PictureForm::Grey ? static_cast<size_t>(width)
                                                        : static_cast<size_t>(width) * 3;
    m_row.resize(rowBytes);
    // The same deflater is restarted for each pass with this row length.
    m_deflater.Begin(rowBytes);
    // One-bit pages go the stencil way in DrawPicture, so only 24-bit and 32-bit pixels arrive
    // here.
    const int step = bitmap.Format() == PixelFormat::Format32bppArgb ? 4 : 3;
    fits = blackAndWhite = true;
    uint8_t rgb[3];
    for (int y = 0; y < height; ++y) {
        const uint8_t* p = bitmap.Row(y);
        uint8_t* out = m_row.data();
        // Fast path for 32-bit pixels in the grey pass only.
        if (form == PictureForm::Grey && step == 4) {
            // Opaque grey pixels, a drawn label's, are their blue byte: a row
            // of them at once.
            uint32_t notGrey = 0, notBlackOrWhite = 0;
            for (int x = 0; x < width; ++x) {
                uint32_t pixel;
                std::memcpy(&pixel, p + 4 * x, 4);
                const uint32_t blue = pixel & 0xFF;
                // notGrey stays 0 only while every pixel's word equals the opaque grey built from
                // its own blue byte, that is alpha 255 and red, green and blue all equal.
                notGrey |= pixel ^ (0xFF000000u | blue * 0x010101u);
                // (blue + 1) & 0xFE is 0 only for 0 and 255: 0 gives 1 & 0xFE = 0, 255 gives 256 &
                // 0xFE = 0, but 128 gives 129 & 0xFE = 128.
                notBlackOrWhite |= (blue + 1) & 0xFE;
                out[x] = static_cast<uint8_t>(blue);
            }
            // Otherwise the row falls through to the general loop; p was never advanced, so it
            // reads the row from its start and overwrites out.
            if (notGrey == 0) {
                blackAndWhite = blackAndWhite && notBlackOrWhite == 0;
                m_deflater.AddRow(out);
                continue;
            }
        }
        // A Mono row starts all clear, since bits are only set for white.
        if (form == PictureForm::Mono)
            std::memset(out, 0, rowBytes);
        for (int x = 0; x < width; ++x, p += step) {
            OpaqueRgb(p, bitmap.Format(), rgb);
            if (form == PictureForm::Colour) {
                std::memcpy(out + 3 * static_cast<size_t>(x), rgb, 3);
                continue;
            }
            // A pixel that is not grey ends the pass at once with fits false and the deflater
            // unfinished; the caller starts a colour pass, whose Begin restarts it.
            if (rgb[0] != rgb[1] || rgb[0] != rgb[2]) {
                fits = false;
                return true;
            }
            blackAndWhite = blackAndWhite && (rgb[0] == 0 || rgb[0] == 255);
            // In one-bit form a set bit is white: pixel x = 10 sets bit 0x80 >> 2 = 0x20 of byte
            // 1.
            if (form == PictureForm::Grey)
                out[x] = rgb[0];
            else if (rgb[0] == 255)
                out[x / 8] = static_cast<uint8_t>(out[x / 8] | (0x80 >> (x % 8)));
        }
        m_deflater.AddRow(m_row.data());
    }
    m_deflater.Finish();
    return true;
}

bool DotPdfDocument::WritePicture(const Bitmap& bitmap, int object) {
    // Grey first, as a drawn label mostly is; once a colour shows, the rows
    // start again in colour; all black and white, again at one bit.
    PictureForm form = PictureForm::Grey;
    bool fits = false, blackAndWhite = false;
    if (!DeflateRows(bitmap, form, fits, blackAndWhite))
        return false;
    if (!fits || blackAndWhite) {
        form = fits ? PictureForm::Mono : PictureForm::Colour;
        // The one-bit pass checks greyness as the grey pass did and a colour pass never clears
        // fits, so fits can only be false here on a memory failure path.
        if (!DeflateRows(bitmap, form, fits, blackAndWhite) || !fits)
            return false;
    }
    const char* colour = form == PictureForm::Colour ? " /ColorSpace /DeviceRGB /Interpolate true /BitsPerComponent 8"
                         : form == PictureForm::Grey ? " /ColorSpace /DeviceGray /Interpolate true /BitsPerComponent 8"
                                                     : " /ColorSpace /DeviceGray /Interpolate true /BitsPerComponent 1";
    // Width and height are the unturned picture's; the turn is made by the matrix in the page
    // content.
    m_writer.StreamObject(object,
                          " /Filter /FlateDecode /Type /XObject /Subtype /Image /Width " +
                              std::to_string(bitmap.Width()) + " /Height " + std::to_string(bitmap.Height()) + colour,
                          m_deflater.Data(), m_deflater.Size());
    return true;
}

bool DotPdfDocument::DrawPicture(const Bitmap& bitmap, int turns, const PageRect& dest) {
    if (!m_writer.Ok())
        return false;
    const int width = bitmap.Width(), height = bitmap.Height();
    const bool sideways = turns % 2 == 1;
    const double across = sideways ? height : width, down = sideways ? width : height;
    // Where the picture lies on the page in points, y down, and the box cairo
    // makes of it in its fixed point; a box over the whole page (its size in
    // whole points) is painted without a clip.
    const double left = m_dUnitX * dest.x, top = m_dUnitY * dest.y;
    const double right = m_dUnitX * (dest.x + across), bottom = m_dUnitY * (dest.y + down);
    // Each edge is rounded to 1/256 point: 3.546798 * 256 = 907.98 rounds to 908, or 3.546875,
    // written as 3.547.
    const double fixedLeft = std::nearbyint(left * 256), fixedTop = std::nearbyint(top * 256);
    const double fixedRight = std::nearbyint(right * 256), fixedBottom = std::nearbyint(bottom * 256);
    // The page rounded up to whole points; a box reaching from 0,0 to at least that is treated as
    // the whole page.
    const double pageRight = std::ceil(m_dWidth), pageBottom = std::ceil(m_dHeight);
    const bool wholePage =
        fixedLeft <= 0 && fixedTop <= 0 && fixedRight >= pageRight * 256 && fixedBottom >= pageBottom * 256;
    const std::string box = PdfCoordinate(fixedLeft / 256) + " " + PdfCoordinate(fixedTop / 256) + " " +
                            PdfCoordinate((fixedRight - fixedLeft) / 256) + " " +
                            PdfCoordinate((fixedBottom - fixedTop) / 256);
    // The picture's object number is taken before either form is written.
    const int object = m_writer.Reserve();
    try {
        if (bitmap.Format() == PixelFormat::Format1bppIndexed) {
            // A one-bit page is a stencil of its black dots, turned already,
            // on white, in Group 4 coding.
            cairo_surface_t* mask = TurnedBlackMask(bitmap, turns);
            if (!mask)
                return false;
            std::vector<uint8_t> coded;
            const int maskWidth = cairo_image_surface_get_width(mask),
                      maskHeight = cairo_image_surface_get_height(mask);
            const bool encoded = EncodeFaxGroup4(cairo_image_surface_get_data(mask),
                                                 static_cast<size_t>(cairo_image_surface_get_stride(mask)), maskWidth,
                                                 maskHeight, false, coded);
            // The mask goes once coded; StreamObject copies the coded bytes into the output.
            cairo_surface_destroy(mask);
            if (!encoded)
                return false;
            // The text after /Columns carries both the column count and /Rows.
            const std::string size = std::to_string(maskWidth) + " /Rows " + std::to_string(maskHeight);
            // An image mask paints its marked dots in the current fill colour, black here.
            m_writer.StreamObject(object,
                                  " /Type /XObject /Subtype /Image /ImageMask true /Width " +
                                      std::to_string(maskWidth) + " /Height " + std::to_string(maskHeight) +
                                      " /Interpolate true /BitsPerComponent 1 /Decode [1 0] /Filter /CCITTFaxDecode"
                                      " /DecodeParms << /Columns " +
                                      size + " /K -1 /BlackIs1 true >>",
                                  coded.data(), coded.size());
            // The white beneath is the whole page or just the picture's box, so the unmarked dots
            // show white.
            const std::string white =
                wholePage ? "0 0 " + PdfCoordinate(pageRight) + " " + PdfCoordinate(pageBottom) : box;
            // The unit square maps to across by -down points placed at the box's lower-left
            // corner, because the page's y axis is flipped: 812 dots across at 203 dpi spans 288
            // points.
            m_content += "q\n1 1 1 rg /a0 gs\n" + white + " re f\n0 0 0 rg q\n" + PdfNumber(m_dUnitX * across) +
                         " 0 0 " + PdfNumber(-m_dUnitY * down) + " " + PdfNumber(left) + " " + PdfNumber(bottom) +
                         " cm\n/x" + std::to_string(object) + " Do\nQ\nQ\n";
        } else {
            if (!WritePicture(bitmap, object))
                return false;
            // The picture's unit square onto the page, turned clockwise about
            // the middle of dest.
            const double cx = dest.x + across / 2, cy = dest.y + down / 2;
            // Turns a vector clockwise on a y-down page by whole quarters: in case 1 the vector
            // (1, 0) pointing right becomes (0, 1) pointing down.
            auto turn = [turns](double x, double y, double& tx, double& ty) {
                switch (turns) {
                case 1:
                    tx = -y;
                    ty = x;
                    break;
                case 2:
                    tx = -x;
                    ty = -y;
                    break;
                case 3:
                    tx = y;
                    ty = -x;
                    break;
                default:
                    tx = x;
                    ty = y;
                    break;
                }
            };
            double ax, ay, cx2, cy2, ex, ey;
            // The image's x axis spans width dots, its y axis, pointing up, spans -height dots,
            // and its origin, the unturned lower-left corner, lies at (-width/2, height/2) from
            // the centre. With no turn the matrix is width 0 0 -height at (left, bottom) in dots,
            // the same as the stencil form.
            turn(width, 0, ax, ay);
            turn(0, -height, cx2, cy2);
            turn(-width / 2.0, height / 2.0, ex, ey);
            const std::string matrix = PdfNumber(m_dUnitX * ax) + " " + PdfNumber(m_dUnitY * ay) + " " +
                                       PdfNumber(m_dUnitX * cx2) + " " + PdfNumber(m_dUnitY * cy2) + " " +
                                       PdfNumber(m_dUnitX * (cx + ex)) + " " + PdfNumber(m_dUnitY * (cy + ey));
            // The picture is clipped to its box unless it covers the whole page.
            m_content += "q\nq\n" + (wholePage ? std::string() : box + " re W n\n") + matrix + " cm\n/a0 gs /x" +
                         std::to_string(object) + " Do\nQ\nQ\n";
        }
    } catch (const std::bad_alloc&) {
        // Running out of memory fails this picture; the document records it through Draw.
        return false;
    }
    // Only a picture written in full is listed in the page's resources.
    m_pictures.push_back(object);
    return m_writer.Ok();
}

// cairo's PDF surface, for scaled pages.
class CairoPdfDocument : public PdfDocument {
public:
    CairoPdfDocument(cairo_surface_t* surface, int width, int height, int resolutionX, int resolutionY)
        : m_pSurface(surface), m_page(surface, width, height, resolutionX, resolutionY) {}
    // The document owns the surface; the page target only borrows it.
    ~CairoPdfDocument() override { cairo_surface_destroy(m_pSurface); }

    PageTarget& Page() override { return m_page; }
    void ShowPage() override { cairo_surface_show_page(m_pSurface); }
    bool Finish() override {
        cairo_surface_finish(m_pSurface);
        return cairo_surface_status(m_pSurface) == CAIRO_STATUS_SUCCESS;
    }

private:
    cairo_surface_t* m_pSurface;
    CairoPageTarget m_page;
};

}  // namespace

std::unique_ptr<PdfDocument> CreatePdfDocument(cairo_write_func_t write, void* closure, int printableWidth,
                                               int printableHeight, int resolutionX, int resolutionY, bool scaled) {
    // Zero or negative sizes and resolutions are turned away before any division by them.
    if (printableWidth < 1 || printableHeight < 1 || resolutionX < 1 || resolutionY < 1)
        return nullptr;
    try {
        // An unscaled document accepts only dot-for-dot draws; every other draw fails it.
        if (!scaled)
            return std::make_unique<DotPdfDocument>(write, closure, printableWidth, printableHeight, resolutionX,
                                                    resolutionY);
        cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(
            write, closure, printableWidth * 72.0 / resolutionX, printableHeight * 72.0 / resolutionY);
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
            // The surface in its error state is released before returning null.
            cairo_surface_destroy(surface);
            return nullptr;
        }
        return std::make_unique<CairoPdfDocument>(surface, printableWidth, printableHeight, resolutionX, resolutionY);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace vantik
