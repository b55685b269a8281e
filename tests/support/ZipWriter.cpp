#include "support/ZipWriter.h"

#include <zlib.h>

#include <stdexcept>

namespace testsupport {

namespace {

void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

void PutBytes(std::vector<uint8_t>& out, const void* data, std::size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    out.insert(out.end(), p, p + size);
}

}  // namespace

std::vector<uint8_t> RawDeflate(const std::vector<uint8_t>& data) {
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2");
    }
    std::vector<uint8_t> out(deflateBound(&z, static_cast<uLong>(data.size())));
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int ret = deflate(&z, Z_FINISH);
    deflateEnd(&z);
    if (ret != Z_STREAM_END) {
        throw std::runtime_error("deflate");
    }
    out.resize(z.total_out);
    return out;
}

std::vector<uint8_t> ExtraBlock(uint16_t tag, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out;
    Put16(out, tag);
    Put16(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

ZipWriter::Entry& ZipWriter::AddEntry(const std::string& name, const std::vector<uint8_t>& data, bool deflate) {
    Entry& e = m_entries.emplace_back();
    e.name = name;
    e.data = data;
    e.deflate = deflate;
    return e;
}

ZipWriter::Entry& ZipWriter::AddEntry(const std::string& name, const std::string& text, bool deflate) {
    return AddEntry(name, std::vector<uint8_t>(text.begin(), text.end()), deflate);
}

std::vector<uint8_t> ZipWriter::Build() const {
    std::vector<uint8_t> out = m_prefix;
    std::vector<uint8_t> central;
    const std::size_t base = m_prefix.size();  // offsets count from the archive proper
    for (const Entry& e : m_entries) {
        const uint16_t method = e.method.value_or(e.deflate ? Z_DEFLATED : 0);
        const std::vector<uint8_t> packed = e.payload ? *e.payload : (e.deflate ? RawDeflate(e.data) : e.data);
        const uint32_t crc = e.crc.value_or(
            static_cast<uint32_t>(crc32(crc32(0, Z_NULL, 0), e.data.data(), static_cast<uInt>(e.data.size()))));
        const uint32_t compressed = e.compressedSize.value_or(static_cast<uint32_t>(packed.size()));
        const uint32_t uncompressed = e.uncompressedSize.value_or(static_cast<uint32_t>(e.data.size()));
        const bool descriptor = (e.flags & 8) != 0;
        const uint32_t offset = static_cast<uint32_t>(out.size() - base);

        Put32(out, 0x04034B50);
        Put16(out, 20);
        Put16(out, e.flags);
        Put16(out, e.localMethod.value_or(method));
        Put32(out, e.dosDateTime);
        Put32(out, descriptor ? 0 : crc);
        Put32(out, descriptor ? 0 : compressed);
        Put32(out, descriptor ? 0 : uncompressed);
        Put16(out, static_cast<uint32_t>(e.name.size()));
        Put16(out, e.localExtraLength.value_or(static_cast<uint16_t>(e.localExtra.size())));
        PutBytes(out, e.name.data(), e.name.size());
        PutBytes(out, e.localExtra.data(), e.localExtra.size());
        PutBytes(out, packed.data(), packed.size());
        if (descriptor) {
            Put32(out, 0x08074B50);
            Put32(out, crc);
            Put32(out, compressed);
            Put32(out, uncompressed);
        }

        Put32(central, 0x02014B50);
        Put16(central, 20);  // made by: FAT
        Put16(central, 20);
        Put16(central, e.flags);
        Put16(central, method);
        Put32(central, e.dosDateTime);
        Put32(central, crc);
        Put32(central, compressed);
        Put32(central, uncompressed);
        Put16(central, static_cast<uint32_t>(e.name.size()));
        Put16(central, static_cast<uint32_t>(e.centralExtra.size()));
        Put16(central, 0);  // comment
        Put16(central, 0);  // disk
        Put16(central, 0);  // internal attributes
        Put32(central, e.externalAttributes);
        Put32(central, e.localOffset.value_or(offset));
        PutBytes(central, e.name.data(), e.name.size());
        PutBytes(central, e.centralExtra.data(), e.centralExtra.size());
    }
    const uint32_t centralOffset = static_cast<uint32_t>(out.size() - base);
    out.insert(out.end(), central.begin(), central.end());
    const uint16_t count = static_cast<uint16_t>(m_entries.size());
    Put32(out, 0x06054B50);
    Put16(out, m_end.diskNumber.value_or(0));
    Put16(out, m_end.centralDisk.value_or(0));
    Put16(out, m_end.entriesOnDisk.value_or(count));
    Put16(out, m_end.entriesTotal.value_or(count));
    Put32(out, m_end.centralSize.value_or(static_cast<uint32_t>(central.size())));
    Put32(out, m_end.centralOffset.value_or(centralOffset));
    Put16(out, static_cast<uint32_t>(m_comment.size()));
    PutBytes(out, m_comment.data(), m_comment.size());
    return out;
}

}  // namespace testsupport
