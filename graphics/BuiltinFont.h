// Small outline font compiled in for the human-readable line of linear barcodes.
//
// Font units: x to the right from the glyph origin, y downwards, baseline at
// y = 1000; a text drawn at height h is scaled by h / 1320 (the full text height
// is 1320 units, its top at y = 0). Glyphs exist for the code points 32 to 127;
// their contours are closed lines and quadratic curves for non-zero filling.
#pragma once

#include <cstdint>

#include "graphics/PathData.h"

// Placement of a boxed text.
struct BuiltinTextBox {
    int m_nAlignHor = 0;  // 0 left, 1 centre, 2 right, 3 spread over the box width
    int m_nAlignVer = 0;  // 0 top, 1 centre, 2 bottom; others act as top
    RectD m_rcBox;
};

// Full text height in font units, and the baseline within it.
inline constexpr double kBuiltinTextHeight = 1320.0;
inline constexpr double kBuiltinBaseline = 1000.0;

// Clears `path`; for a code point 32-127 fills it with the glyph outline in font
// units (empty for 32 and 127), sets the advance and returns true. Otherwise the
// advance is 0 and the result false.
bool GetBuiltinGlyph(uint32_t codePoint, double& advance, PathLib::PathData& path);

// Appends the glyphs of a NUL-terminated UTF-8 text side by side, then scales the
// whole path to `height` and moves it so the text's top-left is at (x, y). Meant
// for an empty path. False (nothing added) for a null or empty text or bad UTF-8.
bool DrawBuiltinText(const char* text, PathLib::PathData& path, double y, double height, double x);

// Appends the text placed inside box.m_rcBox. `byteCount` <= 0 takes the whole
// NUL-terminated text, else at most that many bytes. Same false results as above.
bool DrawBuiltinTextInBox(const BuiltinTextBox& box, const char* text, int byteCount, PathLib::PathData& path,
                          double height);
