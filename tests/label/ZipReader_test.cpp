/*
 * Exercises ZipReader on archives held in memory, built by the test ZipWriter (whose entry and
 * end-record fields can be set to lie) or read from a fixture. Each test follows the reader's call
 * order: OpenFromMemory yields a handle, FindEntry or GetEntryInfo describes an entry by name or
 * index, ExtractEntry is called once or repeatedly into a caller buffer, and Close frees the
 * handle and nulls the owning pointer. Results are ZipResult codes. The handle carries state
 * across calls: the entry being extracted and the inflated bytes counted against the archive-wide
 * cap given to OpenFromMemory.
 */
#include "label/ZipReader.h"

#include "label/Encoding.h"
#include "support/Fixtures.h"
#include "support/ZipWriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

using testsupport::ZipWriter;

namespace {

// Compressible but not trivial content, longer than one 16 KB input block.
std::vector<uint8_t> Pattern(std::size_t size, uint32_t seed = 1) {
    std::vector<uint8_t> v(size);
    uint32_t x = seed;
    for (std::size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        v[i] = static_cast<uint8_t>((x >> 16) % 7 + 'a' + (i / 100) % 3);
    }
    return v;
}

// Shift-and-xor steps on a 32-bit state, keeping the low byte of each; used below for an entry
// stored without compression.
std::vector<uint8_t> Incompressible(std::size_t size) {
    std::vector<uint8_t> v(size);
    uint32_t x = 7;
    for (auto& b : v) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x);
    }
    return v;
}

// A handle kept with the bytes it reads from.
struct Opened {
    std::vector<uint8_t> bytes;
    // Declared after bytes, so it is destroyed first, before the buffer it was opened over goes
    // away.
    std::unique_ptr<ZipHandle> handle;
};

// The archive is built into o.bytes before opening, so the handle reads memory the returned value
// owns; maxTotal caps the bytes inflated over the whole archive, lowered to 3000 in
// CapsWhatOneArchiveInflates.
Opened Open(const ZipWriter& writer, uint64_t maxTotal = kZipMaxArchiveBytes) {
    Opened o{writer.Build(), nullptr};
    o.handle = ZipReader::OpenFromMemory(o.bytes.data(), o.bytes.size(), maxTotal);
    return o;
}

struct Found {
    ZipResult result;
    int index;
    ZipEntry entry;
};

Found Find(ZipHandle* handle, const std::wstring& name, uint64_t maxBytes = kZipMaxPictureBytes) {
    // Index 99 and entry index 42 are presets FindEntry must replace: a miss must report -1 in
    // both, as MatchesNamesWithoutAsciiCase expects.
    Found f{kZipOk, 99, {}};
    f.entry.index = 42;  // must be overwritten
    // maxBytes is the caller's per-entry cap: an entry declaring more ends in kZipTooLarge, as the
    // hostile and cap tests check.
    f.result = ZipReader::FindEntry(handle, name, f.index, f.entry, maxBytes);
    return f;
}

// The label load's way: one call into a buffer of the entry's size.
std::vector<uint8_t> ExtractWhole(ZipHandle* handle, int index, uint32_t size, ZipResult& result) {
    // Sized exactly to the declared size; a good entry fills it and the call returns kZipMoreData,
    // because the end of the entry is reported only by a further call.
    std::vector<uint8_t> buffer(size);
    result = ZipReader::ExtractEntry(handle, index, buffer.data(), buffer.size());
    return buffer;
}

