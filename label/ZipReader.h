// Reader of zip archives held in memory: single disk, entries stored or
// deflated, no encryption. The template package arrives this way.
//
// Sizes declared by an archive are never trusted for allocation: the reader
// allocates one 16 KB input buffer per open entry and inflates straight into
// the caller's buffer; it remembers where each entry's directory record lies
// (8 bytes an entry, 512 KB at most), so entries may be visited in any order. A lookup refuses an entry whose declared size is above
// the caller's cap, and an archive refuses to inflate more than its total cap,
// so a caller may size its buffer from a found entry.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

enum ZipResult : uint32_t {
    kZipOk = 0,
    kZipNotFound = 0x500,
    kZipMoreData = 0x600,         // bytes were extracted; the entry may go on
    kZipBadLocalHeader = 0x700,   // local header disagrees with the central one
    kZipBadLocalExtra = 0x800,    // the archive ends inside the local extra field
    kZipTooLarge = 0x900,         // declared size above the entry or archive cap
    kZipCrcMismatch = 0xA00,      // the extracted bytes do not match their CRC-32
    kZipBadArgument = 0x10000,
    kZipWrongMode = 0x80000,
    kZipReadFailed = 0x5000000,   // the entry's data is truncated or damaged
};

// Caps on what an archive may inflate to.
inline constexpr uint64_t kZipMaxJsonBytes = 16ull << 20;      // the label description
inline constexpr uint64_t kZipMaxPictureBytes = 32ull << 20;   // one picture
inline constexpr uint64_t kZipMaxArchiveBytes = 256ull << 20;  // all entries of one archive together

// Times are FILETIME values: 100 ns intervals since 1601-01-01.
struct ZipEntry {
    int index = -1;
    std::wstring name;  // at most 259 UTF-16 units
    uint32_t attributes = 0;  // Windows file attribute bits
    uint64_t accessTime = 0;
    uint64_t creationTime = 0;
    uint64_t modificationTime = 0;
    uint32_t compressedSize = 0;
    uint32_t uncompressedSize = 0;
};

struct ZipArchive;

// What the caller holds for one open archive. Give it back with
// ZipReader::Close; destroying it also releases everything.
struct ZipHandle {
    ZipHandle();
    ~ZipHandle();
    ZipHandle(const ZipHandle&) = delete;
    ZipHandle& operator=(const ZipHandle&) = delete;

    int m_nMode = 1;  // 1: opened for reading
    std::unique_ptr<ZipArchive> m_pArchive;
};

namespace ZipReader {

// Opens the archive over bytes that the caller keeps alive until Close. Null
// when the data is not a single-disk zip archive. Bytes in front of the
// archive are allowed. maxTotalBytes caps what all extractions together may
// produce.
std::unique_ptr<ZipHandle> OpenFromMemory(const void* data, uint64_t length,
                                          uint64_t maxTotalBytes = kZipMaxArchiveBytes);

// Looks up an entry by name; ASCII letters match without regard to case.
// Found: kZipOk, its index and description. An entry whose declared size is
// above maxBytes or above what the archive may still inflate gives
// kZipTooLarge with index -1 and an empty entry, like one that is not found.
ZipResult FindEntry(ZipHandle* handle, const std::wstring& name, int& index, ZipEntry& entry,
                    uint64_t maxBytes = kZipMaxPictureBytes);

// Describes the entry at index (0 up to the number of entries); -1 describes
// the archive: its index field holds the number of entries. kZipBadArgument
// past the last entry, kZipBadLocalHeader or kZipBadLocalExtra for an entry
// whose local header is unusable. The sizes are as declared: cap them before
// sizing a buffer from them.
ZipResult GetEntryInfo(ZipHandle* handle, int index, ZipEntry& entry);

// Extracts up to capacity bytes of the entry into destination. kZipMoreData
// when bytes were produced (call again to continue), kZipOk once nothing is
// left. kZipCrcMismatch when the entry's last byte was produced and the
// CRC-32 does not match (the bytes of that call are zeroed); kZipReadFailed on
// truncated or damaged data.
ZipResult ExtractEntry(ZipHandle* handle, int index, void* destination, uint64_t capacity);

// Closes the archive and frees it with the handle (handle becomes null).
ZipResult Close(std::unique_ptr<ZipHandle>& handle);

}  // namespace ZipReader
