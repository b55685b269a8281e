#include "graphics/BuiltinFont.h"

#include <vector>

#include "graphics/UTF8ToUnicode.h"

namespace {

struct BuiltinGlyphEntry {
    uint16_t advance;
    uint16_t firstOp;
    uint16_t opCount;
    uint16_t firstCoord;
};

#include "graphics/BuiltinFontGlyphs.inc"

constexpr uint32_t kFirstCode = 32;
constexpr uint32_t kLastCode = 127;
constexpr double kUnit = 1.0 / 64.0;

bool Decode(const char* text, int64_t byteCount, std::vector<uint32_t>& codes) {
    if (text == nullptr || text[0] == '\0')
        return false;
    return UTF8ToUnicode(text, byteCount, codes) != 0;
}

// Appends the glyphs side by side to line, each scaled by s; returns the
// pen position after the last one.
double LayOutLine(const std::vector<uint32_t>& codes, double s, PathLib::PathData& line) {
    PathLib::PathData glyph;
    double penX = 0;
    for (uint32_t code : codes) {
        double advance = 0;
        if (!GetBuiltinGlyph(code, advance, glyph))
            continue;
        if (s != 1.0)
            glyph.Scale(s, s);
        glyph.Translate(penX, 0);
        line.Append(glyph);
        penX += s * advance;
    }
    return penX;
}

}  // namespace

bool GetBuiltinGlyph(uint32_t codePoint, double& advance, PathLib::PathData& path) {
    path.Clear();
    if (codePoint < kFirstCode || codePoint > kLastCode) {
        advance = 0;
        return false;
    }
    const BuiltinGlyphEntry& glyph = kBuiltinGlyphs[codePoint - kFirstCode];
    advance = glyph.advance;
    const int32_t* c = kBuiltinCoords + glyph.firstCoord;
    for (int i = 0; i < glyph.opCount; ++i) {
        switch (kBuiltinOps[glyph.firstOp + i]) {
        case 'M':
            path.Close();
            path.MoveTo(c[0] * kUnit, c[1] * kUnit);
            c += 2;
            break;
        case 'L':
            path.LineTo(c[0] * kUnit, c[1] * kUnit);
            c += 2;
            break;
        default:
            path.ConicTo(c[0] * kUnit, c[1] * kUnit, c[2] * kUnit, c[3] * kUnit);
            c += 4;
            break;
        }
    }
    return true;
}

bool DrawBuiltinText(const char* text, PathLib::PathData& path, double y, double height, double x) {
    std::vector<uint32_t> codes;
    if (!Decode(text, 0, codes))
        return false;
    // Lay out into a scratch path so the whole-text transform never touches
    // what the caller's path held before.
    PathLib::PathData line;
    LayOutLine(codes, 1.0, line);
    if (!line.Empty()) {
        if (height != kBuiltinTextHeight)
            line.Scale(height / kBuiltinTextHeight, height / kBuiltinTextHeight);
        line.Translate(x, y);
        path.Append(line);
    }
    return true;
}

bool DrawBuiltinTextInBox(const BuiltinTextBox& box, const char* text, int byteCount, PathLib::PathData& path,
                          double height) {
    std::vector<uint32_t> codes;
    if (!Decode(text, byteCount > 0 ? byteCount : 0, codes))
        return false;
    const double s = height / kBuiltinTextHeight;
    const RectD& rc = box.m_rcBox;
    double dy = 0;
    if (box.m_nAlignVer == 1)
        dy = (rc.height - height) / 2;
    else if (box.m_nAlignVer == 2)
        dy = rc.height - height;

    if (box.m_nAlignHor != 3) {
        PathLib::PathData line;
        const double penX = LayOutLine(codes, s, line);
        double x0 = rc.x;
        if (box.m_nAlignHor == 1)
            x0 = rc.x + (rc.width - penX) / 2;
        else if (box.m_nAlignHor == 2)
            x0 = rc.x + rc.width - penX;
        const double y0 = rc.y + dy;
        if (x0 != 0 || y0 != 0)
            line.Translate(x0, y0);
        path.Append(line);
        return true;
    }

    // Spread: the first glyph starts at the box's left edge, the last one ends at
    // its right edge, equal gaps between.
    struct Placed {
        PathLib::PathData path;
        double advance;
    };
    std::vector<Placed> placed;
    double total = 0;
    for (uint32_t code : codes) {
        Placed p;
        if (!GetBuiltinGlyph(code, p.advance, p.path))
            continue;
        p.path.Scale(s, s);
        p.advance *= s;
        total += p.advance;
        placed.push_back(std::move(p));
    }
    if (placed.size() == 1) {
        const double x0 = rc.x + (rc.width - placed[0].advance) / 2;
        const double y0 = rc.y + dy;
        if (x0 != 0 || y0 != 0)
            placed[0].path.Translate(x0, y0);
        path.Append(placed[0].path);
    } else if (placed.size() >= 2) {
        const double gap = (rc.width - total) / static_cast<double>(placed.size() - 1);
        double penX = rc.x;
        for (Placed& p : placed) {
            p.path.Translate(penX, rc.y + dy);
            path.Append(p.path);
            penX += p.advance + gap;
        }
    }
    return true;
}
