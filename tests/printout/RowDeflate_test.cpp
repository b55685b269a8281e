/*
 * Feeds rows of bytes through a RowDeflate one row at a time and checks that zlib's uncompress
 * restores them exactly. Each case builds its rows from a function of column and row, then calls
 * Begin with the row width, AddRow once per row and Finish, and reads the stream back through Data
 * and Size. One deflater serves every case in turn, so Begin must start a fresh stream after the
 * previous Finish.
 */
#include "printout/RowDeflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace vantik;

// Whatever the rows, zlib inflates the stream back to them: rows that repeat
// the row above (and rows too long to reach it), runs of a byte and of a
// pixel, noise, a row of one byte; one deflater after another stream.
TEST(RowDeflate, InflatesBackToTheRows) {
    // A fixed seed makes the noise the same on every run, so a failure repeats.
    std::mt19937 random(5);
    auto noise = [&random] { return static_cast<uint8_t>(random() & 0xFF); };
    const struct {
        const char* what;
        size_t rowBytes, rows;
        std::function<uint8_t(size_t x, size_t y)> byte;
    } cases[] = {
        {"a label's rows", 799, 300,
         [&](size_t x, size_t y) -> uint8_t {
             if (x == 3 || y % 97 == 0)
                 return 0;
             if ((x / 7 + y / 11) % 5 == 0)
                 return static_cast<uint8_t>((x * 37 + y) & 0xFF);
             return 255;
         }},
        {"noise", 333, 50, [&](size_t, size_t) { return noise(); }},
        {"noise over runs", 1000, 40, [&](size_t x, size_t) { return x % 300 < 290 ? uint8_t{7} : noise(); }},
        {"pixels of three bytes", 3 * 401, 60,
         [&](size_t x, size_t y) { return static_cast<uint8_t>(x % 3 == 0 ? (y / 4) * 9 : x % 3 * 80); }},
        {"rows past the window", 40000, 6, [&](size_t x, size_t) { return static_cast<uint8_t>(x / 1000); }},
        {"rows past the window, three bytes a pixel", 3 * 12000, 5,
         [&](size_t x, size_t y) { return static_cast<uint8_t>(y + x % 3); }},
        {"a one-byte row", 1, 700, [&](size_t, size_t y) { return static_cast<uint8_t>(y / 3); }},
        {"one row", 517, 1, [&](size_t x, size_t) { return static_cast<uint8_t>(x < 300 ? 255 : x); }},
    };
    RowDeflate deflate;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> rows(c.rowBytes * c.rows);
        for (size_t y = 0; y < c.rows; ++y)
            for (size_t x = 0; x < c.rowBytes; ++x)
                rows[y * c.rowBytes + x] = c.byte(x, y);
        deflate.Begin(c.rowBytes);
        for (size_t y = 0; y < c.rows; ++y)
            deflate.AddRow(rows.data() + y * c.rowBytes);
        deflate.Finish();
        // One spare byte lets an over-long stream still return Z_OK, so the resize and comparison
        // catch the extra byte instead of a buffer error hiding it.
        std::vector<uint8_t> back(rows.size() + 1);
        uLongf size = static_cast<uLongf>(back.size());
        // uncompress reads the zlib format, so Data must carry the zlib header and checksum, not
        // bare deflate.
        ASSERT_EQ(uncompress(back.data(), &size, deflate.Data(), static_cast<uLong>(deflate.Size())), Z_OK);
        back.resize(size);
        EXPECT_TRUE(back == rows);
    }
}
