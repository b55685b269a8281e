// The glyph parts' coverages kept for FillReusingCoverage (GlyphCoverage.h),
// process-wide and shared by the print threads.
//
// Entries live in blocks of memory of the store's own, filled in turn; when
// the limit is reached the oldest block goes, its entries used since it was
// filled moved into the newest first. So the limit counts the pages the
// store really holds (blocks, tables and the threads' lists), not what an
// allocator would round, split into arenas and keep. A thread finds entries
// in a small list of its own before it asks the shared tables, which are
// split by hash, each under a lock of its own. A text holds the blocks it
// draws from until it is done: a block that goes meanwhile is freed after.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// A part's coverage: this header, then the key (int32 words), each row's
// mode (1 where the part alone is worked out exactly), the part filled alone
// (rows x width) and, where it differs, every row sampled. 8-aligned.
struct CoverageEntry {
    uint64_t hash;
    uint32_t bytes;     // the whole entry, a multiple of 8
    uint32_t keyWords;  // the key's length
    uint16_t width;
    uint16_t rows;
    uint8_t sampled;  // the sampled form follows the natural one
    uint8_t used;     // since its block was filled (atomically)
    uint8_t unused[2];

    static size_t BytesFor(size_t keyWords, int width, int rows, bool sampled);

    const int32_t* Key() const { return reinterpret_cast<const int32_t*>(this + 1); }
    int32_t* Key() { return reinterpret_cast<int32_t*>(this + 1); }
    const uint8_t* Exact() const { return reinterpret_cast<const uint8_t*>(Key() + keyWords); }
    uint8_t* Exact() { return reinterpret_cast<uint8_t*>(Key() + keyWords); }
    const uint8_t* Natural() const { return Exact() + rows; }
    uint8_t* Natural() { return Exact() + rows; }
    // Null where the natural form is every row sampled already.
    const uint8_t* Sampled() const { return sampled ? Natural() + Area() : nullptr; }
    uint8_t* Sampled() { return sampled ? Natural() + Area() : nullptr; }
    size_t Area() const { return size_t{width} * rows; }
};

static_assert(sizeof(CoverageEntry) == 24);

// The blocks a text draws entries from, held until it is done.
class CoverageHold {
public:
    CoverageHold() = default;
    ~CoverageHold();
    CoverageHold(const CoverageHold&) = delete;
    CoverageHold& operator=(const CoverageHold&) = delete;

    // Whether life gen of the block is held: held before, or taken now.
    bool Take(uint32_t block, uint32_t gen);
    // The same for a block the shared table names (under its lock): its
    // life is the present one; gen receives it.
    bool TakeListed(uint32_t block, uint32_t& gen);

private:
    std::vector<std::pair<uint32_t, uint32_t>> m_blocks;  // block, its life
};

// Whether entries are kept at all (the limit is not 0).
bool CoverageKept();

// The entry of the hash that matches says is the part's, held by hold; null
// when there is none.
struct CoverageMatcher {
    bool (*matches)(const void* context, const CoverageEntry& entry);
    const void* context;
};
const CoverageEntry* FindCoverage(uint64_t hash, CoverageMatcher matcher, CoverageHold& hold);

// Notes a part that was not found; whether it had been noted before (and
// is worth keeping now).
bool SightedBefore(uint64_t hash);

// Keeps a copy of the entry, where the limit leaves room for it.
void KeepCoverage(const CoverageEntry& entry);

// Sets the limit (SetCoverageCacheLimit): what is over it goes at once, and
// the calling thread's list with it.
void SetCoverageStoreLimit(size_t bytes);

// The threads' working lists count against the limit too: a thread's lists
// that held before bytes now hold now. Whether all counted is within the
// limit.
bool CountCoverageWork(size_t before, size_t now);
