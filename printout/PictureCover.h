// Pictures over what earlier elements of a label print. The page paints a
// picture opaque, its white over their ink, where every printer language's
// graphic only adds black. Where a picture turns ink of the page white, the
// pictures that do and the elements under them go out as a graphic of the
// page's own drawing of that part of the label, and not each by itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "label/KElement.h"

namespace vantik {

class BaseEncoder;

class PictureCover {
public:
    // Whether a printable picture follows another printable element, which
    // it could cover.
    static bool MayCover(const std::vector<std::unique_ptr<KElement>>& elements);

    // Finds what the pictures of one label cell cover. The elements are at
    // their template places, the cell at (x, y) in dots; prints tells which
    // of them the cell prints, bound to its record; label is the cell, to
    // which everything is cut. dots grows by the dots drawn, to find out and
    // for the graphic; past maxDots Plan takes nothing, sets dots above it
    // and returns false.
    bool Plan(std::vector<std::unique_ptr<KElement>>& elements, const std::vector<char>& prints, int x, int y,
              const RECT& label, int64_t& dots, int64_t maxDots);
    // Whether element i goes out in the graphic rather than by itself.
    bool Takes(size_t i) const { return i < m_taken.size() && m_taken[i]; }
    // Writes the graphic once element i is the last it takes: the page's
    // drawing of the elements it takes over its part of the label, in as
    // many pieces as bitmaps hold it. Those elements are the pictures that
    // turn ink of the page white and every element whose ink they turn:
    // what they do not take prints over it by itself, as black as on the
    // page. False where a piece cannot be drawn (memory ran out): the label
    // would not print what the page shows.
    bool Write(size_t i, std::vector<std::unique_ptr<KElement>>& elements, int x, int y, BaseEncoder& encoder) const;

private:
    std::vector<char> m_taken;
    size_t m_last = 0;  // the last picture that covers ink
    RECT m_area;        // the graphic's part of the label
    std::vector<size_t> m_drawn;  // the elements it draws, in order
};

}  // namespace vantik
