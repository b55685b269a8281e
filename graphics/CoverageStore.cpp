#include "graphics/CoverageStore.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "graphics/GlyphCoverage.h"

namespace {

constexpr size_t kDefaultLimit = size_t{32} << 20;
// Blocks of a 32nd of the limit, within these bounds; an entry may take a
// quarter of one at most.
constexpr size_t kLeastBlock = size_t{16} << 10;
constexpr size_t kMostBlock = size_t{1} << 20;
constexpr uint32_t kBlocks = 1024;
// A location: the block's number and the entry's offset in 8-byte units.
constexpr int kOffsetBits = 20;
constexpr uint32_t kNowhere = 0xFFFFFFFFu;
// A block's pins, and this bit once it has left the store.
constexpr uint32_t kRetired = 0x80000000u;
constexpr int kShardBits = 4;
constexpr size_t kShards = size_t{1} << kShardBits;
constexpr size_t kFirstTableSlots = 64;
// Parts sighted once, at most (a tag of each hash), and each thread's list.
constexpr size_t kMostSightings = size_t{1} << 17;
constexpr size_t kLeastFrontSlots = 64;
constexpr size_t kMostFrontSlots = 8192;

uint32_t BlockOf(uint32_t location) {
    return location >> kOffsetBits;
}

size_t OffsetOf(uint32_t location) {
    return static_cast<size_t>(location & ((1u << kOffsetBits) - 1)) << 3;
}

uint32_t Location(uint32_t block, size_t offset) {
    return block << kOffsetBits | static_cast<uint32_t>(offset >> 3);
}

size_t FloorPowerOfTwo(size_t n) {
    return n == 0 ? 0 : size_t{1} << (63 - __builtin_clzll(n));
}

struct Block {
    std::atomic<uint32_t> state{kRetired};  // pins | kRetired
    std::atomic<uint32_t> gen{0};           // its life: a block freed and mapped again is another
    std::atomic<uint8_t*> memory{nullptr};
    size_t size = 0;  // under the store's lock
    size_t used = 0;
};

struct Slot {
    uint64_t hash = 0;
    uint32_t location = kNowhere;
};

struct alignas(64) Shard {
    std::mutex mutex;
    std::vector<Slot> slots;  // none until the first entry; a power of two
    size_t count = 0;
};

struct FrontSlot {
    uint64_t hash = 0;
    uint32_t location = kNowhere;
    uint32_t gen = 0;
};

class Store {
public:
    Store() {
        m_free.reserve(kBlocks);
        for (uint32_t i = kBlocks; i-- > 0;)
            m_free.push_back(i);
        m_fifo.reserve(kBlocks);
        m_sightings.reset(new (std::nothrow) std::atomic<uint32_t>[kMostSightings]());
        SetLimitLocked(kDefaultLimit);
    }

    std::atomic<size_t> m_limit{0};
    std::atomic<size_t> m_bytes{0};   // blocks mapped, tables, sightings, threads' lists and working lists
    std::atomic<uint64_t> m_epoch{1};  // a new limit: the threads' lists start again
    std::atomic<size_t> m_sightingMask{0};
    std::unique_ptr<std::atomic<uint32_t>[]> m_sightings;
    Block m_blocks[kBlocks];
    Shard m_shards[kShards];

    uint8_t* At(uint32_t location) const {
        return m_blocks[BlockOf(location)].memory.load(std::memory_order_relaxed) + OffsetOf(location);
    }

    Shard& ShardOf(uint64_t hash) { return m_shards[hash >> (64 - kShardBits)]; }

    // The slot of the hash in the shard (under its lock), or -1.
    static ptrdiff_t Find(const Shard& shard, uint64_t hash) {
        if (shard.slots.empty())
            return -1;
        const size_t mask = shard.slots.size() - 1;
        for (size_t i = hash & mask; shard.slots[i].location != kNowhere; i = (i + 1) & mask)
            if (shard.slots[i].hash == hash)
                return static_cast<ptrdiff_t>(i);
        return -1;
    }