// Names go through WideToAnsi so the archive stores the bytes the reader must decode back to the
// same wide name.
std::string Ansi(const std::wstring& text) {
    std::vector<char> bytes;
    WideToAnsi(text.data(), static_cast<std::ptrdiff_t>(text.size()), bytes);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

TEST(ZipReader, StoredAndDeflatedEntriesExtractIdentically) {
    const std::vector<uint8_t> content = Pattern(70000);
    struct Layout {
        std::size_t prefix;
        std::size_t comment;
    } layouts[] = {{0, 0}, {100, 0}, {0, 60000}, {100, 65513}};
    for (const auto& layout : layouts) {
        SCOPED_TRACE(testing::Message() << "prefix " << layout.prefix << " comment " << layout.comment);
        ZipWriter w;
        w.SetPrefix(Pattern(layout.prefix, 3));
        w.SetComment(std::string(layout.comment, 'c'));
        // The same 70000 bytes stored and deflated, spanning several 16 KB input blocks, must come
        // back identical from both paths.
        w.AddEntry("stored.bin", content, false);
        w.AddEntry("deflated.bin", content, true);
        w.AddEntry("empty.txt", std::string(), false);
        Opened o = Open(w);
        ASSERT_TRUE(o.handle);

        for (const wchar_t* name : {L"stored.bin", L"deflated.bin"}) {
            Found f = Find(o.handle.get(), name);
            ASSERT_EQ(f.result, kZipOk) << name;
            EXPECT_EQ(f.entry.index, f.index);
            EXPECT_EQ(f.entry.name, name);
            EXPECT_EQ(f.entry.uncompressedSize, content.size());
            ZipResult r;
            EXPECT_EQ(ExtractWhole(o.handle.get(), f.index, f.entry.uncompressedSize, r), content);
            // The exact-size buffer comes back full with kZipMoreData; the follow-up call into 8
            // spare bytes then ends the entry with kZipOk.
            EXPECT_EQ(r, kZipMoreData);
            uint8_t extra[8];
            EXPECT_EQ(ZipReader::ExtractEntry(o.handle.get(), f.index, extra, sizeof extra), kZipOk);
        }
        Found deflated = Find(o.handle.get(), L"deflated.bin");
        EXPECT_LT(deflated.entry.compressedSize, deflated.entry.uncompressedSize);
        Found empty = Find(o.handle.get(), L"empty.txt");
        ASSERT_EQ(empty.result, kZipOk);
        EXPECT_EQ(empty.entry.uncompressedSize, 0u);
        // An empty entry accepts a null buffer of size 0, though a null buffer of size 4 is
        // refused in RefusesBadHandlesAndArguments.
        EXPECT_EQ(ZipReader::ExtractEntry(o.handle.get(), empty.index, nullptr, 0), kZipOk);
        EXPECT_EQ(ZipReader::Close(o.handle), kZipOk);
        EXPECT_FALSE(o.handle);
    }
}

// An archive written by a common zip tool: one stored and one deflated entry,
// extended timestamps and Unix attributes.
TEST(ZipReader, ReadsAnArchiveOfAnotherTool) {
    // With TZ fixed to UTC, the expected times do not depend on the machine's zone.
    setenv("TZ", "UTC0", 1);
    tzset();
    const std::vector<uint8_t> bytes = testsupport::ReadFileBytes(testsupport::FixturePath("zip/peer.zip"));
    auto handle = ZipReader::OpenFromMemory(bytes.data(), bytes.size());
    ASSERT_TRUE(handle);
    std::string lines;
    for (int i = 0; i < 3000; ++i) {
        char line[16];
        std::snprintf(line, sizeof line, "line %05d\n", i);
        lines += line;
    }
    // Unix seconds plus the 1601-to-1970 offset, in 100-ns ticks.
    const uint64_t modified = (1614834368ull + 11644473600ull) * 10000000ull;  // 2021-03-04 05:06:08 UTC
    struct Case {
        const wchar_t* name;
        std::string content;
    } cases[] = {{L"kiv.json", "{\"version\":1,\"paper\":null}\n"}, {L"image/00001.png", lines}};
    for (const auto& c : cases) {
        Found f = Find(handle.get(), c.name);
        ASSERT_EQ(f.result, kZipOk) << WideToUtf8(c.name);
        EXPECT_EQ(f.entry.modificationTime, modified);
        // 0x80 with no other bit: a writable plain file, as in DescribesAttributesAndTimes.
        EXPECT_EQ(f.entry.attributes, 0x80u);
        ZipResult r;
        const auto got = ExtractWhole(handle.get(), f.index, f.entry.uncompressedSize, r);
        EXPECT_EQ(r, kZipMoreData);
        EXPECT_EQ(std::string(got.begin(), got.end()), c.content);
    }
    EXPECT_EQ(ZipReader::Close(handle), kZipOk);
}

TEST(ZipReader, ExtractsInPiecesAndRestartsAfterMovingAway) {
    const std::vector<uint8_t> a = Pattern(40000, 5), b = Incompressible(30000);
    ZipWriter w;
    w.AddEntry("a", a);
    w.AddEntry("b", b, false).flags = 8;  // sizes in a data descriptor
    Opened o = Open(w);
    ASSERT_TRUE(o.handle);

    std::vector<uint8_t> head(1000);
    // Entry 0 is left after its first 1000 bytes; moving to entry 1 must not carry that position
    // over.
    ASSERT_EQ(ZipReader::ExtractEntry(o.handle.get(), 0, head.data(), head.size()), kZipMoreData);
    ZipResult r;
    EXPECT_EQ(ExtractWhole(o.handle.get(), 1, static_cast<uint32_t>(b.size()), r), b);
    EXPECT_EQ(r, kZipMoreData);

    // Back on entry 0 the reader starts again from byte 0: 40000 bytes in 777-byte pieces are 51
    // full pieces (39627 bytes) and a last one of 373, after which a call returns kZipOk.
    std::vector<uint8_t> got;  // entry 0 again, from its start
    std::vector<uint8_t> piece(777);
    while ((r = ZipReader::ExtractEntry(o.handle.get(), 0, piece.data(), piece.size())) == kZipMoreData) {
        // Only the bytes still missing from a are appended, so the partly valid last piece adds
        // 373.
        const std::size_t n = std::min(piece.size(), a.size() - got.size());
        got.insert(got.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(n));
    }
    EXPECT_EQ(r, kZipOk);
    EXPECT_EQ(got, a);
}

TEST(ZipReader, FindsTheEndRecordOnlyWithinReach) {
    // Comment length N puts the 22-byte end record 22 + N bytes from the end: 65513 gives 65535
    // and opens, 65514 gives 65536 and is not found.
    auto archive = [](std::size_t comment) {
        ZipWriter w;
        w.AddEntry("kiv.json", std::string("{}"));
        w.SetComment(std::string(comment, 'x'));
        return w.Build();
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool opens;
    } cases[] = {
        {"comment of 60000", archive(60000), true},
        {"record 65535 bytes before the end", archive(65513), true},
        {"record 65536 bytes before the end", archive(65514), false},
        {"four bytes", {0x50, 0x4B, 0x05, 0x06}, false},
        {"no end signature", Pattern(5000), false},
        {"end record cut short", [&] { auto v = archive(0); v.resize(v.size() - 5); return v; }(), false},
    };
    // A bare signature is shorter than an end record, 5000 bytes of letters hold no signature, and
    // a record cut by 5 bytes leaves fields past the data; none of these opens.
    for (auto& c : cases) {
        auto handle = ZipReader::OpenFromMemory(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(handle != nullptr, c.opens) << c.what;
    }
    // A null data pointer is refused even with a nonzero size.
    EXPECT_FALSE(ZipReader::OpenFromMemory(nullptr, 100));

    ZipWriter none;  // no entries: opens, finds nothing
    Opened o = Open(none);
    ASSERT_TRUE(o.handle);
    // An archive with no entries opens, and lookups in it end with kZipNotFound rather than
    // failing to open.
    EXPECT_EQ(Find(o.handle.get(), L"kiv.json").result, kZipNotFound);
}

TEST(ZipReader, RefusesInconsistentEndRecords) {
    struct Case {
        const char* what;
        std::function<void(ZipWriter::EndRecord&)> lie;
    } cases[] = {
        {"second disk", [](ZipWriter::EndRecord& e) { e.diskNumber = 1; }},
        {"directory on another disk", [](ZipWriter::EndRecord& e) { e.centralDisk = 1; }},
        {"entry counts differ", [](ZipWriter::EndRecord& e) { e.entriesOnDisk = 3; }},
        {"directory past the record", [](ZipWriter::EndRecord& e) { e.centralOffset = 0xFFFFFFF0u; }},
        {"directory larger than the data", [](ZipWriter::EndRecord& e) { e.centralSize = 0x7FFFFFFFu; }},
    };
    // Each case changes one field of an otherwise good end record and the open must fail: a second
    // disk, a directory on another disk, per-disk and total counts that differ, or a directory
    // offset or size reaching past the data.
    for (auto& c : cases) {
        ZipWriter w;
        w.AddEntry("kiv.json", std::string("{}"));
        c.lie(w.End());
        EXPECT_FALSE(Open(w).handle) << c.what;
    }
}

TEST(ZipReader, MatchesNamesWithoutAsciiCase) {
    const std::string longName(300, 'n');
    ZipWriter w;
    // Entries are indexed in the order added, so this 300-character name is index 0 and kiv.json
    // is index 1.
    w.AddEntry(longName, std::string("long"));
    w.AddEntry("kiv.json", std::string("{}"));
    w.AddEntry("image/00001.png", std::string("png"));
    w.AddEntry(Ansi(L"\x4E2D\x6587.txt"), std::string("zh"));
    w.AddEntry(Ansi(L"\x044F.txt"), std::string("ya"));  // Cyrillic small ya
    w.AddEntry(std::string(255, 'a'), std::string("max"));
    w.AddEntry(std::string(256, 'b'), std::string("too long to ask for"));
    Opened o = Open(w);
    ASSERT_TRUE(o.handle);

    struct Case {
        std::wstring wanted;
        ZipResult result;
        int index;
        std::wstring stored;
    } cases[] = {
        {L"kiv.json", kZipOk, 1, L"kiv.json"},
        {L"KIV.JSON", kZipOk, 1, L"kiv.json"},
        {L"Image/00001.PNG", kZipOk, 2, L"image/00001.png"},
        {L"\x4E2D\x6587.TXT", kZipOk, 3, L"\x4E2D\x6587.txt"},
        {L"\x044F.txt", kZipOk, 4, L"\x044F.txt"},
        {L"\x042F.txt", kZipNotFound, -1, L""},  // capital ya: no folding beyond ASCII
        {std::wstring(255, L'A'), kZipOk, 5, std::wstring(255, L'a')},
        {std::wstring(256, L'b'), kZipNotFound, -1, L""},  // refused though present
        {std::wstring(255, L'n'), kZipNotFound, -1, L""},  // a prefix of a long name is not a match
        {L"kiv.jso", kZipNotFound, -1, L""},
        {L"kiv.json.", kZipNotFound, -1, L""},
        {L"", kZipNotFound, -1, L""},
    };
    // A miss must leave -1 in both the out index and entry.index and an empty name; matching folds
    // only ASCII letters and needs the whole stored name, not a prefix of it.
    for (const auto& c : cases) {
        Found f = Find(o.handle.get(), c.wanted);
        EXPECT_EQ(f.result, c.result) << WideToUtf8(c.wanted);
        EXPECT_EQ(f.index, c.index) << WideToUtf8(c.wanted);
        EXPECT_EQ(f.entry.index, c.index);
        EXPECT_EQ(f.entry.name, c.stored);
    }
}

TEST(ZipReader, EnumeratesEntries) {
    ZipWriter w;
    w.AddEntry("kiv.json", std::string("{}"));
    w.AddEntry("image/00002.png", Pattern(100), false);
    // The local header's method is forced to 0 while the directory entry is left as written.
    w.AddEntry("broken", std::string("x")).localMethod = 0;
    w.AddEntry("image/00001.png", Pattern(300));
    Opened o = Open(w);
    ASSERT_TRUE(o.handle);
    struct Case {
        int index;
        ZipResult result;
        std::wstring name;
        uint32_t size;
    } cases[] = {
        {3, kZipOk, L"image/00001.png", 300},  // backwards from a later entry
        {0, kZipOk, L"kiv.json", 2},
        {1, kZipOk, L"image/00002.png", 100},
        {2, kZipBadLocalHeader, L"", 0},
        {4, kZipBadArgument, L"", 0},
        {-2, kZipBadArgument, L"", 0},
        {1, kZipOk, L"image/00002.png", 100},
    };
    // GetEntryInfo reads the local header, so entry 2 reports kZipBadLocalHeader with an empty
    // name and zero size; indexes 4 and -2 fall outside the four entries.
    for (const auto& c : cases) {
        ZipEntry entry;
        EXPECT_EQ(ZipReader::GetEntryInfo(o.handle.get(), c.index, entry), c.result) << c.index;
        EXPECT_EQ(entry.name, c.name);
        EXPECT_EQ(entry.uncompressedSize, c.size);
    }
    ZipEntry archive;
    // Index -1 describes the archive itself: its index field holds the entry count, 4, and its
    // name is empty.
    EXPECT_EQ(ZipReader::GetEntryInfo(o.handle.get(), -1, archive), kZipOk);
    EXPECT_EQ(archive.index, 4);
    EXPECT_EQ(archive.name, L"");
}

// Entries visited backwards and out of order, with extraction in between,
// and after a failed move past the entries the directory really holds.
TEST(ZipReader, RevisitsEntriesInAnyOrder) {
    constexpr int kCount = 300;
    auto content = [](int i) { return std::string(1 + i % 7, static_cast<char>('a' + i % 26)); };
    ZipWriter w;
    for (int i = 0; i < kCount; ++i) {
        w.AddEntry("e" + std::to_string(i), content(i), i % 2 == 0);
    }
    // Declares 302 entries while 300 are written, so indexes 300 and 301 pass a count check but
    // lie past the directory's real end.
    w.End().entriesOnDisk = w.End().entriesTotal = kCount + 2;  // two entries that are not there
    Opened o = Open(w);
    ASSERT_TRUE(o.handle);

    // Starts with index 301, a failed move, then visits every entry backwards, then scattered:
    // 7919 shares no factor with 300, so i * 7919 % 300 reaches each index once.
    std::vector<int> order{kCount + 1};
    for (int i = kCount - 1; i >= 0; --i) order.push_back(i);
    for (int i = 0; i < kCount; ++i) order.push_back(i * 7919 % kCount);
    for (int index : order) {
        ZipEntry entry;
        const ZipResult r = ZipReader::GetEntryInfo(o.handle.get(), index, entry);
        // Indexes past the real entries end with kZipBadArgument even though the declared count
        // covers them.
        if (index >= kCount) {
            EXPECT_EQ(r, kZipBadArgument) << index;
            continue;
        }
        ASSERT_EQ(r, kZipOk) << index;
        EXPECT_EQ(entry.name, Utf8ToWide("e" + std::to_string(index)));
        std::string got(entry.uncompressedSize, '\0');
        // Each buffer fits its entry exactly, so one call returns kZipMoreData with the content;
        // even entries are deflated, odd ones stored.
        EXPECT_EQ(ZipReader::ExtractEntry(o.handle.get(), index, got.data(), got.size()), kZipMoreData);
        EXPECT_EQ(got, content(index)) << index;
    }
}

TEST(ZipReader, DescribesAttributesAndTimes) {
    setenv("TZ", "UTC0", 1);
    tzset();
    // FILETIME of a time in seconds since 1970.
    auto fileTime = [](uint64_t unix) { return (unix + 11644473600ull) * 10000000ull; };
    // Each time field falls back to this value where no UT block supplies one.
    const uint64_t dosTime = fileTime(1714953600 + 7 * 3600 + 8 * 60 + 10);  // 2024-05-06 07:08:10

    // Builds a UT payload: a flags byte, then each 32-bit time little-endian; flag bits 1, 2 and 4
    // select modification, access and creation times.
    auto ut = [](uint8_t flags, std::vector<uint32_t> times) {
        std::vector<uint8_t> data{flags};
        for (uint32_t t : times) {
            for (int i = 0; i < 4; ++i) data.push_back(static_cast<uint8_t>(t >> (8 * i)));
        }
        return data;
    };
    struct Case {
        const char* what;
        uint32_t external;
        std::vector<uint8_t> localExtra;
        uint32_t attributes;
        uint64_t modified, accessed, created;
    } cases[] = {
        {"plain file", 0x00800000, {}, 0x80, dosTime, dosTime, dosTime},
        {"read-only when the write bit is missing", 0, {}, 0x81, dosTime, dosTime, dosTime},
        {"directory, hidden, system, archive", 0x00800000 | 0x10 | 0x02 | 0x04 | 0x20, {}, 0xB6, dosTime, dosTime,
         dosTime},
        {"unix directory bit", 0x40000000 | 0x00800000, {}, 0x90, dosTime, dosTime, dosTime},
        {"modification time from UT", 0x00800000, testsupport::ExtraBlock(0x5455, ut(1, {1000000000})), 0x80,
         fileTime(1000000000), dosTime, dosTime},
        {"all three UT times after another block", 0x00800000,
         [&] {
             // A block of another ID comes first, so the reader must step over it by its size to
             // reach the UT block.
             auto v = testsupport::ExtraBlock(0x0001, {1, 2, 3});
             auto b = testsupport::ExtraBlock(0x5455, ut(7, {10, 20, 30}));
             v.insert(v.end(), b.begin(), b.end());
             return v;
         }(),
         0x80, fileTime(10), fileTime(20), fileTime(30)},
        {"UT block shorter than its flags say", 0x00800000, testsupport::ExtraBlock(0x5455, {3, 1, 0, 0, 0}), 0x80,
         fileTime(1), dosTime, dosTime},
        {"block size past the field's end", 0x00800000, {0x55, 0x54, 0xFF, 0x00, 1, 1, 0, 0, 0}, 0x80, dosTime,
         dosTime, dosTime},
    };
    // Expected attributes keep 0x80 and add bits: no Unix owner-write bit (0x00800000) gives 0x81,
    // the Unix directory type (0x40000000) gives 0x90, and the low DOS bits pass through, 0x10 |
    // 0x02 | 0x04 | 0x20 = 0x36 plus 0x80 = 0xB6.
    for (const auto& c : cases) {
        ZipWriter w;
        auto& e = w.AddEntry("f", std::string("x"));
        e.externalAttributes = c.external;
        // A UT block with flags 3 but one time yields only the modification time; a block whose
        // declared size 255 runs past the 9-byte field is ignored, leaving all three at dosTime.
        e.localExtra = c.localExtra;
        Opened o = Open(w);
        ASSERT_TRUE(o.handle);
        Found f = Find(o.handle.get(), L"f");
        ASSERT_EQ(f.result, kZipOk) << c.what;
        EXPECT_EQ(f.entry.attributes, c.attributes) << c.what;
        EXPECT_EQ(f.entry.modificationTime, c.modified) << c.what;
        EXPECT_EQ(f.entry.accessTime, c.accessed) << c.what;
        EXPECT_EQ(f.entry.creationTime, c.created) << c.what;
    }
}

// Each hostile archive ends with its code, without allocating from the
// declared sizes (a 4 GiB allocation would abort under the sanitizer).
TEST(ZipReader, HostileEntriesEndWithTheirCode) {
    const std::vector<uint8_t> content = Pattern(50000);
    struct Case {
        const char* what;
        bool deflate;
        std::function<void(ZipWriter::Entry&)> lie;
        ZipResult find;
        ZipResult extract;
    } cases[] = {
        {"declared 4 GiB", true, [](auto& e) { e.uncompressedSize = 0xFFFFFFFFu; }, kZipTooLarge, kZipTooLarge},
        {"stored, declared past the archive's end", false,
         [](auto& e) { e.compressedSize = e.uncompressedSize = 5000000; }, kZipOk, kZipReadFailed},
        {"stored, more declared than its data", false, [](auto& e) { e.uncompressedSize = 60000; }, kZipOk,
         kZipReadFailed},
        {"deflated, stream shorter than declared", true, [](auto& e) { e.uncompressedSize = 60000; }, kZipOk,
         kZipReadFailed},
        {"deflated, compressed data cut", true, [](auto& e) {
             auto packed = testsupport::RawDeflate(e.data);
             packed.resize(packed.size() / 2);
             e.payload = packed;
         }, kZipOk,
         kZipReadFailed},
        {"deflated, damaged data", true, [](auto& e) { e.payload = std::vector<uint8_t>(3000, 0xFF); }, kZipOk,
         kZipReadFailed},
        {"deflated, inflates far beyond its declared size", true,
         [](auto& e) {
             // 8 MiB of zeros deflate to a small payload declared as 1000 bytes, far under what it
             // inflates to and under the 70000-byte buffer.
             e.payload = testsupport::RawDeflate(std::vector<uint8_t>(8 << 20, 0));
             e.uncompressedSize = 1000;
         },
         kZipOk, kZipCrcMismatch},
        {"stored, wrong CRC-32", false, [](auto& e) { e.crc = 0x12345678; }, kZipOk, kZipCrcMismatch},
        {"deflated, wrong CRC-32", true, [](auto& e) { e.crc = 0x12345678; }, kZipOk, kZipCrcMismatch},
        {"local method disagrees", true, [](auto& e) { e.localMethod = 0; }, kZipBadLocalHeader, kZipReadFailed},
        {"unknown method", true, [](auto& e) { e.method = 99; }, kZipBadLocalHeader, kZipReadFailed},
        {"local header past the end", true, [](auto& e) { e.localOffset = 0xFFFFFFF0u; }, kZipBadLocalHeader,
         kZipReadFailed},
        {"local extra past the end", true, [](auto& e) { e.localExtraLength = 0xFFFF; }, kZipBadLocalExtra,
         kZipReadFailed},
    };
    for (const auto& c : cases) {
        ZipWriter w;
        // Each case alters the one entry before Build; find uses kZipMaxJsonBytes, so a 4 GiB
        // declaration is refused there and again at extraction.
        c.lie(w.AddEntry("kiv.json", content, c.deflate));
        Opened o = Open(w);
        ASSERT_TRUE(o.handle) << c.what;
        Found f = Find(o.handle.get(), L"kiv.json", kZipMaxJsonBytes);
        EXPECT_EQ(f.result, c.find) << c.what;
        // On kZipTooLarge the outputs are cleared: index -1 and a zero size, not the declared 4
        // GiB.
        if (c.find == kZipTooLarge) {
            EXPECT_EQ(f.index, -1);
            EXPECT_EQ(f.entry.uncompressedSize, 0u);
        }
        // 20000 bytes more than the content and preset to 0xAA, so a CRC failure can be seen to
        // zero what was written.
        std::vector<uint8_t> buffer(content.size() + 20000, 0xAA);
        EXPECT_EQ(ZipReader::ExtractEntry(o.handle.get(), 0, buffer.data(), buffer.size()), c.extract) << c.what;
        if (c.extract == kZipCrcMismatch) {  // nothing of the damaged content is handed on
            EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 1000), std::vector<uint8_t>(1000, 0));
        }
        // Close still succeeds after every failure.
        EXPECT_EQ(ZipReader::Close(o.handle), kZipOk);
    }
}

