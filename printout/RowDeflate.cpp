#include "printout/RowDeflate.h"

#include <algorithm>
#include <new>

namespace vantik {

RowDeflate::~RowDeflate() {
    if (m_bOpen)
        deflateEnd(&m_stream);
}

void RowDeflate::Begin(size_t rowBytes) {
    m_nRowBytes = std::max<size_t>(rowBytes, 1);
    m_nSize = 0;
    if (m_bOpen) {
        deflateReset(&m_stream);
        return;
    }
    m_stream = z_stream{};
    if (deflateInit(&m_stream, Z_BEST_SPEED) != Z_OK)
        throw std::bad_alloc();
    m_bOpen = true;
}

void RowDeflate::Deflate(int flush) {
    for (;;) {
        if (m_out.size() - m_nSize < 4096)
            m_out.resize(std::max<size_t>(m_out.size() * 2, 65536));
        m_stream.next_out = m_out.data() + m_nSize;
        m_stream.avail_out = static_cast<uInt>(std::min<size_t>(m_out.size() - m_nSize, 1u << 30));
        const uInt room = m_stream.avail_out;
        const int result = deflate(&m_stream, flush);
        m_nSize += room - m_stream.avail_out;
        if (result == Z_STREAM_END || (flush == Z_NO_FLUSH && m_stream.avail_in == 0 && m_stream.avail_out != 0))
            return;
        if (result != Z_OK && result != Z_BUF_ERROR)
            throw std::bad_alloc();
    }
}

void RowDeflate::AddRow(const uint8_t* row) {
    // A row longer than zlib counts at once goes in pieces.
    for (size_t done = 0; done < m_nRowBytes;) {
        const size_t piece = std::min<size_t>(m_nRowBytes - done, 1u << 30);
        m_stream.next_in = const_cast<Bytef*>(row + done);
        m_stream.avail_in = static_cast<uInt>(piece);
        Deflate(Z_NO_FLUSH);
        done += piece;
    }
}

void RowDeflate::Finish() {
    m_stream.next_in = nullptr;
    m_stream.avail_in = 0;
    Deflate(Z_FINISH);
}

}  // namespace vantik
