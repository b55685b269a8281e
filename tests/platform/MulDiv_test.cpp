#include "platform/MulDiv.h"

#include <gtest/gtest.h>

#include <climits>

TEST(MulDiv, RoundsHalvesAwayFromZeroAndRefusesWhatDoesNotFit) {
    struct Case {
        int number, numerator, denominator, expected;
    } const cases[] = {
        {1005, 1, 10, 101},   // 100.5 mm
        {1004, 1, 10, 100},
        {-1005, 1, 10, -101},
        {1005, -1, 10, -101},
        {-1005, -1, -10, -101},
        {300, 203, 2540, 24},  // 23.98
        {300, 300, 2540, 35},  // 35.43
        {INT_MAX, INT_MAX, INT_MAX, INT_MAX},  // the product needs 64 bits
        {INT_MIN, 1, 1, INT_MIN},
        {INT_MIN, -1, 1, -1},  // beyond INT_MAX
        {INT_MAX, 2, 1, -1},
        {7, 3, 0, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::MulDiv(c.number, c.numerator, c.denominator), c.expected)
            << c.number << " * " << c.numerator << " / " << c.denominator;
}
