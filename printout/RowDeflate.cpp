#include "printout/RowDeflate.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace vantik {

namespace {

// A code as deflate writes it, its first bit lowest.
struct Code {
    uint32_t bits = 0;
    int count = 0;
};

constexpr uint32_t Reversed(uint32_t code, int count) {
    uint32_t out = 0;
    for (int k = 0; k < count; ++k)
        if (code & (1u << k))
            out |= 1u << (count - 1 - k);
    return out;
}

// Deflate's fixed code of a literal or length symbol.
constexpr Code FixedCode(int symbol) {
    if (symbol < 144)
        return {Reversed(0x30 + static_cast<uint32_t>(symbol), 8), 8};
    if (symbol < 256)
        return {Reversed(0x190 + static_cast<uint32_t>(symbol - 144), 9), 9};
    if (symbol < 280)
        return {Reversed(static_cast<uint32_t>(symbol - 256), 7), 7};
    return {Reversed(0xC0 + static_cast<uint32_t>(symbol - 280), 8), 8};
}

constexpr auto kLiterals = [] {
    std::array<Code, 256> table{};
    for (int v = 0; v < 256; ++v)
        table[static_cast<size_t>(v)] = FixedCode(v);
    return table;
}();

constexpr int kLengthBase[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                               31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr int kLengthExtra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr int kDistanceBase[] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                 33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr int kDistanceExtra[] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                  6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

constexpr size_t kMaxMatch = 258;
constexpr size_t kMaxDistance = 32768;

// The code and extra bits of each match length, 3 to 258, as one code.
constexpr auto kLengths = [] {
    std::array<Code, kMaxMatch + 1> table{};
    for (int length = 3; length <= static_cast<int>(kMaxMatch); ++length) {
        int k = 28;
        while (kLengthBase[k] > length)
            --k;
        const Code code = FixedCode(257 + k);
        table[static_cast<size_t>(length)] = {code.bits | static_cast<uint32_t>(length - kLengthBase[k]) << code.count,
                                              code.count + kLengthExtra[k]};
    }
    return table;
}();

Code DistanceCode(size_t distance) {
    int k = 29;
    while (static_cast<size_t>(kDistanceBase[k]) > distance)
        --k;
    return {Reversed(static_cast<uint32_t>(k), 5) | static_cast<uint32_t>(distance - kDistanceBase[k]) << 5,
            5 + kDistanceExtra[k]};
}

// How many bytes from a and b agree, up to limit.
inline size_t Agree(const uint8_t* a, const uint8_t* b, size_t limit) {
    size_t n = 0;
    while (n + 8 <= limit) {
        uint64_t x, y;
        std::memcpy(&x, a + n, 8);
        std::memcpy(&y, b + n, 8);
        if (x != y)
            return n + static_cast<size_t>(__builtin_ctzll(x ^ y) / 8);
        n += 8;
    }
    while (n < limit && a[n] == b[n])
        ++n;
    return n;
}

}  // namespace

void RowDeflate::Begin(size_t rowBytes, size_t pixelBytes) {
    m_nRowBytes = std::max<size_t>(rowBytes, 1);
    m_nPixelBytes = std::clamp<size_t>(pixelBytes, 1, kMaxDistance);
    m_previous.resize(m_nRowBytes);
    const Code above = DistanceCode(std::min(m_nRowBytes, kMaxDistance)), before = DistanceCode(m_nPixelBytes);
    m_nAboveBits = above.bits;
    m_nAboveCount = above.count;
    m_nBeforeBits = before.bits;
    m_nBeforeCount = before.count;
    m_bHasPrevious = false;
    m_nAdler = static_cast<uint32_t>(adler32(0, nullptr, 0));
    m_nSize = 0;
    m_bits = 0;
    m_nBits = 0;
    if (m_out.size() < 4096)
        m_out.resize(4096);
    // Deflate with a 32K window, then one last block of fixed codes.
    m_out[m_nSize++] = 0x78;
    m_out[m_nSize++] = 0x01;
    Put(0x3, 3);
}

inline void RowDeflate::Put(uint64_t bits, int count) {
    m_bits |= bits << m_nBits;
    m_nBits += count;
    if (m_nBits >= 32)
        Flush(false);
}

void RowDeflate::Flush(bool all) {
    while (m_nBits >= 8 || (all && m_nBits > 0)) {
        m_out[m_nSize++] = static_cast<uint8_t>(m_bits);
        m_bits >>= 8;
        m_nBits = std::max(m_nBits - 8, 0);
    }
}

inline void RowDeflate::Literal(uint8_t value) {
    const Code& code = kLiterals[value];
    Put(code.bits, code.count);
}

inline void RowDeflate::Match(size_t length, uint32_t distanceBits, int distanceCount) {
    const Code& code = kLengths[length];
    Put(code.bits | static_cast<uint64_t>(distanceBits) << code.count, code.count + distanceCount);
}

void RowDeflate::AddRow(const uint8_t* row) {
    const size_t n = m_nRowBytes;
    // Room for the row as literals, nine bits each at most.
    if (m_out.size() < m_nSize + n * 2 + 64)
        m_out.resize(std::max(m_out.size() * 2, m_nSize + n * 2 + 64));
    // The row above is as far back as the row is long.
    const bool above = m_bHasPrevious && n <= kMaxDistance;
    const uint8_t* previous = m_previous.data();
    const size_t pixel = m_nPixelBytes;
    size_t i = 0;
    while (i < n) {
        const size_t limit = std::min(kMaxMatch, n - i);
        size_t up = 0, run = 0;
        if (above && row[i] == previous[i])
            up = Agree(row + i, previous + i, limit);
        if (up < limit && i >= pixel && row[i] == row[i - pixel])
            run = Agree(row + i, row + i - pixel, limit);
        if (up >= 3 && up >= run) {
            Match(up, m_nAboveBits, m_nAboveCount);
            i += up;
        } else if (run >= 3) {
            Match(run, m_nBeforeBits, m_nBeforeCount);
            i += run;
        } else {
            Literal(row[i++]);
        }
    }
    m_nAdler = static_cast<uint32_t>(adler32(m_nAdler, row, static_cast<uInt>(n)));
    std::memcpy(m_previous.data(), row, n);
    m_bHasPrevious = true;
}

void RowDeflate::Finish() {
    if (m_out.size() < m_nSize + 16)
        m_out.resize(m_nSize + 16);
    Put(0, 7);  // end of block
    Flush(true);
    for (int shift = 24; shift >= 0; shift -= 8)
        m_out[m_nSize++] = static_cast<uint8_t>(m_nAdler >> shift);
}

}  // namespace vantik
