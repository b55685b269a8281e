// QR Code model 2 encoder: numeric, alphanumeric and byte modes over the raw
// bytes of a text (no Kanji mode), one object per drawing.
#pragma once

#include <cstdint>
#include <vector>

class QrEncoder {
public:
    static constexpr int kMaxVersion = 40;
    static constexpr int kMaxModules = 4 * kMaxVersion + 17;  // 177
    static constexpr int kMaxDataBits = 23648;
    static constexpr int kMaxDataCodewords = 2956;
    static constexpr int kMaxCodewords = 3706;
    static constexpr int kMaxBlockCodewords = 153;

    enum Mode : uint8_t { kNumeric = 1, kAlphanumeric = 2, kByte = 4 };
    struct Segment {
        uint8_t mode;
        int length;  // bytes of the text
    };

    // level 0 L, 1 M, 2 Q, 3 H; version 0 automatic or 1-40; mask -1 automatic or 0-7.
    // Builds the module matrix; false for an empty text, a text too long, or a bad argument.
    bool Encode(int level, int version, bool autoExtend, int mask, const char* text);
    // What Encode would give without building the matrix: true and m_nVersion
    // and m_nSize set exactly where Encode succeeds.
    bool Measure(int level, int version, bool autoExtend, int mask, const char* text);

    // After a successful Encode: module (x, y) is dark.
    bool IsDark(int x, int y) const { return m_modules[x][y] != 0; }

    // Tables, exposed for their consistency checks.
    static int TotalCodewords(int version);
    static int DataCodewords(int version, int level);
    static int BlockCount(int version, int level);
    static int EccPerBlock(int version, int level);
    // Alignment pattern centres of a version; returns their count (at most 7).
    static int AlignmentCentres(int version, int out[7]);
    // The mask penalty of the module matrix as it stands (dark = flag 0x10 or 0x01).
    int Penalty() const;

    int m_nLevel = 0;
    int m_nVersion = 0;
    int m_nMask = -1;
    int m_nSize = 0;
    uint8_t m_modules[kMaxModules][kMaxModules];  // [column][row]
    int m_nDataBits = 0;
    uint8_t m_data[kMaxDataCodewords];
    std::vector<Segment> m_segments;
    uint8_t m_codewords[kMaxCodewords];
    uint8_t m_rsWork[kMaxBlockCodewords];

private:
    bool EncodeSymbol(int level, int version, bool autoExtend, int mask, const char* text);
    // Chooses the version and writes the data bits; the group of versions in group.
    bool WriteData(int level, int version, bool autoExtend, int mask, const char* text, int& group);
    int SegmentBits(int group) const;
    void Segmentate(const uint8_t* text, int length, int group);
    void WriteStream(const uint8_t* text, int group);
    void PutBits(uint32_t value, int count);
    void BuildCodewords();
    void BuildFunctionPatterns();
    void SetFunction(int x, int y, bool dark);
    void PlaceCodewords();
    void ApplyMask(int mask);
    void WriteFormat(int mask);
};
