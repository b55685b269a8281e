/*
 * Checks platform::Bitmap's row layout, size limits, pixel reads and copies. Rows are Stride bytes
 * apart from Scan0 and padded to a multiple of 4 bytes; Create returns null for any size
 * SizeAllowed refuses, with or without a fill byte. GetPixel turns each format into a 32-bit ARGB
 * value and reports failure for coordinates outside the bitmap.
 */
#include "platform/Bitmap.h"

#include <gtest/gtest.h>

using platform::Bitmap;
using platform::PixelFormat;

TEST(Bitmap, StrideAndByteCountPerFormat) {
    struct Case {
        PixelFormat format;
        int width, height, stride;
    };
    // Rows round up to 4 bytes: 3 pixels of 4 bytes give 12, 5 of 3 bytes give 15 padded to 16,
    // and 33 one-bit pixels need 5 bytes, padded to 8.
    const Case cases[] = {
        {PixelFormat::Format32bppArgb, 3, 2, 12},   {PixelFormat::Format24bppRgb, 1, 2, 4},
        {PixelFormat::Format24bppRgb, 5, 2, 16},    {PixelFormat::Format1bppIndexed, 1, 3, 4},
        {PixelFormat::Format1bppIndexed, 32, 1, 4}, {PixelFormat::Format1bppIndexed, 33, 1, 8},
    };
    for (const auto& c : cases) {
        auto bitmap = Bitmap::Create(c.width, c.height, c.format);
        ASSERT_TRUE(bitmap) << c.width;
        EXPECT_EQ(bitmap->Width(), c.width);
        EXPECT_EQ(bitmap->Height(), c.height);
        EXPECT_EQ(bitmap->Stride(), c.stride) << c.width;
        EXPECT_EQ(bitmap->ByteCount(), size_t(c.stride) * c.height);
        // Row(y) is Scan0 plus y strides, checked on the last row.
        EXPECT_EQ(bitmap->Row(c.height - 1), bitmap->Scan0() + (c.height - 1) * c.stride);
        // Every byte, padding included, starts as 0 or as the fill asked for.
        auto white = Bitmap::Create(c.width, c.height, c.format, 0xFF);
        ASSERT_TRUE(white);
        EXPECT_EQ(white->Stride(), c.stride);
        for (size_t i = 0; i < bitmap->ByteCount(); ++i) {
            ASSERT_EQ(bitmap->Scan0()[i], 0) << i;
            ASSERT_EQ(white->Scan0()[i], 0xFF) << i;
        }
    }
}

TEST(Bitmap, AbsurdSizesAreRefused) {
    struct Case {
        int width, height;
        PixelFormat format;
        bool allowed;
    };
    // The cases bracket a 256 MiB cap on stride times height: 8192x8192 at 4 bytes is exactly 256
    // MiB and allowed, one row more is not, and 32767 square at one bit is 4096 bytes a row, just
    // under 128 MiB.
    const Case cases[] = {
        {0, 1, PixelFormat::Format32bppArgb, false},
        {1, 0, PixelFormat::Format32bppArgb, false},
        {-5, 5, PixelFormat::Format24bppRgb, false},
        {32768, 1, PixelFormat::Format1bppIndexed, false},  // cairo's limit is 32767
        {1, 32768, PixelFormat::Format1bppIndexed, false},
        {32767, 32767, PixelFormat::Format32bppArgb, false},  // 4 GiB: past 32 bits
        {16384, 16384, PixelFormat::Format24bppRgb, false},   // 768 MiB
        {32767, 32767, PixelFormat::Format1bppIndexed, true}, // 128 MiB
        {8192, 8192, PixelFormat::Format32bppArgb, true},     // exactly 256 MiB
        {8192, 8193, PixelFormat::Format32bppArgb, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Bitmap::SizeAllowed(c.width, c.height, c.format), c.allowed) << c.width << "x" << c.height;
        if (!c.allowed) {
            EXPECT_FALSE(Bitmap::Create(c.width, c.height, c.format)) << c.width << "x" << c.height;
            EXPECT_FALSE(Bitmap::Create(c.width, c.height, c.format, 0xFF)) << c.width << "x" << c.height;
        }
    }
}

