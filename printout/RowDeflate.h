// Picture rows deflated by zlib as they come, at its quickest level: a
// page is mostly rows that repeat the row above and runs of one colour,
// which the quickest level takes about as well as the default one, in a
// fraction of its time.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vantik {

class RowDeflate {
public:
    RowDeflate() = default;
    ~RowDeflate();
    RowDeflate(const RowDeflate&) = delete;
    RowDeflate& operator=(const RowDeflate&) = delete;

    // Starts a stream of rows of rowBytes each (at least 1); what an earlier
    // stream wrote is dropped, its memory kept. May throw std::bad_alloc.
    void Begin(size_t rowBytes);
    // Adds the next row of rowBytes bytes. May throw std::bad_alloc.
    void AddRow(const uint8_t* row);
    // Ends the stream: its bytes are Data() and Size(). May throw
    // std::bad_alloc.
    void Finish();

    const uint8_t* Data() const { return m_out.data(); }
    size_t Size() const { return m_nSize; }

private:
    // Deflates what the stream holds with flush until zlib is done with it.
    void Deflate(int flush);

    z_stream m_stream{};
    bool m_bOpen = false;
    std::vector<uint8_t> m_out;
    size_t m_nSize = 0;
    size_t m_nRowBytes = 0;
};

}  // namespace vantik
