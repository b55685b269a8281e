// PPLB encoder: line commands in printer dots. Solid lines and plain boxes
// are native commands; everything else that prints goes out as a PCX image,
// downloaded under the name IMG1, IMG2, ... and then placed. Positions come
// from the elements' dots fields, so the cells of a sheet land in place, and
// are mapped onto a rotated page; everything is cut to its label.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Bitmap.h"
#include "printout/BaseEncoder.h"

namespace vantik {

class PPLBEncoder : public BaseEncoder {
public:
    // "P" prints 1 to 65,535 label sets.
    static constexpr int kMaxCopies = 65535;

    PPLBEncoder(KPaper* paper, int copies) : BaseEncoder(paper, copies) {}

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
    std::vector<std::vector<uint8_t>*> ElementStreams() override {
        return {&m_vecSetup, &m_vecGraphics, &m_vecBody};
    }
    int GraphicCount() const override { return m_nImageCount; }
    void SetGraphicCount(int count) override { m_nImageCount = count; }

    // (x, y) is the image's top-left corner.
    void WriteImage(int x, int y, const std::vector<uint8_t>& pcx);
    void WriteBox(int left, int top, int thickness, int right, int bottom);
    void WritePrintCount(int copies);

    int m_nImageCount = 0;
    int m_nPageWidth = 0;
    int m_nPageHeight = 0;
    std::vector<uint8_t> m_vecSetup;
    std::vector<uint8_t> m_vecGraphics;
    std::vector<uint8_t> m_vecBody;

protected:
    void WriteBar(const RECT& dots) override;
    void WriteFrame(const RECT& outer, int thickness) override;
    void WriteLinePicture(const LinePicture& picture, int t, int style) override;

private:
    // The angle an element's graphic turns by: its orient and the page's, 0..359.
    int Angle(int orient) const;
    // A graphic whose corner lies at corner of the rotated page; shift is the
    // turned graphic's offset from that corner.
    void PlaceGraphic(const POINT& corner, const POINT& shift, const std::vector<uint8_t>& pcx);
    // A graphic drawn for the element, placed at its mapped corner.
    void PlaceElementGraphic(const KElement& element, const POINT& shift, const std::vector<uint8_t>& pcx);
    // A box, ellipse, diamond or path element as the page draws it
    // (PcxGraphicOfElement).
    void WriteElementGraphic(const KElement& element);
    // An element's bitmap at the top-left corner of its bounds.
    void WriteBitmap(const KElement& element, BitmapPtr bitmap, int orient, POINT origin = {});
};

}  // namespace vantik
