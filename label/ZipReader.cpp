#include "label/ZipReader.h"

#include "label/Encoding.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <ctime>
#include <new>
#include <vector>

namespace {

// Directory-level status codes.
constexpr int kOk = 0;
constexpr int kErrno = -1;          // a read failed, or no end record
constexpr int kEndOfList = -100;
constexpr int kParamError = -102;
constexpr int kBadArchive = -103;
constexpr int kNoMemory = -104;
constexpr int kCrcError = -105;
constexpr int kOverCap = -106;      // the entry would pass the archive's inflate cap

constexpr uint32_t kLocalSignature = 0x04034B50;
constexpr uint32_t kCentralSignature = 0x02014B50;
constexpr uint32_t kEndSignature = 0x06054B50;
constexpr uint64_t kLocalHeaderSize = 30;
constexpr uint64_t kCentralHeaderSize = 46;
constexpr uint64_t kEndRecordSize = 22;
constexpr uint64_t kMaxCommentBack = 65535;
constexpr std::size_t kInputBufferSize = 16384;
constexpr std::size_t kMaxWantedNameUnits = 255;
constexpr std::size_t kMaxEntryNameUnits = 259;

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

struct CentralHeader {
    uint16_t versionMadeBy = 0;
    uint16_t versionNeeded = 0;
    uint16_t flags = 0;
    uint16_t method = 0;
    uint32_t dosDateTime = 0;
    uint32_t crc = 0;
    uint32_t compressedSize = 0;
    uint32_t uncompressedSize = 0;
    uint16_t nameLength = 0;
    uint16_t extraLength = 0;
    uint16_t commentLength = 0;
    uint16_t diskStart = 0;
    uint16_t internalAttributes = 0;
    uint32_t externalAttributes = 0;
    uint32_t localOffset = 0;
};

// Read state of the one entry that is open for extraction.
struct EntryReadState {
    EntryReadState() : buffer(kInputBufferSize) {}
    ~EntryReadState() {
        if (inflating) {
            inflateEnd(&stream);
        }
    }
    EntryReadState(const EntryReadState&) = delete;
    EntryReadState& operator=(const EntryReadState&) = delete;

    std::vector<uint8_t> buffer;
    std::size_t inputPos = 0;
    std::size_t inputLength = 0;
    z_stream stream{};
    bool inflating = false;
    uint16_t method = 0;
    uint64_t dataPos = 0;
    uint64_t compressedLeft = 0;
    uint64_t uncompressedLeft = 0;
    uint32_t crc = 0;
    uint32_t storedCrc = 0;
};

}  // namespace

struct ZipArchive {
    // Memory source; never read past data + length.
    const uint8_t* data = nullptr;
    uint64_t length = 0;

    uint64_t entryCount = 0;
    uint64_t centralSize = 0;
    uint64_t centralOffset = 0;
    uint64_t endRecordPos = 0;
    uint64_t bytesBefore = 0;  // prefix in front of the archive proper

    int64_t currentIndex = 0;
    uint64_t currentPos = 0;
    CentralHeader current;
    bool currentValid = false;
    // Directory positions of the entries 0, 1, ... reached so far, so that
    // going back to an entry is one step, not a walk from the first entry.
    std::vector<uint64_t> entryPos;

    int openIndex = -1;
    std::unique_ptr<EntryReadState> open;

    int infoIndex = -1;
    ZipEntry info;

    uint64_t maxTotalBytes = 0;
    uint64_t reservedBytes = 0;  // declared sizes of the entries opened so far

    uint64_t Read(uint64_t pos, void* out, uint64_t count) const {
        if (pos >= length) {
            return 0;
        }
        uint64_t n = std::min(count, length - pos);
        std::memcpy(out, data + pos, n);
        return n;
    }
    // Pointer to count bytes at pos, or null when they do not all lie inside.
    const uint8_t* At(uint64_t pos, uint64_t count) const {
        if (pos > length || count > length - pos) {
            return nullptr;
        }
        return data + pos;
    }
};

ZipHandle::ZipHandle() = default;
ZipHandle::~ZipHandle() = default;

