/*
 * Backs the graph store's containers: the exit on 32-bit table overflow, the identifier allocator,
 * and the byte pool that holds every adjacency list. Freed identifiers are chained through the
 * slots table itself, so issuing and releasing need no other storage. The pool serves blocks of a
 * multiple of 16 bytes, first from size-class free lists found through a two-level bitmap, else
 * from the bump region at top. block_pool_grow enlarges the bytes and rebases every adjacency
 * pointer into them.
 */
#include "graph/store/containers.h"

#include "graph/store/graph_object.h"

namespace graph {

void table_overflow::fail(uint64_t needed) {
    sys_exit(-1, "graph: a table would need %llu entries, beyond its 32-bit count, aborted\n",
             static_cast<unsigned long long>(needed));
}

void id_allocator_init(id_allocator& allocator, uint64_t capacity_hint) {
    // Slot 0 is taken at once and never issued, because a free_head or free link of 0 marks the
    // end of the free list.
    allocator = id_allocator{};
    array_resize(allocator.slots, 1);
    array_reserve_exact(allocator.slots, capacity_hint);
}

void id_allocator_issue(id_allocator& allocator, uint64_t n, uint32_t* out, uint64_t stride) {
    allocator.live_count += n;
    auto* place = reinterpret_cast<uint8_t*>(out);
    uint64_t issued = 0;
    // For example, with free list 3 -> 1 and five slots, n = 3 issues 3, then 1, then the new
    // identifier 5.
    for (; issued < n && allocator.free_head != 0; ++issued, place += stride) {
        const uint32_t id = allocator.free_head;
        allocator.free_head = allocator.slots[id];
        allocator.slots[id] = id;
        // The stride is in bytes, so the target need not be aligned for a plain uint32_t store.
        std::memcpy(place, &id, sizeof id);
    }
    if (issued == n) return;
    const uint64_t first = allocator.slots.count;
    array_ensure(allocator.slots, first + (n - issued));
    for (uint64_t id = first; issued < n; ++issued, ++id, place += stride) {
        const auto value = static_cast<uint32_t>(id);
        allocator.slots.data[allocator.slots.count++] = value;
        std::memcpy(place, &value, sizeof value);
    }
}

void id_allocator_release(id_allocator& allocator, const uint32_t* ids, uint64_t n) {
    for (uint64_t i = 0; i < n; ++i) {
        allocator.slots[ids[i]] = allocator.free_head;
        allocator.free_head = ids[i];
    }
    allocator.live_count -= n;
}

namespace {

// Sizes 1 to 16 map to class 0 and 17 to 32 to class 1; the header requires n to be at least 1.
uint64_t size_class(uint64_t n) { return (n + 15) / 16 - 1; }

}  // namespace

namespace {

void mark_nonempty(block_pool& pool, uint64_t k) {
    const uint64_t word = k / 64;
    if (word >= pool.nonempty.count) array_resize(pool.nonempty, word + 1);
    if (word / 64 >= pool.nonempty_summary.count) array_resize(pool.nonempty_summary, word / 64 + 1);
    pool.nonempty[word] |= uint64_t{1} << (k % 64);
    pool.nonempty_summary[word / 64] |= uint64_t{1} << (word % 64);
}

void mark_empty(block_pool& pool, uint64_t k) {
    const uint64_t word = k / 64;
    pool.nonempty[word] &= ~(uint64_t{1} << (k % 64));
    if (pool.nonempty[word] == 0) pool.nonempty_summary[word / 64] &= ~(uint64_t{1} << (word % 64));
}

// The first non-empty free list at index k or above, or UINT64_MAX.
uint64_t first_nonempty_from(const block_pool& pool, uint64_t k) {
    uint64_t word = k / 64;
    if (word >= pool.nonempty.count) return UINT64_MAX;
    // Bits below k in its own word are masked off; words above it are found through the summary
    // instead of one by one.
    const uint64_t here = pool.nonempty[word] & (~uint64_t{0} << (k % 64));
    if (here != 0) return word * 64 + static_cast<uint64_t>(__builtin_ctzll(here));
    ++word;
    for (uint64_t summary = word / 64; summary < pool.nonempty_summary.count; ++summary) {
        uint64_t bits = pool.nonempty_summary[summary];
        // Only the first summary word is masked, to skip the words at or below the one already
        // tested.
        if (summary == word / 64) bits &= ~uint64_t{0} << (word % 64);
        if (bits == 0) continue;
        const uint64_t found = summary * 64 + static_cast<uint64_t>(__builtin_ctzll(bits));
        // A summary bit is set only while its word is nonzero, so the count of trailing zeros here
        // always finds a set bit.
        return found * 64 + static_cast<uint64_t>(__builtin_ctzll(pool.nonempty[found]));
    }
    return UINT64_MAX;
}

}  // namespace

uint64_t block_pool_allocate(block_pool& pool, uint64_t n) {
    const uint64_t k = size_class(n);
    const uint64_t block = (k + 1) * 16;
    const uint64_t j = first_nonempty_from(pool, k);
    if (j != UINT64_MAX) {
        growable_array<uint64_t>& list = pool.free_lists[j];
        const uint64_t offset = list[--list.count];
        if (list.count == 0) mark_empty(pool, j);
        // Splitting: n = 20 needs class 1 (32 bytes); if only a 64-byte class-3 block is free, its
        // last 32 bytes at offset + 32 go back to class 1.
        if (j > k) block_pool_release(pool, offset + block, (j - k) * 16);
        return offset;
    }
    // No free block fits, and the bytes above top are too few for a new one.
    if (pool.top + block > pool.bytes.count) return kBlockFailed;
    const uint64_t offset = pool.top;
    pool.top += block;
    return offset;
}

void block_pool_release(block_pool& pool, uint64_t offset, uint64_t n) {
    const uint64_t k = size_class(n);
    if (pool.free_lists.count <= k) array_resize(pool.free_lists, k + 1);
    array_push(pool.free_lists[k], offset);
    // The bitmaps change only when a list goes from empty to non-empty, so pushing onto a list
    // that already has blocks costs nothing more.
    if (pool.free_lists[k].count == 1) mark_nonempty(pool, k);
}

void block_pool_destroy(block_pool& pool) {
    for (uint32_t k = 0; k < pool.free_lists.count; ++k) array_release(pool.free_lists[k]);
    array_release(pool.free_lists);
    array_release(pool.bytes);
    array_release(pool.nonempty);
    array_release(pool.nonempty_summary);
    pool.top = 0;
}

void block_pool_grow(block_pool& pool, growable_array<graph_graph_adjacency_t>& adjacency) {
    const auto before = reinterpret_cast<uintptr_t>(pool.bytes.data);
    const uint64_t doubled = static_cast<uint64_t>(pool.bytes.count) * 2;
    const uint64_t size = doubled < 8 ? 8 : doubled;
    // Only the bytes below top were ever handed out; the rest is read by
    // nobody before a block there is written. Copying or zeroing it would
    // make the whole new pool resident for nothing, so it stays untouched.
    pool.bytes.count = static_cast<uint32_t>(pool.top);
    array_ensure(pool.bytes, size);
    pool.bytes.count = static_cast<uint32_t>(size);
    const auto after = reinterpret_cast<uintptr_t>(pool.bytes.data);
    // Nothing to rebase when the bytes stayed put, or when there was no pool before, since then no
    // list can point into it.
    if (after == before || before == 0) return;
    // Keep each list at its offset: the lists point into the pool, so they
    // move with it.
    for (uint32_t i = 0; i < adjacency.count; ++i) {
        graph_graph_adjacency_t& entry = adjacency[i];
        if (entry.edges == nullptr) continue;
        // Each list keeps its offset and only takes the new base.
        entry.edges = reinterpret_cast<uint32_t*>(reinterpret_cast<uintptr_t>(entry.edges) - before + after);
    }
}

}  // namespace graph