TEST(ZipReader, CapsWhatOneArchiveInflates) {
    ZipWriter w;
    w.AddEntry("one", Pattern(2000, 1));
    w.AddEntry("two", Pattern(2000, 2));
    // The handle may inflate 3000 bytes in all, while each entry holds 2000.
    Opened o = Open(w, 3000);
    ASSERT_TRUE(o.handle);

    EXPECT_EQ(Find(o.handle.get(), L"one", 1000).result, kZipTooLarge);  // the caller's own cap
    Found one = Find(o.handle.get(), L"one");
    ASSERT_EQ(one.result, kZipOk);
    ZipResult r;
    EXPECT_EQ(ExtractWhole(o.handle.get(), one.index, one.entry.uncompressedSize, r), Pattern(2000, 1));
    EXPECT_EQ(r, kZipMoreData);
    // 2000 of the 3000 bytes are spent: the second entry no longer fits.
    EXPECT_EQ(Find(o.handle.get(), L"two").result, kZipTooLarge);
    std::vector<uint8_t> buffer(2000);
    // Extraction checks the same running total as the lookup, so entry 1 is refused too.
    EXPECT_EQ(ZipReader::ExtractEntry(o.handle.get(), 1, buffer.data(), buffer.size()), kZipTooLarge);

    // An entry count that lies does not make lookups run wild.
    ZipWriter liar;
    liar.AddEntry("kiv.json", std::string("{}"));
    // One real entry under a declared count of 65535: a miss must stop at the directory's real
    // end, and index 1000 ends in kZipReadFailed, not kZipBadArgument, as it lies within the
    // declared count.
    liar.End().entriesOnDisk = liar.End().entriesTotal = 65535;
    Opened l = Open(liar);
    ASSERT_TRUE(l.handle);
    EXPECT_EQ(Find(l.handle.get(), L"kiv.json").result, kZipOk);
    EXPECT_EQ(Find(l.handle.get(), L"missing").result, kZipNotFound);
    EXPECT_EQ(ZipReader::ExtractEntry(l.handle.get(), 1000, buffer.data(), buffer.size()), kZipReadFailed);
    // A lookup after those failures still finds the entry, with its case folded.
    EXPECT_EQ(Find(l.handle.get(), L"KIV.json").result, kZipOk);
}