TEST(Bitmap, GetPixelReadsEachFormat) {
    auto argb = Bitmap::Create(2, 2, PixelFormat::Format32bppArgb);
    ASSERT_TRUE(argb);
    // The 32-bit format keeps bytes in B, G, R, A order, so these read back as 0x44332211; the
    // 24-bit format has no alpha and reads with 0xFF on top, as 0xFF776655.
    const uint8_t bgra[] = {0x11, 0x22, 0x33, 0x44};
    std::copy(std::begin(bgra), std::end(bgra), argb->Row(1) + 4);

    auto rgb = Bitmap::Create(2, 2, PixelFormat::Format24bppRgb);
    ASSERT_TRUE(rgb);
    const uint8_t bgr[] = {0x55, 0x66, 0x77};
    std::copy(std::begin(bgr), std::end(bgr), rgb->Row(1) + 3);

    auto mono = Bitmap::Create(10, 1, PixelFormat::Format1bppIndexed);
    ASSERT_TRUE(mono);
    mono->Row(0)[0] = 0x80;  // pixel 0 white: most significant bit first
    // Byte 1 holds pixels 8 to 15 from its top bit, so 0x40 sets pixel 9 while pixel 8 stays
    // clear; set bits read as 0xFFFFFFFF, clear ones as opaque black.
    mono->Row(0)[1] = 0x40;  // pixel 9

    struct Case {
        const Bitmap* bitmap;
        int x, y;
        uint32_t expected;
    };
    const Case cases[] = {
        {argb.get(), 1, 1, 0x44332211u}, {argb.get(), 0, 0, 0x00000000u}, {rgb.get(), 1, 1, 0xFF776655u},
        {rgb.get(), 0, 1, 0xFF000000u},  {mono.get(), 0, 0, 0xFFFFFFFFu}, {mono.get(), 1, 0, 0xFF000000u},
        {mono.get(), 8, 0, 0xFF000000u}, {mono.get(), 9, 0, 0xFFFFFFFFu},
    };
    for (const auto& c : cases) {
        uint32_t value = 0xDEADBEEF;
        ASSERT_TRUE(c.bitmap->GetPixel(c.x, c.y, value));
        EXPECT_EQ(value, c.expected) << c.x << "," << c.y;
    }

    // Out-of-range coordinates return false and leave the output value alone.
    uint32_t untouched = 0xDEADBEEF;
    EXPECT_FALSE(mono->GetPixel(10, 0, untouched));
    EXPECT_FALSE(mono->GetPixel(0, 1, untouched));
    EXPECT_FALSE(mono->GetPixel(-1, 0, untouched));
    EXPECT_EQ(untouched, 0xDEADBEEFu);
}

TEST(Bitmap, CopiesScanLinesAndClones) {
    // Source rows 6 bytes apart, of which the 24-bit bitmap keeps 3 (padded to 4).
    const uint8_t src[] = {1, 2, 3, 9, 9, 9, 4, 5, 6, 9, 9, 9};
    // Row 1 is copied from src[6], taking 3 bytes of it.
    auto bitmap = Bitmap::CreateFromData(1, 2, PixelFormat::Format24bppRgb, 6, src);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->Row(1)[0], 4);
    EXPECT_EQ(bitmap->Row(1)[2], 6);
    EXPECT_FALSE(Bitmap::CreateFromData(1, 2, PixelFormat::Format24bppRgb, 3, src));  // shorter than a row
    EXPECT_FALSE(Bitmap::CreateFromData(1, 2, PixelFormat::Format24bppRgb, 6, nullptr));

    // Clone copies the pixels: filling the copy leaves the original's first byte at 1.
    auto copy = bitmap->Clone();
    ASSERT_TRUE(copy);
    copy->Fill(0xFF);
    EXPECT_EQ(bitmap->Row(0)[0], 1);
    uint32_t white = 0;
    ASSERT_TRUE(copy->GetPixel(0, 1, white));
    EXPECT_EQ(white, 0xFFFFFFFFu);
    EXPECT_EQ(copy->Row(1)[3], 0xFF);  // padding filled too
}
