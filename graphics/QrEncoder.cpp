#include "graphics/QrEncoder.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace {

// Error correction codewords per block, by level (L, M, Q, H) and version.
constexpr int8_t kEccPerBlock[4][41] = {
    {-1, 7,  10, 15, 20, 26, 18, 20, 24, 30, 18, 20, 24, 26, 30, 22, 24, 28, 30, 28, 28,
     28, 28, 30, 30, 26, 28, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
    {-1, 10, 16, 26, 18, 24, 16, 18, 22, 22, 26, 30, 22, 22, 24, 24, 28, 28, 26, 26, 26,
     26, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28},
    {-1, 13, 22, 18, 26, 18, 24, 18, 22, 20, 24, 28, 26, 24, 20, 30, 24, 28, 28, 26, 30,
     28, 30, 30, 30, 30, 28, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
    {-1, 17, 28, 22, 16, 22, 28, 26, 26, 24, 28, 24, 28, 22, 24, 24, 30, 28, 28, 26, 28,
     30, 24, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
};

// Reed-Solomon blocks, by level and version.
constexpr int8_t kBlockCount[4][41] = {
    {-1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 4, 4, 4, 4, 4, 6, 6, 6, 6, 7, 8,
     8, 9, 9, 10, 12, 12, 12, 13, 14, 15, 16, 17, 18, 19, 19, 20, 21, 22, 24, 25},
    {-1, 1, 1, 1, 2, 2, 4, 4, 4, 5, 5, 5, 8, 9, 9, 10, 10, 11, 13, 14, 16,
     17, 17, 18, 20, 21, 23, 25, 26, 28, 29, 31, 33, 35, 37, 38, 40, 43, 45, 47, 49},
    {-1, 1, 1, 2, 2, 4, 4, 6, 6, 8, 8, 8, 10, 12, 16, 12, 17, 16, 18, 21, 20,
     23, 23, 25, 27, 29, 34, 34, 35, 38, 40, 43, 45, 48, 51, 53, 56, 59, 62, 65, 68},
    {-1, 1, 1, 2, 4, 4, 4, 5, 6, 8, 8, 11, 11, 16, 16, 18, 16, 19, 21, 25, 25,
     25, 34, 30, 32, 35, 37, 40, 42, 45, 48, 51, 54, 57, 60, 63, 66, 70, 74, 77, 81},
};

// Codewords of a version: the modules left after the function patterns, in bytes.
constexpr int RawCodewords(int version)
{
    int modules = (16 * version + 128) * version + 64;
    if (version >= 2) {
        const int align = version / 7 + 2;
        modules -= (25 * align - 10) * align - 55;
        if (version >= 7)
            modules -= 36;
    }
    return modules / 8;
}

struct GaloisTables {
    uint8_t exp[512];
    uint8_t log[256];
};

constexpr GaloisTables MakeGalois()
{
    GaloisTables t{};
    int x = 1;
    for (int i = 0; i < 255; ++i) {
        t.exp[i] = static_cast<uint8_t>(x);
        t.log[x] = static_cast<uint8_t>(i);
        x <<= 1;
        if (x & 0x100)
            x ^= 0x11D;  // x^8 + x^4 + x^3 + x^2 + 1
    }
    for (int i = 255; i < 512; ++i)
        t.exp[i] = t.exp[i - 255];
    return t;
}
constexpr GaloisTables kGf = MakeGalois();

constexpr uint8_t GfMul(uint8_t a, uint8_t b)
{
    return (a == 0 || b == 0) ? 0 : kGf.exp[kGf.log[a] + kGf.log[b]];
}

// Generator polynomials for 0-30 error correction codewords, highest term
// implied; coefficient k multiplies x^(degree-1-k).
struct Generators {
    uint8_t poly[31][30];
};

constexpr Generators MakeGenerators()
{
    Generators g{};
    for (int degree = 1; degree <= 30; ++degree) {
        uint8_t* p = g.poly[degree];
        p[degree - 1] = 1;  // start with the constant 1
        int root = 1;
        for (int i = 0; i < degree; ++i) {
            // multiply by (x - root)
            for (int j = 0; j < degree; ++j) {
                p[j] = GfMul(p[j], static_cast<uint8_t>(root));
                if (j + 1 < degree)
                    p[j] ^= p[j + 1];
            }
            root = GfMul(static_cast<uint8_t>(root), 2);
        }
    }
    return g;
}
constexpr Generators kGenerators = MakeGenerators();

constexpr int8_t kAlnumValue[128] = {
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    36, -1, -1, -1, 37, 38, -1, -1, -1, -1, 39, 40, -1, 41, 42, 43,
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  44, -1, -1, -1, -1, -1,
    -1, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24,
    25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
};

constexpr int kIndicatorBits[3][5] = {
    // index by mode value: 1 numeric, 2 alphanumeric, 4 byte
    {0, 10, 9, 0, 8},
    {0, 12, 11, 0, 16},
    {0, 14, 13, 0, 16},
};
constexpr int kGroupFirst[3] = {1, 10, 27};
constexpr int kGroupLast[3] = {9, 26, 40};

constexpr int GroupOf(int version) { return version <= 9 ? 0 : (version <= 26 ? 1 : 2); }

constexpr uint8_t kFunction = 0x20;
constexpr uint8_t kFunctionDark = 0x10;
constexpr uint8_t kDataBit = 0x02;
constexpr uint8_t kMasked = 0x01;

uint8_t ClassOf(uint8_t c)
{
    if (c >= '0' && c <= '9')
        return QrEncoder::kNumeric;
    if (c < 128 && kAlnumValue[c] >= 0)
        return QrEncoder::kAlphanumeric;
    return QrEncoder::kByte;
}

int ModeBits(int mode, int length, int group)
{
    const int head = 4 + kIndicatorBits[group][mode];
    switch (mode) {
    case QrEncoder::kNumeric:
        return head + 10 * (length / 3) + (length % 3 == 0 ? 0 : (length % 3 == 1 ? 4 : 7));
    case QrEncoder::kAlphanumeric:
        return head + 11 * (length / 2) + 6 * (length % 2);
    default:
        return head + 8 * length;
    }
}

}  // namespace

int QrEncoder::TotalCodewords(int version)
{
    return version >= 1 && version <= kMaxVersion ? RawCodewords(version) : 0;
}

int QrEncoder::BlockCount(int version, int level)
{
    return version >= 1 && version <= kMaxVersion && level >= 0 && level <= 3 ? kBlockCount[level][version] : 0;
}

int QrEncoder::EccPerBlock(int version, int level)
{
    return version >= 1 && version <= kMaxVersion && level >= 0 && level <= 3 ? kEccPerBlock[level][version] : 0;
}

int QrEncoder::DataCodewords(int version, int level)
{
    return TotalCodewords(version) - BlockCount(version, level) * EccPerBlock(version, level);
}

int QrEncoder::AlignmentCentres(int version, int out[7])
{
    if (version < 2 || version > kMaxVersion)
        return 0;
    const int count = version / 7 + 2;
    const int size = 4 * version + 17;
    const int step = version == 32 ? 26 : (version * 4 + count * 2 + 1) / (count * 2 - 2) * 2;
    out[0] = 6;
    for (int i = count - 1, pos = size - 7; i >= 1; --i, pos -= step)
        out[i] = pos;
    return count;
}

void QrEncoder::PutBits(uint32_t value, int count)
{
    if (m_nDataBits < 0)
        return;
    if (m_nDataBits + count > kMaxDataBits) {
        m_nDataBits = -1;
        return;
    }
    for (int i = count - 1; i >= 0; --i) {
        if ((value >> i) & 1)
            m_data[m_nDataBits >> 3] |= static_cast<uint8_t>(0x80 >> (m_nDataBits & 7));
        ++m_nDataBits;
    }
}

void QrEncoder::Segmentate(const uint8_t* text, int length, int group)
{
    std::vector<Segment>& s = m_segments;
    s.clear();
    for (int i = 0; i < length; ++i) {
        const uint8_t mode = ClassOf(text[i]);
        if (!s.empty() && s.back().mode == mode)
            ++s.back().length;
        else
            s.push_back({mode, 1});
    }
    auto bits = [group](const Segment& seg) { return ModeBits(seg.mode, seg.length, group); };
    auto byteBits = [group](int n) { return ModeBits(kByte, n, group); };
    auto erase = [&s](size_t at) { s.erase(s.begin() + static_cast<std::ptrdiff_t>(at)); };

    // Numeric next to alphanumeric: join them, or give one to a byte neighbour.
    for (size_t i = 0; i + 1 < s.size();) {
        const bool pair = (s[i].mode == kNumeric && s[i + 1].mode == kAlphanumeric) ||
                          (s[i].mode == kAlphanumeric && s[i + 1].mode == kNumeric);
        if (!pair) {
            ++i;
            continue;
        }
        const int src = bits(s[i]) + bits(s[i + 1]);
        const int dst = ModeBits(kAlphanumeric, s[i].length + s[i + 1].length, group);
        if (src <= dst) {
            ++i;
            continue;
        }
        int front = 0;
        int behind = 0;
        if (i > 0 && s[i - 1].mode == kByte) {
            front = byteBits(s[i - 1].length + s[i].length) + bits(s[i + 1]);
            if (front > dst + byteBits(s[i - 1].length))
                front = 0;
        }
        if (i + 2 < s.size() && s[i + 2].mode == kByte) {
            behind = bits(s[i]) + byteBits(s[i + 1].length + s[i + 2].length);
            if (behind > dst + byteBits(s[i + 2].length))
                behind = 0;
        }
        const bool takeFront = front != 0 && (behind == 0 || front < behind);
        if (takeFront) {
            s[i - 1].length += s[i].length;
            erase(i);
        } else if (behind != 0) {
            s[i + 1].mode = kByte;
            s[i + 1].length += s[i + 2].length;
            erase(i + 2);
        } else {
            if (i + 2 < s.size() && s[i + 2].mode == kAlphanumeric) {
                s[i + 1].length += s[i + 2].length;
                erase(i + 2);
            }
            s[i].mode = kAlphanumeric;
            s[i].length += s[i + 1].length;
            erase(i + 1);
            if (i > 0 && s[i - 1].mode == kAlphanumeric) {
                s[i - 1].length += s[i].length;
                erase(i);
            }
        }
    }

    // Short segments between bytes cost more than the bytes themselves.
    const int byteHead = 4 + kIndicatorBits[group][kByte];
    for (size_t i = 0; i + 1 < s.size();) {
        const int src = bits(s[i]) + bits(s[i + 1]);
        int dst = byteBits(s[i].length + s[i + 1].length);
        if (i > 0 && s[i - 1].mode == kByte)
            dst -= byteHead;
        if (i + 2 < s.size() && s[i + 2].mode == kByte)
            dst -= byteHead;
        if (src <= dst) {
            ++i;
            continue;
        }
        if (i > 0 && s[i - 1].mode == kByte) {
            s[i - 1].length += s[i].length;
            erase(i);
            --i;
        }
        if (i + 2 < s.size() && s[i + 2].mode == kByte) {
            s[i + 1].length += s[i + 2].length;
            erase(i + 2);
        }
        s[i].mode = kByte;
        s[i].length += s[i + 1].length;
        erase(i + 1);
        if (i > 0)
            --i;
    }
}

int QrEncoder::SegmentBits(int group) const
{
    int64_t total = 0;
    for (const Segment& seg : m_segments) {
        if (seg.length >= (1 << kIndicatorBits[group][seg.mode]))
            return kMaxDataBits + 1;  // the count does not fit its indicator
        total += ModeBits(seg.mode, seg.length, group);
    }
    return total > kMaxDataBits ? kMaxDataBits + 1 : static_cast<int>(total);
}

void QrEncoder::WriteStream(const uint8_t* text, int group)
{
    std::memset(m_data, 0, sizeof m_data);
    m_nDataBits = 0;
    int pos = 0;
    for (const Segment& seg : m_segments) {
        PutBits(seg.mode, 4);
        PutBits(static_cast<uint32_t>(seg.length), kIndicatorBits[group][seg.mode]);
        const uint8_t* p = text + pos;
        const int n = seg.length;
        if (seg.mode == kNumeric) {
            int i = 0;
            for (; i + 3 <= n; i += 3)
                PutBits(static_cast<uint32_t>((p[i] - '0') * 100 + (p[i + 1] - '0') * 10 + (p[i + 2] - '0')), 10);
            if (n - i == 2)
                PutBits(static_cast<uint32_t>((p[i] - '0') * 10 + (p[i + 1] - '0')), 7);
            else if (n - i == 1)
                PutBits(static_cast<uint32_t>(p[i] - '0'), 4);
        } else if (seg.mode == kAlphanumeric) {
            int i = 0;
            for (; i + 2 <= n; i += 2)
                PutBits(static_cast<uint32_t>(kAlnumValue[p[i]] * 45 + kAlnumValue[p[i + 1]]), 11);
            if (i < n)
                PutBits(static_cast<uint32_t>(kAlnumValue[p[i]]), 6);
        } else {
            for (int i = 0; i < n; ++i)
                PutBits(p[i], 8);
        }
        pos += n;
    }
}

namespace {

// The last symbol the thread encoded and what it was asked: a label asks for
// its symbol again when it measures it and then writes it.
struct LastSymbol {
    int level = 0;
    int version = 0;
    bool autoExtend = false;
    int mask = 0;
    std::string text;
    std::unique_ptr<QrEncoder> symbol;
};
thread_local LastSymbol t_last;

}  // namespace

bool QrEncoder::Encode(int level, int version, bool autoExtend, int mask, const char* text)
{
    LastSymbol& last = t_last;
    if (last.symbol && text && last.level == level && last.version == version && last.autoExtend == autoExtend &&
        last.mask == mask && last.text == text) {
        try {
            *this = *last.symbol;
            return true;
        } catch (const std::bad_alloc&) {
        }
    }
    if (!EncodeSymbol(level, version, autoExtend, mask, text))
        return false;
    try {
        if (!last.symbol)
            last.symbol = std::make_unique<QrEncoder>();
        last.text = text;
        *last.symbol = *this;
        last.level = level;
        last.version = version;
        last.autoExtend = autoExtend;
        last.mask = mask;
    } catch (const std::bad_alloc&) {
        last.symbol.reset();
    }
    return true;
}

bool QrEncoder::Measure(int level, int version, bool autoExtend, int mask, const char* text)
{
    int group = 0;
    return WriteData(level, version, autoExtend, mask, text, group);
}

bool QrEncoder::WriteData(int level, int version, bool autoExtend, int mask, const char* text, int& group)
{
    if (text == nullptr || level < 0 || level > 3 || version < 0 || version > kMaxVersion || mask < -1 || mask > 7)
        return false;
    // No symbol holds more than 7089 characters; longer texts stop here.
    const size_t length = strnlen(text, 7090);
    if (length == 0 || length > 7089)
        return false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    m_segments.reserve(length);

    int minimum = 0;
    group = GroupOf(version == 0 ? 1 : version);
    for (; group < 3 && minimum == 0; ++group) {
        Segmentate(bytes, static_cast<int>(length), group);
        const int bits = SegmentBits(group);
        if (bits > kMaxDataBits)
            continue;
        for (int v = kGroupFirst[group]; v <= kGroupLast[group]; ++v) {
            if (DataCodewords(v, level) * 8 >= bits) {
                minimum = v;
                break;
            }
        }
    }
    if (minimum == 0)
        return false;
    --group;
    if (version == 0 || minimum > version) {
        if (version != 0 && !autoExtend)
            return false;
        version = minimum;
    }
    m_nLevel = level;
    m_nVersion = version;
    m_nSize = 4 * version + 17;

    WriteStream(bytes, group);
    return m_nDataBits >= 0;
}

bool QrEncoder::EncodeSymbol(int level, int version, bool autoExtend, int mask, const char* text)
{
    int group = 0;
    if (!WriteData(level, version, autoExtend, mask, text, group))
        return false;
    version = m_nVersion;
    const int capacity = DataCodewords(version, level);
    const int terminator = capacity * 8 - m_nDataBits;
    if (terminator > 0)
        PutBits(0, terminator < 4 ? terminator : 4);
    m_nDataBits = (m_nDataBits + 7) & ~7;
    for (int i = m_nDataBits / 8, k = 0; i < capacity; ++i, ++k)
        m_data[i] = (k & 1) ? 0x11 : 0xEC;

    BuildCodewords();
    BuildFunctionPatterns();
    PlaceCodewords();

    if (mask < 0) {
        int best = -1;
        int bestPenalty = 0;
        for (int m = 0; m < 8; ++m) {
            ApplyMask(m);
            WriteFormat(m);
            const int penalty = Penalty();
            if (best < 0 || penalty < bestPenalty) {
                best = m;
                bestPenalty = penalty;
            }
        }
        mask = best;
    }
    ApplyMask(mask);
    WriteFormat(mask);
    m_nMask = mask;
    for (int x = 0; x < m_nSize; ++x)
        for (int y = 0; y < m_nSize; ++y)
            m_modules[x][y] = (m_modules[x][y] & (kFunctionDark | kMasked)) ? 1 : 0;
    return true;
}

void QrEncoder::BuildCodewords()
{
    const int total = TotalCodewords(m_nVersion);
    const int blocks = BlockCount(m_nVersion, m_nLevel);
    const int ecc = EccPerBlock(m_nVersion, m_nLevel);
    const int shortBlocks = blocks - total % blocks;
    const int shortData = total / blocks - ecc;
    const uint8_t* gen = kGenerators.poly[ecc];

    // Data codewords column by column over the blocks, the longer blocks last.
    int out = 0;
    for (int i = 0; i <= shortData; ++i) {
        for (int b = 0; b < blocks; ++b) {
            if (i == shortData && b < shortBlocks)
                continue;
            const int start = b * shortData + (b > shortBlocks ? b - shortBlocks : 0);
            m_codewords[out++] = m_data[start + i];
        }
    }
    // Error correction codewords, block by block, then interleaved the same way.
    const int dataEnd = out;
    for (int b = 0; b < blocks; ++b) {
        const int start = b * shortData + (b > shortBlocks ? b - shortBlocks : 0);
        const int n = shortData + (b >= shortBlocks ? 1 : 0);
        uint8_t* rem = m_rsWork;
        std::memset(rem, 0, static_cast<size_t>(ecc));
        for (int i = 0; i < n; ++i) {
            const uint8_t factor = m_data[start + i] ^ rem[0];
            std::memmove(rem, rem + 1, static_cast<size_t>(ecc - 1));
            rem[ecc - 1] = 0;
            if (factor != 0) {
                const int lf = kGf.log[factor];
                for (int j = 0; j < ecc; ++j)
                    if (gen[j] != 0)
                        rem[j] ^= kGf.exp[lf + kGf.log[gen[j]]];
            }
        }
        for (int j = 0; j < ecc; ++j)
            m_codewords[dataEnd + j * blocks + b] = rem[j];
    }
}

void QrEncoder::SetFunction(int x, int y, bool dark)
{
    m_modules[x][y] = static_cast<uint8_t>(kFunction | (dark ? kFunctionDark : 0));
}

void QrEncoder::BuildFunctionPatterns()
{
    const int n = m_nSize;
    for (int x = 0; x < n; ++x)
        std::memset(m_modules[x], 0, static_cast<size_t>(n));
    // Timing patterns first; the finders overwrite their ends.
    for (int i = 0; i < n; ++i) {
        SetFunction(6, i, i % 2 == 0);
        SetFunction(i, 6, i % 2 == 0);
    }
    // Finders with their separators.
    const int corners[3][2] = {{3, 3}, {n - 4, 3}, {3, n - 4}};
    for (const auto& c : corners) {
        for (int dy = -4; dy <= 4; ++dy) {
            for (int dx = -4; dx <= 4; ++dx) {
                const int x = c[0] + dx;
                const int y = c[1] + dy;
                if (x < 0 || y < 0 || x >= n || y >= n)
                    continue;
                const int d = dx * dx > dy * dy ? (dx < 0 ? -dx : dx) : (dy < 0 ? -dy : dy);
                SetFunction(x, y, d != 2 && d != 4);
            }
        }
    }
    int centres[7];
    const int count = AlignmentCentres(m_nVersion, centres);
    for (int i = 0; i < count; ++i) {
        for (int j = 0; j < count; ++j) {
            if ((i == 0 && j == 0) || (i == 0 && j == count - 1) || (i == count - 1 && j == 0))
                continue;  // a finder is there
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) {
                    const int d = dx * dx > dy * dy ? (dx < 0 ? -dx : dx) : (dy < 0 ? -dy : dy);
                    SetFunction(centres[i] + dx, centres[j] + dy, d != 1);
                }
        }
    }
    // Format areas are reserved now and written with the mask.
    WriteFormat(0);
    if (m_nVersion >= 7) {
        int rem = m_nVersion;
        for (int i = 0; i < 12; ++i)
            rem = (rem << 1) ^ ((rem >> 11) * 0x1F25);
        const int bits = m_nVersion << 12 | rem;
        for (int i = 0; i < 18; ++i) {
            const bool dark = (bits >> i) & 1;
            const int a = n - 11 + i % 3;
            const int b = i / 3;
            SetFunction(a, b, dark);
            SetFunction(b, a, dark);
        }
    }
}

void QrEncoder::WriteFormat(int mask)
{
    static constexpr int kLevelBits[4] = {1, 0, 3, 2};
    const int data = kLevelBits[m_nLevel] << 3 | mask;
    int rem = data;
    for (int i = 0; i < 10; ++i)
        rem = (rem << 1) ^ ((rem >> 9) * 0x537);
    const int bits = (data << 10 | rem) ^ 0x5412;
    auto bit = [bits](int i) { return ((bits >> i) & 1) != 0; };
    const int n = m_nSize;
    for (int i = 0; i <= 5; ++i)
        SetFunction(8, i, bit(i));
    SetFunction(8, 7, bit(6));
    SetFunction(8, 8, bit(7));
    SetFunction(7, 8, bit(8));
    for (int i = 9; i < 15; ++i)
        SetFunction(14 - i, 8, bit(i));
    for (int i = 0; i < 8; ++i)
        SetFunction(n - 1 - i, 8, bit(i));
    for (int i = 8; i < 15; ++i)
        SetFunction(8, n - 15 + i, bit(i));
    SetFunction(8, n - 8, true);
}

void QrEncoder::PlaceCodewords()
{
    const int n = m_nSize;
    const int totalBits = TotalCodewords(m_nVersion) * 8;
    int index = 0;
    for (int right = n - 1; right >= 1; right -= 2) {
        if (right == 6)
            right = 5;  // skip the vertical timing pattern
        const bool upward = ((right + 1) & 2) == 0;
        for (int vert = 0; vert < n; ++vert) {
            const int y = upward ? n - 1 - vert : vert;
            for (int j = 0; j < 2; ++j) {
                const int x = right - j;
                if (m_modules[x][y] & kFunction)
                    continue;
                if (index < totalBits && ((m_codewords[index >> 3] >> (7 - (index & 7))) & 1))
                    m_modules[x][y] = kDataBit;
                ++index;
            }
        }
    }
}

namespace {

template <class Mask>
void ApplyMaskWith(uint8_t (*modules)[QrEncoder::kMaxModules], int n, Mask mask)
{
    for (int x = 0; x < n; ++x) {
        uint8_t* col = modules[x];
        for (int y = 0; y < n; ++y) {
            const uint8_t m = col[y];
            if (m & kFunction)
                continue;
            const bool dark = ((m & kDataBit) != 0) != mask(y, x);
            col[y] = static_cast<uint8_t>((m & kDataBit) | (dark ? kMasked : 0));
        }
    }
}

}  // namespace

void QrEncoder::ApplyMask(int mask)
{
    // i the row, j the column
    switch (mask) {
    case 0: ApplyMaskWith(m_modules, m_nSize, [](int i, int j) { return (i + j) % 2 == 0; }); break;
    case 1: ApplyMaskWith(m_modules, m_nSize, [](int i, int) { return i % 2 == 0; }); break;
    case 2: ApplyMaskWith(m_modules, m_nSize, [](int, int j) { return j % 3 == 0; }); break;
    case 3: ApplyMaskWith(m_modules, m_nSize, [](int i, int j) { return (i + j) % 3 == 0; }); break;
    case 4: ApplyMaskWith(m_modules, m_nSize, [](int i, int j) { return (i / 2 + j / 3) % 2 == 0; }); break;
    case 5: ApplyMaskWith(m_modules, m_nSize, [](int i, int j) { return (i * j) % 2 + (i * j) % 3 == 0; }); break;
    case 6:
        ApplyMaskWith(m_modules, m_nSize, [](int i, int j) { return ((i * j) % 2 + (i * j) % 3) % 2 == 0; });
        break;
    default:
        ApplyMaskWith(m_modules, m_nSize, [](int i, int j) { return ((i + j) % 2 + (i * j) % 3) % 2 == 0; });
        break;
    }
}

namespace {

// A line of modules as bits, module i at bit kLineStart + i and 1 dark, with
// room on both sides for the modules past the line's ends that a pattern
// looks at: as many words as the line needs.
template <int Words>
struct LineBits {
    static constexpr int kWords = Words;
    uint64_t w[kWords] = {};

    friend LineBits operator&(LineBits a, const LineBits& b) {
        for (int i = 0; i < kWords; ++i)
            a.w[i] &= b.w[i];
        return a;
    }
    friend LineBits operator|(LineBits a, const LineBits& b) {
        for (int i = 0; i < kWords; ++i)
            a.w[i] |= b.w[i];
        return a;
    }
    LineBits operator~() const {
        LineBits r;
        for (int i = 0; i < kWords; ++i)
            r.w[i] = ~w[i];
        return r;
    }
    // Bit i of the result is bit i + k: the module k further on. 0 < k < 64.
    LineBits Ahead(int k) const {
        LineBits r;
        for (int i = 0; i < kWords; ++i)
            r.w[i] = (w[i] >> k) | (i + 1 < kWords ? w[i + 1] << (64 - k) : 0);
        return r;
    }
    // Bit i of the result is bit i - k: the module k back. 0 < k < 64.
    LineBits Behind(int k) const {
        LineBits r;
        for (int i = 0; i < kWords; ++i)
            r.w[i] = (w[i] << k) | (i > 0 ? w[i - 1] >> (64 - k) : 0);
        return r;
    }
    int Count() const {
        int count = 0;
        for (int i = 0; i < kWords; ++i)
            count += __builtin_popcountll(w[i]);
        return count;
    }
};
constexpr int kLineStart = 8;
// Words for a line of n modules and the ten past its end.
constexpr int LineWords(int n) { return (kLineStart + n + 10 + 63) / 64; }
static_assert(LineWords(QrEncoder::kMaxModules) <= 4);

// Runs of five or more and finder-like patterns along one line of n modules,
// all positions at once; n fits in Words.
template <int Words>
int LinePenalty(const uint8_t* m, int n)
{
    using Bits = LineBits<Words>;
    Bits dark, inside;
    // Sixteen modules at a time; a group may straddle two words.
    auto put = [](Bits& bits, int p, uint64_t group) {
        const int bit = kLineStart + p;
        bits.w[bit / 64] |= group << (bit % 64);
        if (bit % 64 != 0 && bit / 64 + 1 < Words)
            bits.w[bit / 64 + 1] |= group >> (64 - bit % 64);
    };
    int p = 0;
#if defined(__SSE2__)
    for (; p + 16 <= n; p += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + p));
        const __m128i clear = _mm_cmpeq_epi8(bytes, _mm_setzero_si128());
        put(dark, p, static_cast<uint64_t>(~_mm_movemask_epi8(clear) & 0xFFFF));
        put(inside, p, 0xFFFF);
    }
#endif
    for (; p < n; ++p) {
        put(dark, p, m[p] != 0);
        put(inside, p, 1);
    }
    // Past the line's ends counts as light.
    const Bits light = ~dark;
    // A run of r >= 5 of one colour costs r - 2: one for each window of five
    // it holds, and two for the window it starts with.
    int penalty = 0;
    for (const Bits& colour : {dark, light & inside}) {
        const Bits five = colour & colour.Ahead(1) & colour.Ahead(2) & colour.Ahead(3) & colour.Ahead(4);
        penalty += five.Count() + 2 * (five & ~five.Behind(1)).Count();
    }
    // Dark, light, dark, dark, dark, light, dark, with a light module on each
    // side and three more light ones before it or after it.
    const Bits finder = dark & light.Ahead(1) & dark.Ahead(2) & dark.Ahead(3) & dark.Ahead(4) &
                            light.Ahead(5) & dark.Ahead(6);
    const Bits before = light.Behind(2) & light.Behind(3) & light.Behind(4);
    const Bits after = light.Ahead(8) & light.Ahead(9) & light.Ahead(10);
    penalty += 40 * (finder & light.Behind(1) & light.Ahead(7) & (before | after)).Count();
    return penalty;
}

}  // namespace