TEST(ZipReader, RefusesBadHandlesAndArguments) {
    ZipWriter w;
    w.AddEntry("kiv.json", std::string("{}"));
    Opened o = Open(w);
    ASSERT_TRUE(o.handle);
    int index = 7;
    ZipEntry entry;
    uint8_t buffer[4];
    std::unique_ptr<ZipHandle> none;

    // Null handles are refused with kZipBadArgument, as are index 1 of a one-entry archive, index
    // -1 for extraction and a null buffer with a nonzero size.
    EXPECT_EQ(ZipReader::FindEntry(nullptr, L"kiv.json", index, entry), kZipBadArgument);
    EXPECT_EQ(ZipReader::ExtractEntry(nullptr, 0, buffer, 4), kZipBadArgument);
    EXPECT_EQ(ZipReader::Close(none), kZipBadArgument);
    EXPECT_EQ(ZipReader::ExtractEntry(o.handle.get(), 1, buffer, 4), kZipBadArgument);
    EXPECT_EQ(ZipReader::ExtractEntry(o.handle.get(), -1, buffer, 4), kZipBadArgument);
    EXPECT_EQ(ZipReader::ExtractEntry(o.handle.get(), 0, nullptr, 4), kZipBadArgument);

    // With m_nMode set to 2, lookups, extraction and Close fail with kZipWrongMode; Close then
    // keeps the handle, and once mode 1 is restored it closes normally.
    o.handle->m_nMode = 2;
    EXPECT_EQ(ZipReader::FindEntry(o.handle.get(), L"kiv.json", index, entry), kZipWrongMode);
    EXPECT_EQ(ZipReader::ExtractEntry(o.handle.get(), 0, buffer, 4), kZipWrongMode);
    EXPECT_EQ(ZipReader::Close(o.handle), kZipWrongMode);
    ASSERT_TRUE(o.handle);  // nothing freed
    o.handle->m_nMode = 1;
    EXPECT_EQ(ZipReader::Close(o.handle), kZipOk);
}
