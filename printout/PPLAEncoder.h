// PPLA encoder: STX and SOH records in metric mode. Positions and sizes are
// 0.1 mm from the elements' design fields, rows counted up from the bottom
// edge of the page. Solid lines, plain boxes, linear barcodes and QR Codes
// are native records; everything else is a PCX image, downloaded as IMG1,
// IMG2, ... and placed by an image record. Graphics are drawn in printer
// dots, one pixel per dot. Positions are mapped onto a rotated page, and
// everything is cut to the label it lies on. What the page draws to the dot
// (a line, a table's grid, a box's outline, a shape's, a path's, a text's, a
// symbol's or a picture's graphic) is placed from its dots, each edge at the
// tenth nearest it: where a tenth is more than a dot, a dot from the page's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "printout/BaseEncoder.h"
#include "printout/PrinterGraphics.h"

namespace vantik {

class PPLAEncoder : public BaseEncoder {
public:
    // The quantity record "Qnnnn" holds four digits.
    static constexpr int kMaxCopies = 9999;

    PPLAEncoder(KPaper* paper, int copies) : BaseEncoder(paper, copies) {}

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
        return {&m_vecSystem, &m_vecFormat, &m_vecRecords};
    }
    const wchar_t* PageRefusal() const override;
    int GraphicCount() const override { return m_nImageCount; }
    void SetGraphicCount(int count) override { m_nImageCount = count; }

    // Records in 0.1 mm at (column, row), the lower-left corner with rows
    // counted from the bottom edge.
    void WriteImageRecord(int column, int row, const std::vector<uint8_t>& pcx);
    void WriteBoxRecord(int column, int row, int width, int height, int thickness);
    // Bar widths in dots.
    void WriteBarcodeRecord(int column, int row, int rotation, char id, int wide, int narrow, int height,
                            const std::string& text);
    // module in dots; the cell size the record gives is that in tenths. The
    // text goes in the automatic format at level M, or with byteMode in the
    // manual one as a byte segment.
    void WriteQrRecord(int column, int row, int rotation, int module, const std::string& text, bool byteMode);

    int m_nImageCount = 0;
    int m_nPageWidth = 0;
    int m_nPageHeight = 0;
    std::vector<uint8_t> m_vecSystem;
    std::vector<uint8_t> m_vecFormat;
    std::vector<uint8_t> m_vecRecords;

protected:
    void WriteBar(const RECT& dots) override;
    void WriteFrame(const RECT& outer, int thickness) override;
    void WriteLinePicture(const LinePicture& picture, int t, int style) override;

private:
    // The QR record's cell size in tenths for a module of dots, where that is
    // the module exactly and has a character; else 0.
    int QrCell(int module) const;
    // Whether a record can anchor its field at (column, row): on the page.
    bool FitsRecord(int64_t column, int64_t row) const;
    // The paper's resolution; 254 dpi, where a dot is 0.1 mm, for none.
    int Dpi() const;
    // Dots and 0.1 mm at the paper's resolution.
    int ToTenths(int64_t dots) const;
    int ToDots(int64_t tenths) const;
    // Where a record h dots high anchors its field, turned by orient, that
    // starts where the page draws the element (NativeOrigin): the field's
    // lower-left corner on the rotated page, as a column and a row counted up
    // from the bottom edge, each in the tenth nearest it.
    POINT RecordAnchor(const KElement& element, int orient, int64_t h) const;
    // What the page draws to the dot, placed to the dot: a point of the
    // unrotated page in dots on the rotated page; the row of a field whose
    // lower edge lies at dot y of the rotated page, counted up from the
    // bottom edge of the printer's page; a graphic of size whose corner lies
    // at corner of the unrotated page, moved by shift on the rotated page.
    POINT DotsOnPage(POINT dots) const;
    int RowOfDots(int64_t y) const;
    void PlaceDots(POINT corner, const SIZE& size, const POINT& shift, const std::vector<uint8_t>& pcx);
    // An element's bitmap turned by orient, its corner at origin from the
    // element's (PcxGraphicOfBitmap), placed from its dots.
    void WriteBitmap(const KElement& element, BitmapPtr bitmap, int orient, POINT origin);
    // A barcode's picture where the page draws the symbol.
    void WriteSymbolBitmap(const KElement& element, BitmapPtr bitmap, int orient);
    // A box, ellipse, diamond or path element as the page draws it
    // (PcxGraphicOfElement), placed from its dots.
    void WriteElementGraphic(const KElement& element);
    // What a barcode record with wide bars of wide dots prints, in dots.
    NativeExtent RecordExtent(const KBarcode& barcode, int wide) const;
    // The angle graphics of an element turn by: its own and the page's.
    int Angle(int orient) const;
};

}  // namespace vantik
