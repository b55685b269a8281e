// Extent of a drawn barcode symbol, shared by the linear and the matrix drawings.
#pragma once

struct BarcodeSize {
    double width = 0;
    double height = 0;
};
