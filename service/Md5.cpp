/*
 * Computes MD5 digests incrementally. Update appends bytes to a 64-byte buffer and passes each
 * completed block to Transform, which folds it into the four-word state, while m_count tracks the
 * message length in bits. Final pads the message through Update itself, appends the length it
 * captured, and copies the state out as the digest. From then on m_bFinalised turns every Update
 * into a no-op, so HexDigest keeps returning the same text.
 */
#include "service/Md5.h"

#include "label/Encoding.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// Only called with amounts from kShift, which run from 4 to 23, so neither shift ever reaches 32.
uint32_t RotateLeft(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

}  // namespace

Md5::Md5()
    : m_state{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476}, m_count{0, 0}, m_buffer{}, m_digest{},
      m_bFinalised(false) {}

Md5::Md5(const std::string& text) : Md5() { Update(std::string_view(text)); }

void Md5::Update(const char* data, unsigned count) {
    Update(reinterpret_cast<const unsigned char*>(data), count);
}

void Md5::Update(std::string_view bytes) {
    // In pieces, so that no length is cut to 32 bits.
    while (!bytes.empty()) {
        const size_t n = std::min<size_t>(bytes.size(), 1u << 30);
        Update(bytes.data(), static_cast<unsigned>(n));
        bytes.remove_prefix(n);
    }
}

void Md5::Update(const unsigned char* data, unsigned count) {
    if (m_bFinalised || count == 0) return;
    // Bytes already waiting in the buffer: the byte count modulo 64, taken before this call's
    // bytes are added. For example, after 100 bytes the bit count is 800 and index is 36.
    unsigned index = (m_count[0] >> 3) & 0x3F;
    // The count is carried as one 64-bit sum, so an overflow of the low word moves into
    // m_count[1].
    const uint64_t bits = (uint64_t{m_count[1]} << 32 | m_count[0]) + (uint64_t{count} << 3);
    m_count[0] = static_cast<uint32_t>(bits);
    m_count[1] = static_cast<uint32_t>(bits >> 32);

    unsigned i = 0;
    const unsigned room = 64 - index;
    // Example: index 36 and count 100 give room 28. The buffer is completed and transformed, one
    // full block is taken straight from data[28..91], and the last 8 bytes start a new buffer at
    // index 0.
    if (count >= room) {
        std::memcpy(&m_buffer[index], data, room);
        Transform(m_buffer);
        for (i = room; count - i >= 64; i += 64) Transform(&data[i]);  // i + 63 could wrap
        index = 0;
    }
    std::memcpy(&m_buffer[index], &data[i], count - i);
}

std::string Md5::HexDigest() {
    if (!m_bFinalised) Final();
    return ToHex();
}

void Md5::Final() {
    // The length is captured before padding because the padding's own Update calls advance
    // m_count.
    unsigned char bits[8];
    for (int i = 0; i < 4; ++i) {
        bits[i] = static_cast<unsigned char>(m_count[0] >> (8 * i));
        bits[i + 4] = static_cast<unsigned char>(m_count[1] >> (8 * i));
    }
    // Pad with 0x80 and zeros to 56 bytes modulo 64, then the bit count.
    static const unsigned char kPadding[64] = {0x80};
    const unsigned index = (m_count[0] >> 3) & 0x3F;
    // Brings the buffered length to 56 modulo 64, so the 8 length bytes finish a block. Index 10
    // pads 46 bytes, index 60 pads 60, and index 56 needs a whole extra block of 64.
    const unsigned padLen = index < 56 ? 56 - index : 120 - index;
    Update(kPadding, padLen);
    Update(bits, 8);
    // Each state word is written low byte first.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) m_digest[4 * i + j] = static_cast<unsigned char>(m_state[i] >> (8 * j));
    m_bFinalised = true;
}

std::string Md5::ToHex() const { return BytesToHex(m_digest, sizeof m_digest); }

void Md5::Transform(const unsigned char block[64]) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = uint32_t{block[4 * i]} | uint32_t{block[4 * i + 1]} << 8 | uint32_t{block[4 * i + 2]} << 16 |
               uint32_t{block[4 * i + 3]} << 24;

    uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
    for (int i = 0; i < 64; ++i) {
        const int round = i / 16;
        uint32_t f;
        int k;
        switch (round) {
        case 0: f = (b & c) | (~b & d); k = i; break;
        case 1: f = (d & b) | (~d & c); k = (5 * i + 1) % 16; break;
        case 2: f = b ^ c ^ d; k = (3 * i + 5) % 16; break;
        default: f = c ^ (b | ~d); k = (7 * i) % 16; break;
        }
        const uint32_t t = d;
        d = c;
        c = b;
        // The four registers rotate one place per step, and only b takes the newly mixed value.
        b = b + RotateLeft(a + f + kSine[i] + x[k], kShift[round][i % 4]);
        a = t;
    }
    m_state[0] += a;
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;
}