namespace ZipReader {
namespace {

// Position of the end-of-central-directory record: the signature nearest the
// end within the last 64 KB, or -1.
int64_t FindCentralDirectory(const ZipArchive& a) {
    const uint64_t back = std::min<uint64_t>(a.length, kMaxCommentBack);
    if (back < 5) {
        return -1;
    }
    for (uint64_t pos = a.length - 4; pos + 1 > a.length - back; --pos) {
        if (Get32(a.data + pos) == kEndSignature) {
            return static_cast<int64_t>(pos);
        }
        if (pos == 0) {
            break;
        }
    }
    return -1;
}

int ReadCentralHeader(ZipArchive& a, uint64_t pos) {
    const uint8_t* p = a.At(pos, kCentralHeaderSize);
    if (p == nullptr) {
        a.currentValid = false;
        return kErrno;
    }
    if (Get32(p) != kCentralSignature) {
        a.currentValid = false;
        return kBadArchive;
    }
    CentralHeader& h = a.current;
    h.versionMadeBy = Get16(p + 4);
    h.versionNeeded = Get16(p + 6);
    h.flags = Get16(p + 8);
    h.method = Get16(p + 10);
    h.dosDateTime = Get32(p + 12);
    h.crc = Get32(p + 16);
    h.compressedSize = Get32(p + 20);
    h.uncompressedSize = Get32(p + 24);
    h.nameLength = Get16(p + 28);
    h.extraLength = Get16(p + 30);
    h.commentLength = Get16(p + 32);
    h.diskStart = Get16(p + 34);
    h.internalAttributes = Get16(p + 36);
    h.externalAttributes = Get32(p + 38);
    h.localOffset = Get32(p + 42);
    a.currentPos = pos;
    a.currentValid = true;
    if (static_cast<uint64_t>(a.currentIndex) == a.entryPos.size() && a.entryPos.size() < a.entryCount) {
        a.entryPos.push_back(pos);  // capacity reserved at the open
    }
    return kOk;
}

int GoToFirstEntry(ZipArchive& a) {
    a.currentIndex = 0;
    if (a.entryCount == 0) {
        a.currentValid = false;
        return kEndOfList;
    }
    return ReadCentralHeader(a, a.centralOffset + a.bytesBefore);
}

int GoToNextEntry(ZipArchive& a) {
    if (!a.currentValid) {
        return kEndOfList;
    }
    if (static_cast<uint64_t>(a.currentIndex) + 1 >= a.entryCount) {
        return kEndOfList;
    }
    const CentralHeader& h = a.current;
    const uint64_t next = a.currentPos + kCentralHeaderSize + h.nameLength + h.extraLength + h.commentLength;
    ++a.currentIndex;
    return ReadCentralHeader(a, next);
}

int GoToEntry(ZipArchive& a, int index) {
    if (!a.currentValid || index < a.currentIndex) {
        // Back to the entry itself when it was reached before, else to the
        // furthest one reached, and on from there.
        int status;
        if (a.entryPos.empty()) {
            status = GoToFirstEntry(a);
        } else {
            const std::size_t known = std::min<std::size_t>(static_cast<std::size_t>(index), a.entryPos.size() - 1);
            a.currentIndex = static_cast<int64_t>(known);
            status = ReadCentralHeader(a, a.entryPos[known]);
        }
        if (status != kOk) {
            return status;
        }
    }
    while (a.currentIndex < index) {
        int status = GoToNextEntry(a);
        if (status != kOk) {
            return status;
        }
    }
    return kOk;
}

bool SameName(const uint8_t* stored, std::size_t storedLength, const std::vector<char>& wanted) {
    if (storedLength != wanted.size()) {
        return false;
    }
    for (std::size_t i = 0; i < storedLength; ++i) {
        unsigned char a = stored[i];
        unsigned char b = static_cast<unsigned char>(wanted[i]);
        if (a >= 'a' && a <= 'z') a = static_cast<unsigned char>(a - 'a' + 'A');
        if (b >= 'a' && b <= 'z') b = static_cast<unsigned char>(b - 'a' + 'A');
        if (a != b) {
            return false;
        }
    }
    return true;
}

int LocateFile(ZipArchive& a, const std::wstring& name) {
    if (Utf16Length(name) > kMaxWantedNameUnits) {
        return kParamError;
    }
    std::vector<char> wanted;
    if (!name.empty() && !WideToAnsi(name.data(), static_cast<std::ptrdiff_t>(name.size()), wanted)) {
        return kParamError;
    }
    // Always walk from the first entry, so a failed move earlier cannot hide
    // entries that are there.
    const int64_t savedIndex = a.currentIndex;
    const uint64_t savedPos = a.currentPos;
    const CentralHeader savedHeader = a.current;
    const bool savedValid = a.currentValid;

    int status = GoToFirstEntry(a);
    while (status == kOk) {
        const uint8_t* stored = a.At(a.currentPos + kCentralHeaderSize, a.current.nameLength);
        if (stored == nullptr) {
            break;
        }
        if (SameName(stored, a.current.nameLength, wanted)) {
            return kOk;
        }
        status = GoToNextEntry(a);
    }
    a.currentIndex = savedIndex;
    a.currentPos = savedPos;
    a.current = savedHeader;
    a.currentValid = savedValid;
    return kEndOfList;
}

struct LocalHeader {
    uint64_t extraPos = 0;
    uint16_t extraLength = 0;
    uint64_t dataPos = 0;
};

// Checks the current entry's local header against its central header.
int CheckLocalHeader(const ZipArchive& a, LocalHeader& local) {
    const CentralHeader& h = a.current;
    const uint64_t pos = static_cast<uint64_t>(h.localOffset) + a.bytesBefore;
    const uint8_t* p = a.At(pos, kLocalHeaderSize);
    if (p == nullptr || Get32(p) != kLocalSignature) {
        return kBadArchive;
    }
    const uint16_t flags = Get16(p + 6);
    const uint16_t method = Get16(p + 8);
    if (method != h.method || (method != 0 && method != Z_DEFLATED)) {
        return kBadArchive;
    }
    if ((flags & 8) == 0 &&
        (Get32(p + 14) != h.crc || Get32(p + 18) != h.compressedSize || Get32(p + 22) != h.uncompressedSize)) {
        return kBadArchive;
    }
    if (Get16(p + 26) != h.nameLength) {
        return kBadArchive;
    }
    local.extraLength = Get16(p + 28);
    local.extraPos = pos + kLocalHeaderSize + h.nameLength;
    local.dataPos = local.extraPos + local.extraLength;
    return kOk;
}

int CloseCurrentEntry(ZipArchive& a) {
    int status = kOk;
    if (a.open && a.open->uncompressedLeft == 0 && a.open->crc != a.open->storedCrc) {
        status = kCrcError;
    }
    a.open.reset();
    a.openIndex = -1;
    return status;
}

int OpenCurrentEntry(ZipArchive& a, int index) {
    LocalHeader local;
    int status = CheckLocalHeader(a, local);
    if (status != kOk) {
        return status;
    }
    const CentralHeader& h = a.current;
    if (h.uncompressedSize > a.maxTotalBytes - a.reservedBytes) {
        return kOverCap;
    }
    std::unique_ptr<EntryReadState> e;
    try {
        e = std::make_unique<EntryReadState>();
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
    if (h.method == Z_DEFLATED) {
        if (inflateInit2(&e->stream, -MAX_WBITS) != Z_OK) {
            return kNoMemory;
        }
        e->inflating = true;
    }
    e->method = h.method;
    e->dataPos = local.dataPos;
    e->compressedLeft = h.compressedSize;
    e->uncompressedLeft = h.uncompressedSize;
    e->crc = static_cast<uint32_t>(crc32(0, Z_NULL, 0));
    e->storedCrc = h.crc;
    a.reservedBytes += h.uncompressedSize;
    a.open = std::move(e);
    a.openIndex = index;
    return kOk;
}

// Bytes produced into destination, or a negative status. Truncated or
// damaged data is an error, never a loop that makes no progress.
int64_t ReadCurrentFile(ZipArchive& a, uint8_t* destination, uint64_t capacity) {
    EntryReadState* e = a.open.get();
    if (e == nullptr) {
        return kParamError;
    }
    const uint64_t request = std::min(capacity, e->uncompressedLeft);
    uint64_t produced = 0;
    while (produced < request) {
        if (e->inputLength == 0 && e->compressedLeft > 0) {
            const uint64_t n = std::min<uint64_t>(kInputBufferSize, e->compressedLeft);
            if (a.Read(e->dataPos, e->buffer.data(), n) != n) {
                return kErrno;
            }
            e->dataPos += n;
            e->compressedLeft -= n;
            e->inputPos = 0;
            e->inputLength = static_cast<std::size_t>(n);
        }
        uint8_t* out = destination + produced;
        const uint64_t room = std::min<uint64_t>(request - produced, UINT_MAX);
        uint64_t made = 0;
        if (e->method == 0) {
            if (e->inputLength == 0) {
                return kErrno;  // stored data ends before its declared size
            }
            made = std::min<uint64_t>(room, e->inputLength);
            std::memcpy(out, e->buffer.data() + e->inputPos, made);
            e->inputPos += made;
            e->inputLength -= made;
        } else {
            z_stream& z = e->stream;
            z.next_in = e->buffer.data() + e->inputPos;
            z.avail_in = static_cast<uInt>(e->inputLength);
            z.next_out = out;
            z.avail_out = static_cast<uInt>(room);
            const int ret = inflate(&z, Z_SYNC_FLUSH);
            const std::size_t consumed = e->inputLength - z.avail_in;
            e->inputPos += consumed;
            e->inputLength = z.avail_in;
            made = room - z.avail_out;
            if (ret == Z_STREAM_END) {
                if (made < e->uncompressedLeft) {
                    return kErrno;  // the stream ends before its declared size
                }
            } else if (ret != Z_OK || (made == 0 && consumed == 0)) {
                return kErrno;
            }
        }
        e->crc = static_cast<uint32_t>(crc32(e->crc, out, static_cast<uInt>(made)));
        e->uncompressedLeft -= made;
        produced += made;
    }
    return static_cast<int64_t>(produced);
}

// Days from 1601-01-01 to the given civil date.
int64_t DaysSince1601(int64_t year, int64_t month, int64_t day) {
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yoe = year - era * 400;
    const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const int64_t daysSince1970 = era * 146097 + doe - 719468;
    return daysSince1970 + 134774;
}

uint64_t CalendarToFileTime(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute,
                            int64_t second) {
    if (month < 1 || month > 12 || day < 1 || day > 31 || year < 1601) {
        return 0;
    }
    const int64_t seconds = DaysSince1601(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    return static_cast<uint64_t>(seconds) * 10000000ull;
}

uint64_t DosToFileTime(uint32_t dosDateTime) {
    const uint32_t date = dosDateTime >> 16;
    const uint32_t time = dosDateTime & 0xFFFF;
    return CalendarToFileTime((date >> 9) + 1980, (date >> 5) & 0x0F, date & 0x1F, time >> 11, (time >> 5) & 0x3F,
                              2 * (time & 0x1F));
}

uint64_t UnixToLocalFileTime(uint32_t seconds) {
    const time_t t = static_cast<time_t>(seconds);
    std::tm tm{};
    if (localtime_r(&t, &tm) == nullptr) {
        return 0;
    }
    return CalendarToFileTime(tm.tm_year + 1900LL, tm.tm_mon + 1LL, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// Applies an extended-timestamp block of the extra field, if any. Blocks are
// walked with every size checked against the field's end.
void ApplyExtendedTimestamps(const uint8_t* extra, std::size_t length, ZipEntry& entry) {
    std::size_t pos = 0;
    while (length - pos >= 4) {
        const uint16_t tag = Get16(extra + pos);
        const std::size_t size = Get16(extra + pos + 2);
        pos += 4;
        if (size > length - pos) {
            return;
        }
        if (tag == 0x5455 && size >= 1) {  // "UT"
            const uint8_t* block = extra + pos;
            const uint8_t flags = block[0];
            std::size_t at = 1;
            uint64_t* targets[] = {&entry.modificationTime, &entry.accessTime, &entry.creationTime};
            for (int bit = 0; bit < 3; ++bit) {
                if ((flags & (1 << bit)) == 0) {
                    continue;
                }
                if (size - at < 4) {
                    break;
                }
                *targets[bit] = UnixToLocalFileTime(Get32(block + at));
                at += 4;
            }
            return;
        }
        pos += size;
    }
}

uint32_t AttributesFrom(uint32_t external) {
    uint32_t attributes = 0x80;  // normal
    if (external & (0x40000000 | 0x10)) {
        attributes |= 0x10;  // directory
    }
    if (external & 0x20) attributes |= 0x20;
    if (external & 0x02) attributes |= 0x02;
    if ((external & 0x01) || !(external & 0x00800000)) attributes |= 0x01;
    if (external & 0x04) attributes |= 0x04;
    return attributes;
}

std::wstring EntryName(const uint8_t* stored, std::size_t length) {
    std::vector<wchar_t> wide;
    if (!AnsiToWide(reinterpret_cast<const char*>(stored), static_cast<std::ptrdiff_t>(length), wide)) {
        return {};
    }
    std::wstring name;
    std::size_t units = 0;
    for (wchar_t c : wide) {
        units += Utf16Units(c);
        if (units > kMaxEntryNameUnits) {
            break;
        }
        name.push_back(c);
    }
    return name;
}

ZipResult DescribeEntry(ZipArchive& a, int index, ZipEntry& entry) {
    if (index < -1 || (index >= 0 && static_cast<uint64_t>(index) >= a.entryCount)) {
        return kZipBadArgument;
    }
    CloseCurrentEntry(a);
    if (index == -1) {
        entry = ZipEntry{};
        entry.index = static_cast<int>(a.entryCount);
        entry.attributes = 0;
        return kZipOk;
    }
    if (index == a.infoIndex) {
        entry = a.info;
        return kZipOk;
    }
    if (GoToEntry(a, index) != kOk) {
        return kZipBadArgument;
    }
    LocalHeader local;
    if (CheckLocalHeader(a, local) != kOk) {
        return kZipBadLocalHeader;
    }
    const uint8_t* extra = a.At(local.extraPos, local.extraLength);
    if (extra == nullptr) {
        return kZipBadLocalExtra;
    }
    const CentralHeader& h = a.current;
    const uint8_t* stored = a.At(a.currentPos + kCentralHeaderSize, h.nameLength);
    if (stored == nullptr) {
        return kZipBadArgument;
    }
    ZipEntry e;
    e.index = index;
    e.name = EntryName(stored, h.nameLength);
    e.attributes = AttributesFrom(h.externalAttributes);
    e.modificationTime = e.accessTime = e.creationTime = DosToFileTime(h.dosDateTime);
    ApplyExtendedTimestamps(extra, local.extraLength, e);
    e.compressedSize = h.compressedSize;
    e.uncompressedSize = h.uncompressedSize;
    a.info = e;
    a.infoIndex = index;
    entry = std::move(e);
    return kZipOk;
}

ZipResult CheckHandle(const ZipHandle* handle) {
    if (handle == nullptr || !handle->m_pArchive) {
        return kZipBadArgument;
    }
    if (handle->m_nMode != 1) {
        return kZipWrongMode;
    }
    return kZipOk;
}

}  // namespace

std::unique_ptr<ZipHandle> OpenFromMemory(const void* data, uint64_t length, uint64_t maxTotalBytes) {
    if (data == nullptr) {
        return nullptr;
    }
    try {
        auto a = std::make_unique<ZipArchive>();
        a->data = static_cast<const uint8_t*>(data);
        a->length = length;
        a->maxTotalBytes = maxTotalBytes;

        const int64_t found = FindCentralDirectory(*a);
        if (found < 0) {
            return nullptr;
        }
        const uint64_t pos = static_cast<uint64_t>(found);
        const uint8_t* p = a->At(pos, kEndRecordSize);
        if (p == nullptr) {
            return nullptr;
        }
        const uint16_t diskNumber = Get16(p + 4);
        const uint16_t centralDisk = Get16(p + 6);
        const uint16_t entriesHere = Get16(p + 8);
        const uint16_t entriesTotal = Get16(p + 10);
        a->centralSize = Get32(p + 12);
        a->centralOffset = Get32(p + 16);
        if (diskNumber != 0 || centralDisk != 0 || entriesHere != entriesTotal) {
            return nullptr;
        }
        if (pos < a->centralOffset + a->centralSize) {
            return nullptr;
        }
        a->entryCount = entriesTotal;
        a->entryPos.reserve(entriesTotal);
        a->endRecordPos = pos;
        a->bytesBefore = pos - (a->centralOffset + a->centralSize);
        GoToFirstEntry(*a);  // an archive without readable entries still opens

        auto handle = std::make_unique<ZipHandle>();
        handle->m_pArchive = std::move(a);
        return handle;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

ZipResult FindEntry(ZipHandle* handle, const std::wstring& name, int& index, ZipEntry& entry, uint64_t maxBytes) {
    index = -1;
    entry = ZipEntry{};
    if (ZipResult check = CheckHandle(handle); check != kZipOk) {
        return check;
    }
    ZipArchive& a = *handle->m_pArchive;
    try {
        if (LocateFile(a, name) != kOk) {
            return kZipNotFound;
        }
        const int found = static_cast<int>(a.currentIndex);
        CloseCurrentEntry(a);
        const uint32_t declared = a.current.uncompressedSize;
        if (declared > maxBytes || declared > a.maxTotalBytes - a.reservedBytes) {
            return kZipTooLarge;
        }
        index = found;
        ZipEntry info;
        ZipResult result = DescribeEntry(a, found, info);
        if (result == kZipOk) {
            entry = std::move(info);
        }
        return result;
    } catch (const std::bad_alloc&) {
        index = -1;
        return kZipNotFound;
    }
}

ZipResult GetEntryInfo(ZipHandle* handle, int index, ZipEntry& entry) {
    entry = ZipEntry{};
    if (ZipResult check = CheckHandle(handle); check != kZipOk) {
        return check;
    }
    try {
        return DescribeEntry(*handle->m_pArchive, index, entry);
    } catch (const std::bad_alloc&) {
        entry = ZipEntry{};
        return kZipBadArgument;
    }
}

ZipResult ExtractEntry(ZipHandle* handle, int index, void* destination, uint64_t capacity) {
    if (ZipResult check = CheckHandle(handle); check != kZipOk) {
        return check;
    }
    ZipArchive& a = *handle->m_pArchive;
    if (index < 0 || static_cast<uint64_t>(index) >= a.entryCount) {
        CloseCurrentEntry(a);
        return kZipBadArgument;
    }
    if (index != a.openIndex) {
        CloseCurrentEntry(a);
        if (GoToEntry(a, index) == kOk && OpenCurrentEntry(a, index) == kOverCap) {
            return kZipTooLarge;
        }
    }
    if (!a.open) {
        return kZipReadFailed;
    }
    if (destination == nullptr && capacity > 0) {
        return kZipBadArgument;
    }
    const int64_t produced = ReadCurrentFile(a, static_cast<uint8_t*>(destination), capacity);
    if (produced < 0) {
        CloseCurrentEntry(a);
        return kZipReadFailed;
    }
    if (produced > 0) {
        if (a.open->uncompressedLeft == 0 && a.open->crc != a.open->storedCrc) {
            // Damaged content is not handed on, even to a caller that only
            // looks at the bytes.
            std::memset(destination, 0, static_cast<std::size_t>(produced));
            CloseCurrentEntry(a);
            return kZipCrcMismatch;
        }
        return kZipMoreData;
    }
    return CloseCurrentEntry(a) == kCrcError ? kZipCrcMismatch : kZipOk;
}

ZipResult Close(std::unique_ptr<ZipHandle>& handle) {
    if (ZipResult check = CheckHandle(handle.get()); check != kZipOk) {
        return check;
    }
    CloseCurrentEntry(*handle->m_pArchive);
    handle.reset();
    return kZipOk;
}

}  // namespace ZipReader
