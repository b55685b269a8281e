// Builds zip archives in memory for tests: stored or deflated entries, an
// optional prefix and comment, and fields that can be made to lie so that
// hostile archives are easy to write.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

class ZipWriter {
public:
    struct Entry {
        std::string name;            // bytes as stored in the archive
        std::vector<uint8_t> data;   // uncompressed content
        bool deflate = true;
        uint16_t flags = 0;          // bit 3: CRC and sizes in a data descriptor
        uint32_t dosDateTime = 0x58A63905;  // 2024-05-06 07:08:10, date in the high half
        uint32_t externalAttributes = 0;
        std::vector<uint8_t> localExtra;
        std::vector<uint8_t> centralExtra;
        // Lies, written in place of the true values.
        std::optional<uint32_t> crc;               // both headers
        std::optional<uint32_t> compressedSize;    // both headers
        std::optional<uint32_t> uncompressedSize;  // both headers
        std::optional<uint16_t> method;            // both headers
        std::optional<uint16_t> localMethod;
        std::optional<uint16_t> localExtraLength;
        std::optional<uint32_t> localOffset;       // in the central header
        std::optional<std::vector<uint8_t>> payload;  // replaces the compressed bytes
    };

    // Fields of the end-of-central-directory record that can lie.
    struct EndRecord {
        std::optional<uint16_t> diskNumber;
        std::optional<uint16_t> centralDisk;
        std::optional<uint16_t> entriesOnDisk;
        std::optional<uint16_t> entriesTotal;
        std::optional<uint32_t> centralSize;
        std::optional<uint32_t> centralOffset;
    };

    // The returned entry stays valid while the writer lives; change it to lie.
    Entry& AddEntry(const std::string& name, const std::vector<uint8_t>& data, bool deflate = true);
    Entry& AddEntry(const std::string& name, const std::string& text, bool deflate = true);

    void SetPrefix(std::vector<uint8_t> prefix) { m_prefix = std::move(prefix); }
    void SetComment(std::string comment) { m_comment = std::move(comment); }
    EndRecord& End() { return m_end; }

    std::vector<uint8_t> Build() const;

private:
    std::deque<Entry> m_entries;
    std::vector<uint8_t> m_prefix;
    std::string m_comment;
    EndRecord m_end;
};

// Raw deflate (no zlib header) of the bytes.
std::vector<uint8_t> RawDeflate(const std::vector<uint8_t>& data);
// One extra-field block: tag, size, data.
std::vector<uint8_t> ExtraBlock(uint16_t tag, const std::vector<uint8_t>& data);

}  // namespace testsupport
