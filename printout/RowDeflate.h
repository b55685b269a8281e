// Picture rows in zlib's format (RFC 1950, deflate of RFC 1951), made
// quickly rather than small: a page is mostly rows that repeat the row above
// and runs of one colour, which are taken as such, and the rest goes as it
// is, all under deflate's fixed codes. zlib's quickest setting takes about
// three times as long on a label's page, for a little less.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vantik {

class RowDeflate {
public:
    // Starts a stream of rows of rowBytes each, pixels pixelBytes apart
    // (both at least 1); what an earlier stream wrote is dropped, its memory
    // kept. May throw std::bad_alloc.
    void Begin(size_t rowBytes, size_t pixelBytes);
    // Adds the next row of rowBytes bytes. May throw std::bad_alloc.
    void AddRow(const uint8_t* row);
    // Ends the stream: its bytes are Data() and Size(). May throw
    // std::bad_alloc.
    void Finish();

    const uint8_t* Data() const { return m_out.data(); }
    size_t Size() const { return m_nSize; }

private:
    void Put(uint64_t bits, int count);
    void Literal(uint8_t value);
    void Match(size_t length, uint32_t distanceBits, int distanceCount);
    void Flush(bool all);

    std::vector<uint8_t> m_out;
    size_t m_nSize = 0;
    uint64_t m_bits = 0;
    int m_nBits = 0;
    std::vector<uint8_t> m_previous;
    bool m_bHasPrevious = false;
    size_t m_nRowBytes = 0;
    size_t m_nPixelBytes = 1;
    // The codes of the two distances matches take: the row above, the pixel
    // before.
    uint32_t m_nAboveBits = 0, m_nBeforeBits = 0;
    int m_nAboveCount = 0, m_nBeforeCount = 0;
    uint32_t m_nAdler = 1;
};

}  // namespace vantik