    void Unpin(uint32_t block) {
        if (m_blocks[block].state.fetch_sub(1, std::memory_order_acq_rel) == (kRetired | 1)) {
            std::lock_guard<std::mutex> lock(m_mutex);
            Free(block);
        }
    }

    void SetLimit(size_t bytes) {
        std::lock_guard<std::mutex> lock(m_mutex);
        SetLimitLocked(bytes);
    }

    void Keep(const CoverageEntry& entry);

private:
    void SetLimitLocked(size_t bytes);
    bool Room(size_t bytes) const { return m_bytes.load() + bytes + m_blockSize <= m_limit.load(); }
    bool Map(uint32_t& block);
    void Free(uint32_t block);
    void Retire(uint32_t block, uint32_t into);
    bool MakeRoom(size_t bytes);
    bool Allocate(size_t bytes, uint32_t& location);
    bool GrowTable(Shard& shard);

    std::mutex m_mutex;            // what follows, and every change of the tables
    std::vector<uint32_t> m_fifo;  // blocks in the store, oldest first; the last is being filled
    std::vector<uint32_t> m_free;  // block numbers not in use
    size_t m_blockSize = kLeastBlock;
    size_t m_sightingBytes = 0;
};

// Never destroyed: print threads may still fill while the process ends.
Store& TheStore() {
    static Store* store = new Store;
    return *store;
}

void Store::SetLimitLocked(size_t bytes) {
    m_limit = bytes;
    m_blockSize = std::clamp(FloorPowerOfTwo(bytes / 32), kLeastBlock, kMostBlock);
    // Sightings in a 64th of the limit (a tag of four bytes each), all
    // forgotten.
    const size_t sightings =
        bytes == 0 || !m_sightings ? 0 : std::clamp(FloorPowerOfTwo(bytes / 256), size_t{64}, kMostSightings);
    const size_t cleared = std::max(m_sightingBytes / sizeof(uint32_t), sightings);
    for (size_t i = 0; i < cleared; ++i)
        m_sightings[i].store(0, std::memory_order_relaxed);
    m_sightingMask = sightings == 0 ? 0 : sightings - 1;
    m_bytes -= m_sightingBytes;
    m_sightingBytes = sightings * sizeof(uint32_t);
    m_bytes += m_sightingBytes;
    while (!m_fifo.empty() && (bytes == 0 || m_bytes.load() + m_blockSize > bytes)) {
        const uint32_t oldest = m_fifo.front();
        m_fifo.erase(m_fifo.begin());
        Retire(oldest, kNowhere);
    }
    if (m_fifo.empty()) {
        for (Shard& shard : m_shards) {
            std::lock_guard<std::mutex> lock(shard.mutex);
            m_bytes -= shard.slots.size() * sizeof(Slot);
            std::vector<Slot>().swap(shard.slots);
            shard.count = 0;
        }
    }
    ++m_epoch;
}

bool Store::Map(uint32_t& block) {
    if (m_free.empty())
        return false;
    void* memory = mmap(nullptr, m_blockSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return false;
    block = m_free.back();
    m_free.pop_back();
    Block& b = m_blocks[block];
    b.memory.store(static_cast<uint8_t*>(memory), std::memory_order_relaxed);
    b.size = m_blockSize;
    b.used = 0;
    b.state.store(0, std::memory_order_release);
    m_bytes += m_blockSize;
    return true;
}

void Store::Free(uint32_t block) {
    Block& b = m_blocks[block];
    munmap(b.memory.load(std::memory_order_relaxed), b.size);
    b.memory.store(nullptr, std::memory_order_relaxed);
    m_bytes -= b.size;
    b.size = 0;
    m_free.push_back(block);  // never beyond the capacity reserved
}

// Takes the block's entries out of the tables, those used since it was
// filled moved into block into where it has room; the block is freed as
// soon as no text holds it.
void Store::Retire(uint32_t block, uint32_t into) {
    Block& b = m_blocks[block];
    uint8_t* memory = b.memory.load(std::memory_order_relaxed);
    Block* target = into == kNowhere ? nullptr : &m_blocks[into];
    for (size_t offset = 0; offset < b.used;) {
        const auto* entry = reinterpret_cast<const CoverageEntry*>(memory + offset);
        Shard& shard = ShardOf(entry->hash);
        {
            std::lock_guard<std::mutex> lock(shard.mutex);
            const ptrdiff_t found = Find(shard, entry->hash);
            if (found >= 0 && shard.slots[static_cast<size_t>(found)].location == Location(block, offset)) {
                const bool used =
                    std::atomic_ref<uint8_t>(const_cast<uint8_t&>(entry->used)).load(std::memory_order_relaxed);
                if (target && used && target->used + entry->bytes <= target->size) {
                    uint8_t* to = target->memory.load(std::memory_order_relaxed) + target->used;
                    CoverageEntry header;
                    header.hash = entry->hash;
                    header.bytes = entry->bytes;
                    header.keyWords = entry->keyWords;
                    header.width = entry->width;
                    header.rows = entry->rows;
                    header.sampled = entry->sampled;
                    header.used = 0;
                    header.unused[0] = header.unused[1] = 0;
                    std::memcpy(to, &header, sizeof header);
                    std::memcpy(to + sizeof header, entry + 1, entry->bytes - sizeof header);
                    shard.slots[static_cast<size_t>(found)].location = Location(into, target->used);
                    target->used += entry->bytes;
                } else {
                    // Later slots of the run move back, so that each stays reachable from its hash's slot.
                    std::vector<Slot>& slots = shard.slots;
                    const size_t mask = slots.size() - 1;
                    size_t i = static_cast<size_t>(found);
                    slots[i] = Slot{};
                    --shard.count;
                    for (size_t j = (i + 1) & mask; slots[j].location != kNowhere; j = (j + 1) & mask) {
                        const size_t home = slots[j].hash & mask;
                        const bool between = i <= j ? (home > i && home <= j) : (home > i || home <= j);
                        if (!between) {
                            slots[i] = slots[j];
                            slots[j] = Slot{};
                            i = j;
                        }
                    }
                }
            }
        }
        offset += entry->bytes;
    }
    b.gen.fetch_add(1, std::memory_order_acq_rel);
    if (b.state.fetch_or(kRetired, std::memory_order_acq_rel) == 0)
        Free(block);
}

// Frees blocks, the oldest first, until bytes more fit; the block being
// filled stays.
bool Store::MakeRoom(size_t bytes) {
    while (!Room(bytes) && m_fifo.size() > 1) {
        const uint32_t oldest = m_fifo.front();
        m_fifo.erase(m_fifo.begin());
        Retire(oldest, kNowhere);
    }
    return Room(bytes);
}

// Room for an entry in the block being filled, or in a new one. The limit
// keeps a block spare: at the limit the new block takes it, the oldest's
// used entries move into the new one, and the oldest is freed.
bool Store::Allocate(size_t bytes, uint32_t& location) {
    if (!m_fifo.empty()) {
        Block& last = m_blocks[m_fifo.back()];
        if (last.used + bytes <= last.size) {
            location = Location(m_fifo.back(), last.used);
            last.used += bytes;
            return true;
        }
    }
    uint32_t block = kNowhere;
    if (Room(m_blockSize)) {
        if (!Map(block))
            return false;
        m_fifo.push_back(block);
    } else {
        if (m_fifo.empty() || m_bytes.load() + m_blockSize > m_limit.load() || !Map(block))
            return false;
        const uint32_t oldest = m_fifo.front();
        m_fifo.erase(m_fifo.begin());
        m_fifo.push_back(block);
        Retire(oldest, block);
    }
    Block& b = m_blocks[block];
    if (b.used + bytes > b.size)
        return false;
    location = Location(block, b.used);
    b.used += bytes;
    return true;
}

bool Store::GrowTable(Shard& shard) {
    const size_t size = shard.slots.empty() ? kFirstTableSlots : 2 * shard.slots.size();
    const size_t added = (size - shard.slots.size()) * sizeof(Slot);
    if (!MakeRoom(added))
        return false;
    std::vector<Slot> slots;
    try {
        slots.resize(size);
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::lock_guard<std::mutex> lock(shard.mutex);
    const size_t mask = size - 1;
    for (const Slot& slot : shard.slots) {
        if (slot.location == kNowhere)
            continue;
        size_t i = slot.hash & mask;
        while (slots[i].location != kNowhere)
            i = (i + 1) & mask;
        slots[i] = slot;
    }
    shard.slots.swap(slots);
    m_bytes += added;
    return true;
}

// The thread's list of where it found entries lately: found again there,
// an entry costs no lock and no write to memory the threads share.
class Front {
public:
    ~Front() { Drop(); }

    // The list, made anew when the store's limit changed; null when the
    // memory cannot be had.
    FrontSlot* Slots(Store& store, size_t& mask) {
        const uint64_t epoch = store.m_epoch.load(std::memory_order_acquire);
        if (epoch != m_epoch) {
            Drop();
            m_epoch = epoch;
            const size_t count =
                std::clamp(FloorPowerOfTwo(store.m_limit.load() / 4096), kLeastFrontSlots, kMostFrontSlots);
            m_slots.reset(new (std::nothrow) FrontSlot[count]);
            if (m_slots) {
                m_mask = count - 1;
                m_bytes = count * sizeof(FrontSlot);
                store.m_bytes += m_bytes;
            }
        }
        mask = m_mask;
        return m_slots.get();
    }

    void Drop() {
        if (m_bytes)
            TheStore().m_bytes -= m_bytes;
        m_bytes = 0;
        m_slots.reset();
        m_epoch = 0;
    }

private:
    std::unique_ptr<FrontSlot[]> m_slots;
    size_t m_mask = 0;
    size_t m_bytes = 0;
    uint64_t m_epoch = 0;
};

thread_local Front t_front;

size_t FrontIndex(uint64_t hash, size_t mask) {
    return (hash >> 24) & mask;
}

void Store::Keep(const CoverageEntry& entry) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_limit.load() == 0 || entry.bytes > m_blockSize / 4)
        return;
    Shard& shard = ShardOf(entry.hash);
    bool grow = false;
    {
        std::lock_guard<std::mutex> shardLock(shard.mutex);
        if (Find(shard, entry.hash) >= 0)
            return;
        grow = 2 * (shard.count + 1) > shard.slots.size();
    }
    uint32_t location = kNowhere;
    if ((grow && !GrowTable(shard)) || !Allocate(entry.bytes, location))
        return;
    std::memcpy(At(location), &entry, entry.bytes);
    const uint32_t gen = m_blocks[BlockOf(location)].gen.load(std::memory_order_relaxed);
    {
        std::lock_guard<std::mutex> shardLock(shard.mutex);
        const size_t mask = shard.slots.size() - 1;
        size_t i = entry.hash & mask;
        while (shard.slots[i].location != kNowhere)
            i = (i + 1) & mask;
        shard.slots[i] = Slot{entry.hash, location};
        ++shard.count;
    }
    size_t frontMask = 0;
    if (FrontSlot* front = t_front.Slots(*this, frontMask))
        front[FrontIndex(entry.hash, frontMask)] = FrontSlot{entry.hash, location, gen};
}

void MarkUsed(const CoverageEntry& entry) {
    std::atomic_ref<uint8_t> used(const_cast<uint8_t&>(entry.used));
    if (!used.load(std::memory_order_relaxed))
        used.store(1, std::memory_order_relaxed);
}

}  // namespace

