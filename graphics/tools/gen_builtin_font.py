#!/usr/bin/python3
"""Writes graphics/BuiltinFontGlyphs.inc, the glyph table of the built-in barcode text font.

The outlines come from DejaVu Sans (Debian fonts-dejavu-core; licence beside the
table in BuiltinFontGlyphs.LICENSE), fitted to the font's own metrics:
y down with the baseline at 1000, capitals 756.34375 high, x-height 540.046875,
ascenders to 799.3125, descenders to 254.390625 below the baseline, every glyph
stretched horizontally to its fixed advance, coordinates rounded to 1/64.
The hyphen, the digit one and the full stop are fixed outlines kept verbatim;
the colon's lower dot is the full stop.

Needs python3-fonttools.  Run from the repository root:
    /usr/bin/python3 graphics/tools/gen_builtin_font.py [path/to/DejaVuSans.ttf]
"""

import sys

from fontTools.pens.basePen import BasePen
from fontTools.ttLib import TTFont

FONT = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
OUT = "graphics/BuiltinFontGlyphs.inc"

ADVANCES = [
    296, 313, 436, 638, 586, 890, 870, 256, 334, 334, 455, 742,
    241, 433, 241, 427, 586, 586, 586, 586, 586, 586, 586, 586,
    586, 586, 241, 241, 742, 742, 742, 483, 1031, 704, 627, 669,
    762, 550, 531, 744, 773, 294, 396, 635, 513, 977, 813, 815,
    612, 815, 653, 577, 573, 747, 676, 1018, 645, 604, 620, 334,
    416, 334, 742, 448, 295, 553, 639, 501, 640, 567, 347, 640,
    616, 266, 267, 544, 266, 937, 616, 636, 639, 640, 382, 463,
    373, 616, 525, 790, 507, 529, 492, 334, 269, 334, 742, 296,
]
assert len(ADVANCES) == 96

BASELINE = 1000.0
CAP = 756.34375          # capital height
XHEIGHT = 540.046875     # lower-case x-height
ASCENDER = 799.3125      # top of the letter d
BAR_TOP = 825.6875       # top of the vertical bar
DESCENDER = 254.390625   # depth below the baseline

# Fixed outlines, one list of contours each; a contour is its start point
# followed by segments ("L", x, y) or ("Q", cx, cy, x, y) ending on the start.
HYPHEN = [[(363.765625, 737.296875),
           ("L", 76.171875, 737.296875), ("L", 76.171875, 663.578125),
           ("L", 363.765625, 663.578125), ("L", 363.765625, 737.296875)]]
ONE = [[(525.875, 1000.0),
        ("L", 92.28125, 1000.0), ("L", 92.28125, 917.484375), ("L", 261.71875, 917.484375),
        ("L", 261.71875, 343.265625), ("L", 87.890625, 393.546875), ("L", 87.890625, 305.65625),
        ("L", 356.9375, 227.53125), ("L", 356.9375, 917.484375), ("L", 525.875, 917.484375),
        ("L", 525.875, 1000.0)]]
FULL_STOP = [[(58.109375, 949.703125),
              ("Q", 58.109375, 923.34375, 76.171875, 905.28125),
              ("Q", 94.234375, 887.203125, 121.09375, 887.203125),
              ("Q", 148.4375, 887.203125, 166.5, 905.515625),
              ("Q", 184.578125, 923.828125, 184.578125, 949.703125),
              ("Q", 184.578125, 975.09375, 166.5, 993.40625),
              ("Q", 148.4375, 1011.71875, 120.609375, 1011.71875),
              ("Q", 93.75, 1011.71875, 75.921875, 993.40625),
              ("Q", 58.109375, 975.09375, 58.109375, 949.703125)]]
FIXED = {45: HYPHEN, 46: FULL_STOP, 49: ONE}


def q64(v):
    return round(v * 64) / 64


class ContourPen(BasePen):
    """Collects contours of lines and quadratic segments in font units (y up)."""

    def __init__(self, glyphset):
        super().__init__(glyphset)
        self.contours = []
        self.current = None

    def _moveTo(self, pt):
        self.current = [pt]

    def _lineTo(self, pt):
        self.current.append(("L",) + tuple(pt))

    def _qCurveToOne(self, c, pt):
        self.current.append(("Q",) + tuple(c) + tuple(pt))

    def _curveToOne(self, c1, c2, pt):
        raise ValueError("cubic segment in a TrueType outline")

    def _closePath(self):
        start = self.current[0]
        last = self.current[-1][-2:] if len(self.current) > 1 else start
        if tuple(last) != tuple(start):
            self.current.append(("L",) + tuple(start))
        if len(self.current) > 2:
            self.contours.append(self.current)
        self.current = None

    _endPath = _closePath


def vertical_map(code, src_bounds):
    """Maps a source y (up, 2048 per em) to a target height above the baseline."""
    ch = chr(code)
    if ch.islower():
        def f(y):
            if y < 0:
                return y * DESCENDER / 426.0
            if y <= 1120:
                return y * XHEIGHT / 1120.0
            return XHEIGHT + (y - 1120) * (ASCENDER - XHEIGHT) / (1556.0 - 1120.0)
        return f
    if ch == "|":
        lo, hi = src_bounds[1], src_bounds[3]
        return lambda y: -DESCENDER + (y - lo) * (BAR_TOP + DESCENDER) / (hi - lo)
    if ch.isdigit():
        # Digits share the height of the fixed digit one.
        s = (BASELINE - 227.53125) / 1493.0
        return lambda y: y * s
    s = CAP / 1493.0
    return lambda y: y * s


