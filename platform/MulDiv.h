// Multiply then divide with a 64-bit intermediate, rounded to the nearest
// integer (halves away from zero); -1 when the divisor is 0 or the result
// leaves the int range.
#pragma once

#include <climits>
#include <cstdint>

namespace platform {

inline int MulDiv(int number, int numerator, int denominator) {
    if (denominator == 0)
        return -1;
    const int64_t product = int64_t{number} * numerator;
    const bool negative = (product < 0) != (denominator < 0);
    const uint64_t p = product < 0 ? 0 - static_cast<uint64_t>(product) : static_cast<uint64_t>(product);
    const uint64_t d = denominator < 0 ? 0 - static_cast<uint64_t>(int64_t{denominator})
                                       : static_cast<uint64_t>(denominator);
    const uint64_t q = (p + d / 2) / d;
    if (q > static_cast<uint64_t>(INT_MAX) + (negative ? 1 : 0))
        return -1;
    return negative ? static_cast<int>(-static_cast<int64_t>(q)) : static_cast<int>(q);
}

}  // namespace platform
