// CPCL encoder and the dialects of four printer families. Positions are
// printer dots mapped onto the rotated page. Solid lines, plain boxes and a
// set of linear and two-dimensional barcodes go out as native commands;
// everything else, and every text of plain CPCL, is sent as an "EG" graphic.
// The dialects add a native command for single-line texts; one of them also
// ends the form differently.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Bitmap.h"
#include "printout/BaseEncoder.h"
#include "printout/PrinterGraphics.h"

namespace vantik {

class CPCLEncoder : public BaseEncoder {
public:
    // A form prints at most 1,024 labels and is repeated for more (see
    // TakeOutput), up to the largest count of the other languages, ZPL's;
    // the repeated forms count against the page's bytes.
    static constexpr int kMaxCopies = 99999999;

    CPCLEncoder(KPaper* paper, int copies);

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
    int FormRepeats() const override;

    virtual void WriteLine(int x1, int y1, int x2, int y2, int thickness, int style);
    // False when the text has to go out as a graphic; plain CPCL has no text
    // command of its own.
    virtual bool WriteNativeText(const KLabel& label);
    virtual bool WriteNativeBarcode(const KBarcode& barcode);
    virtual bool WriteNativeBarcode2D(const KBarcode2D& barcode);

    int m_nDpi;
    std::vector<uint8_t> m_vecOutput;
    size_t m_nHeaderBytes = 0;  // the form header's bytes at the start of m_vecOutput

protected:
    void Append(const std::string& text);
    void Append(const std::vector<char>& bytes);
    // The element's text in the ANSI code page for a native command; false
    // when the command could not carry it unchanged (a line break would end
    // the command, a character without an ANSI form would print as '?') or
    // a font prints it otherwise (a control byte, a byte of no GBK character).
    static bool NativeText(const std::string& utf8, std::vector<char>& ansi);
    // What every dialect checks before its text command: a single-line text
    // without a background at a right-angle orientation on an unturned page,
    // whose text a native command carries unchanged and whose line, in the
    // dialect's font height dots high magnified magnification times (0 for
    // none), fits the element's box on its label. orient receives the
    // quarter turns counter-clockwise, as the commands count them, p the
    // mapped top-left corner of its bounds.
    bool NativeTextPlacement(const KLabel& label, int height, int magnification, int& orient, POINT& p,
                             std::vector<char>& ansi) const;
    void WriteBar(const RECT& dots) override;
    void WriteFrame(const RECT& outer, int thickness) override;
    void WriteLinePicture(const LinePicture& picture, int t, int style) override;

private:
    // The form's first lines, for a form that prints quantity labels.
    std::string FormHeader(int quantity) const;
    // Appends "EG" with the graphic at corner of the unrotated page, moved by
    // the rotated graphic's shift.
    void PlaceGraphic(const std::string& hex, const SIZE& size, POINT corner, const POINT& shift);
    void WriteBitmapGraphic(const KElement& element, BitmapPtr bitmap, int angle, POINT origin = {});
    // A box, ellipse, diamond or path element as the page draws it
    // (CpclGraphicOfElement).
    void WriteElementGraphic(const KElement& element);
};

class CPCLEncoderHPRT : public CPCLEncoder {
public:
    using CPCLEncoder::CPCLEncoder;
    bool WriteNativeText(const KLabel& label) override;
};

class CPCLEncoderSPRT : public CPCLEncoder {
public:
    using CPCLEncoder::CPCLEncoder;
    bool WriteNativeText(const KLabel& label) override;
};

class CPCLEncoderZICOX : public CPCLEncoder {
public:
    using CPCLEncoder::CPCLEncoder;
    void End() override;
    bool WriteNativeText(const KLabel& label) override;
};

class CPCLEncoderDASCOM : public CPCLEncoder {
public:
    using CPCLEncoder::CPCLEncoder;
    bool WriteNativeText(const KLabel& label) override;
};

}  // namespace vantik
