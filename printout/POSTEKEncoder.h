// POSTEK encoder: one command per line, sizes and positions in dots mapped
// onto the rotated page, a form opened with N and printed with W. Solid lines
// across or down the page, plain boxes, single-line texts in the printer's
// font 6 and the barcodes the printer draws the same as the element go out as
// native commands; everything else as GW rows (bit 0 is a black dot). Shapes, pictures,
// tables and the graphic fallbacks are the TSPL encoder's, drawn through
// this language's commands.
#pragma once

#include "printout/TSPLEncoder.h"

namespace vantik {

class POSTEKEncoder : public TSPLEncoder {
public:
    // The count that "W" takes is not documented where we could read it: the
    // 10,000 that every language took before.
    static constexpr int kMaxCopies = 10000;

    POSTEKEncoder(KPaper* paper, int copies) : TSPLEncoder(paper, copies) {}

    void Begin() override;
    void End() override;

    void EscapeText(const char* text, size_t length) override;
    bool WriteNativeText(const KLabel& label) override;
    bool WriteNativeBarcode(const KBarcode& barcode) override;
    bool WriteNativeBarcode2D(const KBarcode2D& barcode) override;

protected:
    void WriteBar(const RECT& dots) override;
    void WriteFrame(const RECT& outer, int thickness) override;
    std::string GraphicHead(int x, int y, const SIZE& size) const override;
    bool StringCarries(const std::vector<char>& ansi) const override;

private:
    // The rotation field of the text and barcode commands: quarter turns
    // clockwise, 0 to 3.
    int Turns(int orient) const;
};

}  // namespace vantik