int QrEncoder::Penalty() const
{
    const int n = m_nSize;
    // One byte per module, 1 dark, in column order and in row order.
    uint8_t columns[kMaxModules * kMaxModules];
    uint8_t rows[kMaxModules * kMaxModules];
    int darkCount = 0;
    for (int x = 0; x < n; ++x) {
        const uint8_t* src = m_modules[x];
        uint8_t* col = columns + x * n;
        for (int y = 0; y < n; ++y) {
            const uint8_t d = (src[y] & (kFunctionDark | kMasked)) ? 1 : 0;
            col[y] = d;
            rows[y * n + x] = d;
            darkCount += d;
        }
    }
    const int words = LineWords(n);
    auto linePenalty = words == 1 ? LinePenalty<1> : words == 2 ? LinePenalty<2> : words == 3 ? LinePenalty<3>
                                                                                             : LinePenalty<4>;
    int penalty = 0;
    for (int line = 0; line < n; ++line) {
        penalty += linePenalty(rows + line * n, n);
        penalty += linePenalty(columns + line * n, n);
    }
    for (int y = 0; y + 1 < n; ++y) {
        const uint8_t* a = rows + y * n;
        const uint8_t* b = a + n;
        int blocks = 0;
        for (int x = 0; x + 1 < n; ++x)
            blocks += ((a[x] ^ a[x + 1]) | (a[x] ^ b[x]) | (a[x] ^ b[x + 1])) == 0;
        penalty += 3 * blocks;
    }
    const int light = n * n - darkCount;
    const int d = 50 - 100 * light / (n * n);
    penalty += 10 * ((d < 0 ? -d : d) / 5);
    return penalty;
}