size_t CoverageEntry::BytesFor(size_t keyWords, int width, int rows, bool sampled) {
    const size_t area = static_cast<size_t>(width) * static_cast<size_t>(rows);
    const size_t bytes = sizeof(CoverageEntry) + keyWords * sizeof(int32_t) + static_cast<size_t>(rows) +
                         area * (sampled ? 2 : 1);
    return (bytes + 7) & ~size_t{7};
}

CoverageHold::~CoverageHold() {
    Store& store = TheStore();
    for (const auto& [block, gen] : m_blocks)
        store.Unpin(block);
}

bool CoverageHold::Take(uint32_t block, uint32_t gen) {
    for (const auto& [held, life] : m_blocks)
        if (held == block)
            return life == gen;
    m_blocks.reserve(m_blocks.size() + 1);
    Block& b = TheStore().m_blocks[block];
    uint32_t state = b.state.load(std::memory_order_relaxed);
    do {
        if (state & kRetired)
            return false;
    } while (!b.state.compare_exchange_weak(state, state + 1, std::memory_order_acq_rel, std::memory_order_relaxed));
    if (b.gen.load(std::memory_order_acquire) != gen) {
        TheStore().Unpin(block);
        return false;
    }
    m_blocks.emplace_back(block, gen);
    return true;
}

