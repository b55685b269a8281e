// Two-dimensional barcodes as paths: one filled rectangle per dark module,
// the symbol's top-left module at (0, 0), no quiet zone.
#pragma once

#include "graphics/BarcodeSize.h"
#include "graphics/PathData.h"

// Draws "QR Code", "PDF 417" or "Data Matrix" (names compared byte for byte).
// False, with path and size untouched, for any other name or a text the
// symbology cannot encode. The QR arguments are ignored by the other two.
bool DrawMatrixBarcode(PathLib::PathData& path, BarcodeSize& size, const char* typeName, const char* text,
                       int moduleWidth, int moduleHeight, int qrLevel, int qrVersion, bool qrAutoExtend, int qrMask);

// The size DrawMatrixBarcode gives at these arguments; false where it draws
// nothing (fails, or the symbol has no dark module). A QR Code is measured
// without being encoded.
bool MatrixBarcodeSize(BarcodeSize& size, const char* typeName, const char* text, int moduleWidth, int moduleHeight,
                       int qrLevel, int qrVersion, bool qrAutoExtend, int qrMask);

bool DrawQrCode(PathLib::PathData& path, BarcodeSize& size, const char* text, int moduleWidth, int moduleHeight,
                int level, int version, bool autoExtend, int mask);

bool DrawDataMatrix(PathLib::PathData& path, BarcodeSize& size, const char* text, int moduleWidth,
                    int moduleHeight);
