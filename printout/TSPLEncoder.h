// TSPL encoder: one command per line, the page size in millimetres and
// positions in dots mapped onto the rotated page. Solid straight lines, plain
// boxes, single-line texts in the printer's 24-dot font and the barcodes the
// printer draws the same as the element go out as native commands;
// everything else as BITMAP rows (bit 0 is a black dot).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "printout/BaseEncoder.h"
#include "printout/PrinterGraphics.h"

namespace vantik {

class TSPLEncoder : public BaseEncoder {
public:
    // "PRINT m" prints 1 to 999,999,999 sets.
    static constexpr int kMaxCopies = 999999999;

    TSPLEncoder(KPaper* paper, int copies);

    void Begin() override;
    void End() override;
    void EncodeLine(const KLine& line) override;
    void EncodeBox(const KBox& box) override;
    void EncodeEllipse(const KEllipse& ellipse) override;
    void EncodeText(const KLabel& label) override;
    void EncodeImage(const KImage& image) override;
    void EncodeTable(const KTable& table) override;
    void EncodeBarcode(const KBarcode& barcode) override;
    void EncodeBarcode2D(const KBarcode2D& barcode) override;
    void EncodeDiamond(const KDiamond& diamond) override;
    void EncodePath(const KPath& path) override;
    void EncodeWordArt(const KElement& element) override;
    void TakeOutput(std::vector<uint8_t>& out) override;
    void WriteComposedPicture(BitmapPtr bitmap, POINT corner) override;
    std::vector<std::vector<uint8_t>*> ElementStreams() override { return {&m_vecOutput}; }

    // Appends UTF-8 text in the ANSI code page with the language's escapes.
    virtual void EscapeText(const char* text, size_t length);
    virtual void WriteLine(int x1, int y1, int x2, int y2, int thickness, int style);
    // False when the element has no native command that prints it as drawn;
    // nothing is written then.
    virtual bool WriteNativeText(const KLabel& label);
    virtual bool WriteNativeBarcode(const KBarcode& barcode);
    virtual bool WriteNativeBarcode2D(const KBarcode2D& barcode);

    int m_nDpi;
    std::vector<uint8_t> m_vecOutput;

protected:
    // printf into a string as long as the values need.
    void Append(const std::string& text);
    // The command head that places a graphic of size (bytes per row, rows)
    // at (x, y) of the printed page; the rows and CR LF follow it.
    virtual std::string GraphicHead(int x, int y, const SIZE& size) const;
    // Whether the escapes of EscapeText carry this control character.
    virtual bool EscapesControl(wchar_t c) const;
    // Whether the printer takes a string of these bytes in the ANSI code
    // page, escaped by EscapeText, as the bytes themselves.
    virtual bool StringCarries(const std::vector<char>& ansi) const;

    // Rows rendered for point corner of the unrotated page, moved by the
    // rotated graphic's shift.
    void PlaceGraphic(const std::vector<uint8_t>& rows, const SIZE& size, POINT corner, const POINT& shift);
    void WriteBitmapGraphic(const KElement& element, BitmapPtr bitmap, int angle, POINT origin = {});
    // A box, ellipse, diamond or path element as the page draws it
    // (RawGraphicOfElement).
    void WriteElementGraphic(const KElement& element);
    void WriteBar(const RECT& dots) override;
    void WriteFrame(const RECT& outer, int thickness) override;
    void WriteLinePicture(const LinePicture& picture, int t, int style) override;

    // Whether a native text converts to the ANSI code page without loss and
    // holds no control character the escapes cannot carry; bytes, when
    // given, receives its length there.
    bool FitsNativeText(const std::string& text, size_t* bytes = nullptr) const;
    // Whether the text element prints natively in the printer's 24-dot
    // font magnified magnification times: a single line without a
    // background at a right angle whose text fits and whose line fits the
    // element's box on its label.
    bool NativeTextFits(const KLabel& label, int magnification) const;
    // Whether the linear symbol of type that the printer draws with these
    // narrow and wide elements, its line below the bars, fits the element.
    bool NativeLinearFits(const KBarcode& barcode, const std::string& type, int narrow, int wide) const;
    // Whether the two-dimensional symbol the printer draws at the element's
    // module fits the element: a QR Code of cells up to maxCell dots at
    // level M, a PDF417 the printer fits into the box, any other symbol as
    // the element draws it.
    bool NativeSymbol2DFits(const KBarcode2D& barcode, int maxCell) const;
    // The data a native barcode command needs to print the symbol the
    // element draws (its check characters included); false when that is not
    // printable ASCII the escapes carry.
    bool NativeBarcodeData(const std::string& type, const std::string& text, std::string& data) const;

    // (orient + page rotation) % 360, the angle graphics are turned by.
    int Angle(int orient) const;
    // The same in 0 .. 359, for the rotation fields of native commands.
    int NativeAngle(int orient) const;
};

}  // namespace vantik