bool CoverageHold::TakeListed(uint32_t block, uint32_t& gen) {
    for (const auto& [held, life] : m_blocks)
        if (held == block) {
            gen = life;
            return true;
        }
    m_blocks.reserve(m_blocks.size() + 1);
    Block& b = TheStore().m_blocks[block];
    uint32_t state = b.state.load(std::memory_order_relaxed);
    do {
        if (state & kRetired)
            return false;
    } while (!b.state.compare_exchange_weak(state, state + 1, std::memory_order_acq_rel, std::memory_order_relaxed));
    gen = b.gen.load(std::memory_order_acquire);
    m_blocks.emplace_back(block, gen);
    return true;
}

bool CoverageKept() {
    return TheStore().m_limit.load(std::memory_order_relaxed) != 0;
}

const CoverageEntry* FindCoverage(uint64_t hash, CoverageMatcher matcher, CoverageHold& hold) {
    Store& store = TheStore();
    size_t frontMask = 0;
    FrontSlot* front = t_front.Slots(store, frontMask);
    FrontSlot* mine = front ? &front[FrontIndex(hash, frontMask)] : nullptr;
    if (mine && mine->hash == hash && mine->location != kNowhere && hold.Take(BlockOf(mine->location), mine->gen)) {
        const auto* entry = reinterpret_cast<const CoverageEntry*>(store.At(mine->location));
        if (entry->hash == hash && matcher.matches(matcher.context, *entry)) {
            MarkUsed(*entry);
            return entry;
        }
    }
    uint32_t location = kNowhere, gen = 0;
    {
        Shard& shard = store.ShardOf(hash);
        std::lock_guard<std::mutex> lock(shard.mutex);
        const ptrdiff_t found = Store::Find(shard, hash);
        if (found >= 0) {
            location = shard.slots[static_cast<size_t>(found)].location;
            if (!hold.TakeListed(BlockOf(location), gen))
                location = kNowhere;
        }
    }
    if (location == kNowhere)
        return nullptr;
    const auto* entry = reinterpret_cast<const CoverageEntry*>(store.At(location));
    if (entry->hash != hash || !matcher.matches(matcher.context, *entry))
        return nullptr;
    MarkUsed(*entry);
    if (mine)
        *mine = FrontSlot{hash, location, gen};
    return entry;
}

bool SightedBefore(uint64_t hash) {
    Store& store = TheStore();
    const size_t mask = store.m_sightingMask.load(std::memory_order_relaxed);
    if (mask == 0)
        return false;
    std::atomic<uint32_t>& slot = store.m_sightings[hash & mask];
    const uint32_t tag = static_cast<uint32_t>(hash >> 32) | 1;
    if (slot.load(std::memory_order_relaxed) == tag)
        return true;
    slot.store(tag, std::memory_order_relaxed);
    return false;
}

void KeepCoverage(const CoverageEntry& entry) {
    try {
        TheStore().Keep(entry);
    } catch (...) {
        // not kept
    }
}

bool CountCoverageWork(size_t before, size_t now) {
    Store& store = TheStore();
    if (now > before)
        store.m_bytes += now - before;
    else
        store.m_bytes -= before - now;
    return store.m_bytes.load() <= store.m_limit.load();
}

void SetCoverageStoreLimit(size_t bytes) {
    try {
        t_front.Drop();
        TheStore().SetLimit(bytes);
    } catch (...) {
        // no store could be made: nothing is kept
    }
}

size_t CoverageCacheBytes() {
    try {
        return TheStore().m_bytes.load();
    } catch (...) {
        return 0;
    }
}
