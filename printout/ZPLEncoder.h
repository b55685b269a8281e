// ZPL II encoder, the default printer language. Positions are printer dots
// mapped onto the rotated page. Lines, plain boxes and ellipses, linear and
// two-dimensional barcodes go out as native commands where ZPL prints what
// the element shows; everything else is downloaded as a graphic and recalled
// at once. A download is a control command, which the printer runs as it
// arrives, so each graphic of a format has a name of its own ("G1.GRF",
// "G2.GRF", ...): a later one must not replace what an earlier recall shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Bitmap.h"
#include "printout/BaseEncoder.h"

namespace vantik {

class ZPLEncoder : public BaseEncoder {
public:
    // ^PQ's total quantity takes 1 to 99,999,999.
    static constexpr int kMaxCopies = 99999999;

    ZPLEncoder(KPaper* paper, int copies) : BaseEncoder(paper, copies) {}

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
    int GraphicCount() const override { return m_nGraphics; }
    void SetGraphicCount(int count) override { m_nGraphics = count; }

    void WriteLine(int x1, int y1, int x2, int y2, int thickness, int style);

    std::vector<uint8_t> m_vecOutput;

protected:
    void WriteBar(const RECT& dots) override;
    void WriteFrame(const RECT& outer, int thickness) override;
    void WriteLinePicture(const LinePicture& picture, int t, int style) override;

private:
    void Append(const std::string& text);
    // The name under which the next graphic of the format is downloaded.
    std::string NextGraphicName() const;
    // Appends a graphic downloaded under name and its recall at corner of the
    // unrotated page, moved by the rotated graphic's shift.
    void PlaceGraphic(const std::string& graphic, const std::string& name, POINT corner, const POINT& shift);
    // The native command of a barcode whose symbol the printer draws as the
    // element does and where it lies; false, with nothing written, otherwise.
    bool WriteNativeBarcode(const KBarcode& barcode, int angle);
    bool WriteNativeBarcode2D(const KBarcode2D& barcode);
    // An element's bitmap as a graphic at the top-left of its bounds.
    void WriteBitmapGraphic(const KElement& element, std::unique_ptr<platform::Bitmap> bitmap, int angle,
                            POINT origin = {});
    // A box, ellipse, diamond or path element as the page draws it
    // (ZplGraphicOfElement).
    void WriteElementGraphic(const KElement& element);

    int m_nGraphics = 0;  // graphics placed in this format
};

}  // namespace vantik
