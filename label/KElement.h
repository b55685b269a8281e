// The abstract label element and the base of the elements placed by a box,
// the two element numberings and the unit conversion every element uses.
#pragma once

#include <cstdint>
#include <initializer_list>

class Canvas;

namespace vantik {

// A position in dots.
struct POINT {
    int x = 0;
    int y = 0;
};

// Rectangle of four ints: left, top, right, bottom.
struct RECT {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// The kind an element reports and the encoders dispatch on.
enum ElementKind : int {
    kKindPaper = 0,
    kKindLine = 1,
    kKindImage = 2,
    kKindSingleLineText = 3,
    kKindMultiLineText = 4,
    kKindEllipse = 5,
    kKindBox = 6,
    kKindTable = 7,
    kKindBarcode = 8,
    kKindBarcode2D = 9,
    kKindDiamond = 10,
    kKindPath = 11,
    kKindWordArt = 12,
};

// The "type" number of an element in the template description.
enum TemplateElementType : int {
    kTypeLine = 1,
    kTypeEllipse = 2,
    kTypeBox = 3,
    kTypeDiamond = 4,
    kTypeTable = 5,
    kTypeImage = 6,
    kTypeSingleLineText = 7,
    kTypeMultiLineText = 8,
    kTypeBarcode = 9,
    kTypeBarcode2D = 10,
    kTypePath = 11,
    kTypeWordArt = 12,
};

// Halves away from zero: 123.5 -> 124, -123.5 -> -124. Values beyond the int
// range saturate and NaN gives 0; loaders refuse such lengths beforehand.
int RoundHalfAway(double x);

// Template lengths are 0.01 mm. Design units are 0.1 mm, dots are printer dots.
inline int ToDesign(int value) { return RoundHalfAway(value / 10.0); }
inline int ToDots(int value, int dpi) { return RoundHalfAway(value * (dpi / 2540.0)); }

// Largest design or dot value an element may hold. It leaves room for the
// sums of bounds, table spans and sheet offsets to stay within an int.
inline constexpr int kMaxUnits = 1 << 24;

// Whether each length converts into design units and dots within kMaxUnits.
bool LengthsFit(int dpi, std::initializer_list<int> lengths);
// Whether converted values (a sum of lengths, say) lie within kMaxUnits.
bool UnitsFit(double design, double dots);

// Colour 0x00BBGGRR as the canvas's source colour.
void SetSourceColor(Canvas& canvas, int color);

class KElement {
public:
    KElement(int kind, bool printable) : m_nKind(kind), m_bPrintable(printable) {}
    virtual ~KElement() = default;
    KElement(const KElement&) = delete;
    KElement& operator=(const KElement&) = delete;

    virtual int GetType() const { return m_nKind; }
    // Unrotated box in dots, and in 0.1 mm.
    virtual void GetBounds(RECT& rect) const { rect = RECT(); }
    virtual void GetDesignBounds(RECT& rect) const { rect = RECT(); }
    // Moves the dot coordinates; design values stay.
    virtual void Offset(int, int) {}
    virtual void Draw(Canvas&) const {}
    // Degrees the element turns clockwise about its box's corner; lines and
    // tables do not turn.
    virtual int Orient() const { return 0; }

    int m_nKind;
    bool m_bPrintable;
};

// An element placed by a box: the template's x, y, width and height, held in
// design units and in dots. Its bounds are that box, unrotated.
class KBoxedElement : public KElement {
public:
    KBoxedElement(int kind, bool printable) : KElement(kind, printable) {}
    KBoxedElement(int kind, bool printable, int dpi, int x, int y, int width, int height);

    void GetBounds(RECT& rect) const override;
    void GetDesignBounds(RECT& rect) const override;
    void Offset(int dx, int dy) override;

    int m_nDesignX = 0, m_nDesignY = 0, m_nDesignWidth = 0, m_nDesignHeight = 0;
    int m_nXDots = 0, m_nYDots = 0, m_nWidthDots = 0, m_nHeightDots = 0;
};

}  // namespace vantik
