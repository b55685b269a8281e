// The printer's page as the bitmap page print sees it: a printable area in
// device pixels at a resolution, onto which a whole page bitmap is drawn.
// The printer port makes one for each page it prints; CairoPageTarget draws
// on any cairo surface (an image for checks, a PDF page for a print job).
#pragma once

#include <cairo.h>

#include "platform/Bitmap.h"

namespace vantik {

// A rectangle in device pixels.
struct PageRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

class PageTarget {
public:
    virtual ~PageTarget() = default;

    // Printable area in device pixels.
    virtual int PrintableWidth() const = 0;
    virtual int PrintableHeight() const = 0;
    // Device pixels per inch, across and down.
    virtual int ResolutionX() const = 0;
    virtual int ResolutionY() const = 0;

    // Draws the bitmap turned clockwise by quarterTurns x 90 degrees and
    // stretched so that the turned picture fills dest exactly. False when
    // nothing could be drawn.
    virtual bool DrawBitmap(const platform::Bitmap& bitmap, int quarterTurns, const PageRect& dest) = 0;
};

// A page target over a cairo surface that stays the caller's and must outlive
// this object. On an image surface a device pixel is a surface pixel; on a
// vector surface (PDF, PostScript), whose unit is the point, it is
// 72 / resolution points, so the page prints at its size in dots.
// Bitmaps are sampled bilinearly, which is exact at one pixel per dot.
class CairoPageTarget : public PageTarget {
public:
    CairoPageTarget(cairo_surface_t* surface, int printableWidth, int printableHeight, int resolutionX,
                    int resolutionY);

    int PrintableWidth() const override { return m_nWidth; }
    int PrintableHeight() const override { return m_nHeight; }
    int ResolutionX() const override { return m_nResolutionX; }
    int ResolutionY() const override { return m_nResolutionY; }

    bool DrawBitmap(const platform::Bitmap& bitmap, int quarterTurns, const PageRect& dest) override;

private:
    cairo_surface_t* m_pSurface;
    int m_nWidth;
    int m_nHeight;
    int m_nResolutionX;
    int m_nResolutionY;
};

// The black dots of a one-bit bitmap turned clockwise by quarterTurns x 90
// degrees, as cairo's A1 mask (set where black); null on failure.
cairo_surface_t* TurnedBlackMask(const platform::Bitmap& bitmap, int quarterTurns);

}  // namespace vantik