def signed_area(contour):
    pts = [contour[0]] + [seg[-2:] for seg in contour[1:]]
    return sum(pts[i][0] * pts[i + 1][1] - pts[i + 1][0] * pts[i][1] for i in range(len(pts) - 1)) / 2


def reverse(contour):
    pts = [contour[0]] + [tuple(seg[-2:]) for seg in contour[1:]]
    out = [pts[-1]]
    for i in range(len(contour) - 1, 0, -1):
        seg = contour[i]
        prev = pts[i - 1]
        out.append(("L",) + prev if seg[0] == "L" else ("Q", seg[1], seg[2]) + prev)
    return out


def convert(code, glyphset, cmap):
    name = cmap.get(code)
    if name is None or code in (32, 127):
        return []
    pen = ContourPen(glyphset)
    glyphset[name].draw(pen)
    if not pen.contours:
        return []
    ys = [p[-1] for c in pen.contours for p in [c[0]] + [s[-2:] for s in c[1:]]]
    fy = vertical_map(code, (0, min(ys), 0, max(ys)))
    sx = ADVANCES[code - 32] / glyphset[name].width

    def pt(x, y):
        return (q64(x * sx), q64(BASELINE - fy(y)))

    out = []
    for c in pen.contours:
        contour = [pt(*c[0])]
        for seg in c[1:]:
            if seg[0] == "L":
                contour.append(("L",) + pt(seg[1], seg[2]))
            else:
                contour.append(("Q",) + pt(seg[1], seg[2]) + pt(seg[3], seg[4]))
        out.append(contour)
    return out


def main():
    font = TTFont(FONT)
    glyphset = font.getGlyphSet()
    cmap = font.getBestCmap()

    # Outer contours of the generated glyphs turn the way the fixed ones do, so
    # overlapping neighbours never cancel each other under non-zero filling.
    fixed_sign = signed_area(ONE[0]) > 0
    glyphs = {}
    for code in range(32, 128):
        if code in FIXED:
            glyphs[code] = FIXED[code]
            continue
        contours = convert(code, glyphset, cmap)
        if contours:
            outer = max(contours, key=lambda c: abs(signed_area(c)))
            if (signed_area(outer) > 0) != fixed_sign:
                contours = [reverse(c) for c in contours]
        glyphs[code] = contours
    # The colon is the full stop with a second dot raised to the dots' distance.
    src = ContourPen(glyphset)
    glyphset[cmap[58]].draw(src)
    tops = sorted(max(p[-1] for p in [c[0]] + [s[-2:] for s in c[1:]]) for c in src.contours)
    lift = q64((tops[-1] - tops[0]) * CAP / 1493.0)
    upper = [(FULL_STOP[0][0][0], FULL_STOP[0][0][1] - lift)]
    for seg in FULL_STOP[0][1:]:
        vals = list(seg[1:])
        for i in range(1, len(vals), 2):
            vals[i] -= lift
        upper.append((seg[0],) + tuple(vals))
    glyphs[58] = [upper] + FULL_STOP

    ops, coords, entries = [], [], []
    for code in range(32, 128):
        first_op, first_coord = len(ops), len(coords)
        for contour in glyphs[code]:
            ops.append("M")
            coords.extend(contour[0])
            for seg in contour[1:]:
                ops.append(seg[0])
                coords.extend(seg[1:])
        entries.append((ADVANCES[code - 32], first_op, len(ops) - first_op, first_coord))
    for v in coords:
        assert v * 64 == int(v * 64)
    ys = coords[1::2]
    print("y range", min(ys), max(ys), "x range", min(coords[0::2]), max(coords[0::2]), file=sys.stderr)

    lines = [
        "// Generated by graphics/tools/gen_builtin_font.py from DejaVu Sans",
        "// (licence in BuiltinFontGlyphs.LICENSE). Do not edit by hand.",
        "",
        "// Per code point 32-127: advance, first op, op count, first coordinate.",
        "static constexpr BuiltinGlyphEntry kBuiltinGlyphs[96] = {",
    ]
    for i in range(0, 96, 4):
        lines.append("    " + " ".join("{%d, %d, %d, %d}," % e for e in entries[i:i + 4]))
    lines.append("};")
    lines.append("")
    lines.append("// M move-to (x, y), L line-to (x, y), Q quadratic (cx, cy, x, y).")
    lines.append("static constexpr char kBuiltinOps[] =")
    text = "".join(ops)
    for i in range(0, len(text), 96):
        lines.append('    "%s"' % text[i:i + 96])
    lines[-1] += ";"
    lines.append("")
    lines.append("// Coordinates in 1/64 font units.")
    lines.append("static constexpr int32_t kBuiltinCoords[] = {")
    ints = [str(int(v * 64)) for v in coords]
    row = "   "
    for s in ints:
        if len(row) + len(s) + 2 > 110:
            lines.append(row)
            row = "   "
        row += " " + s + ","
    lines.append(row)
    lines.append("};")
    with open(OUT, "w") as out:
        out.write("\n".join(lines) + "\n")
    print("wrote %s: %d ops, %d coordinates" % (OUT, len(ops), len(coords)), file=sys.stderr)


if __name__ == "__main__":
    main()
