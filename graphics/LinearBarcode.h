// Linear barcodes as vector geometry: one rectangle per bar, plus the
// human-readable line in the built-in barcode text font. All lengths are in
// printer dots, y grows downwards, the symbol's top-left corner (text
// included) is at (0, 0).
#pragma once

#include "graphics/BarcodeSize.h"
#include "graphics/PathData.h"

#include <cstddef>
#include <string>

// Longest data text any linear symbology takes, in bytes. Real symbols stay
// far below it; a longer text (say a whole record pasted into the field)
// would only make a path of millions of bars, so it is refused.
inline constexpr size_t kMaxLinearTextBytes = 4096;

// Draws the symbology named typeName (one of the 18 linear type names,
// compared exactly). fontSize, when not null and within 7..20, sets the text
// height in modules (else 9); textStyle 0 left, 1 centre, 2 right, 3 spread,
// other values leave the line's room empty. Returns false, leaving path and
// size as they were, for an unknown name, a text the symbology rejects or a
// text longer than kMaxLinearTextBytes.
bool DrawLinearBarcode(PathLib::PathData& path, BarcodeSize& size, const int* fontSize,
                       const char* typeName, const char* text, int moduleWidth, int barHeight,
                       int textStyle, bool showText, bool textAbove, float wideRatio);

// One drawing function per symbology.
bool DrawCodabar(PathLib::PathData& path, BarcodeSize& size, const int* fontSize, const char* text,
                 int moduleWidth, int barHeight, int textStyle, bool showText, bool textAbove,
                 float wideRatio);
bool DrawCode11(PathLib::PathData& path, BarcodeSize& size, const int* fontSize, const char* text,
                int moduleWidth, int barHeight, int textStyle, bool showText, bool textAbove);
bool DrawCode39(PathLib::PathData& path, BarcodeSize& size, const int* fontSize, const char* text,
                int moduleWidth, int barHeight, int textStyle, bool showText, bool textAbove,
                float wideRatio);
bool DrawCode39Ext(PathLib::PathData& path, BarcodeSize& size, const int* fontSize, const char* text,
                   int moduleWidth, int barHeight, int textStyle, bool showText, bool textAbove,
                   float wideRatio);
bool DrawCode93(PathLib::PathData& path, BarcodeSize& size, const int* fontSize, const char* text,
                int moduleWidth, int barHeight, int textStyle, bool showText, bool textAbove);
bool DrawCode93Ext(PathLib::PathData& path, BarcodeSize& size, const int* fontSize, const char* text,
                   int moduleWidth, int barHeight, int textStyle, bool showText, bool textAbove);
bool DrawCode128(PathLib::PathData& path, BarcodeSize& size, const int* fontSize, const char* text,
                 int moduleWidth, int barHeight, int textStyle, bool showText, bool textAbove);
bool DrawCode128A(PathLib::PathData& path, BarcodeSize& size, const int* fontSize, const char* text,
                  int moduleWidth, int barHeight, int textStyle, bool showText, bool textAbove);
bool DrawCode128B(PathLib::PathData& path, BarcodeSize& size, const int* fontSize, const char* text,
                  int moduleWidth, int barHeight, int textStyle, bool showText, bool textAbove);
bool DrawCode128C(PathLib::PathData& path, BarcodeSize& size, const int* fontSize, const char* text,
                  int moduleWidth, int barHeight, int textStyle, bool showText, bool textAbove);
bool DrawEan8(PathLib::PathData& path, BarcodeSize& size, const char* text, int moduleWidth,
              int barHeight, bool showText);
bool DrawEan13(PathLib::PathData& path, BarcodeSize& size, const char* text, int moduleWidth,
               int barHeight, bool showText);
bool DrawInterleaved2of5(PathLib::PathData& path, BarcodeSize& size, const int* fontSize,
                         const char* text, int moduleWidth, int barHeight, int textStyle,
                         bool showText, bool textAbove, float wideRatio);
bool DrawStandard2of5(PathLib::PathData& path, BarcodeSize& size, const int* fontSize,
                      const char* text, int moduleWidth, int barHeight, int textStyle,
                      bool showText, bool textAbove, float wideRatio);
bool DrawMsiPlessey(PathLib::PathData& path, BarcodeSize& size, const int* fontSize,
                    const char* text, int moduleWidth, int barHeight, int textStyle,
                    bool showText, bool textAbove);
bool DrawUpcA(PathLib::PathData& path, BarcodeSize& size, const char* text, int moduleWidth,
              int barHeight, bool showText);
bool DrawUpcE(PathLib::PathData& path, BarcodeSize& size, const char* text, int moduleWidth,
              int barHeight, bool showText);
bool DrawPostNet(PathLib::PathData& path, BarcodeSize& size, const char* text, int moduleWidth);

// The wide element in dots of a layout of narrow and wide elements whose
// narrow element is moduleWidth dots: the product with the ratio in single
// precision, rounded to whole dots.
double WideElementWidth(int moduleWidth, float wideRatio);

// Layouts of the pattern conventions: module pattern, element pattern, the
// four EAN/UPC symbols and Postnet. Each clears the path and returns true.
bool DrawModuleBars(PathLib::PathData& path, BarcodeSize& size, const int* fontSize,
                    const std::string& lineText, const std::string& pattern, int moduleWidth,
                    int barHeight, int textStyle, bool showText, bool textAbove);
bool DrawWideNarrowBars(PathLib::PathData& path, BarcodeSize& size, const int* fontSize,
                        const std::string& lineText, const std::string& pattern, int moduleWidth,
                        int barHeight, int textStyle, bool showText, bool textAbove,
                        float wideRatio);
bool DrawEan8Bars(PathLib::PathData& path, BarcodeSize& size, const std::string& lineText,
                  const std::string& pattern, int moduleWidth, int barHeight, bool showText);
bool DrawEan13Bars(PathLib::PathData& path, BarcodeSize& size, const std::string& lineText,
                   const std::string& pattern, int moduleWidth, int barHeight, bool showText);
bool DrawUpcABars(PathLib::PathData& path, BarcodeSize& size, const std::string& lineText,
                  const std::string& pattern, int moduleWidth, int barHeight, bool showText);
bool DrawUpcEBars(PathLib::PathData& path, BarcodeSize& size, const std::string& lineText,
                  const std::string& pattern, int moduleWidth, int barHeight, bool showText);
bool DrawPostNetBars(PathLib::PathData& path, BarcodeSize& size, const std::string& pattern,
                     int moduleWidth);
