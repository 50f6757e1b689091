// Containers shared by the graph store: the growable array, the identifier
// allocator and the block pool of the adjacency lists.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/base/growable_array.h"

namespace graph {

// Ends the process: a table would outgrow its 32-bit count.
struct table_overflow {
    [[noreturn]] static void fail(uint64_t needed);
};

template <class T>
using growable_array = base::growable_array<T, table_overflow>;

using base::array_ensure;
using base::array_push;
using base::array_release;
using base::array_reserve_exact;
using base::array_resize;
using base::array_set_capacity;

// Identifiers are slot indexes. slots[i] holds i while i is issued or
// removed, and the next free identifier (0 at the end) while i is free.
struct id_allocator {
    growable_array<uint32_t> slots;
    uint32_t free_head;
    uint64_t live_count;
};

void id_allocator_init(id_allocator& allocator, uint64_t capacity_hint);
// Issues n identifiers to out, stride bytes apart: free ones first, most
// recently released first, then new ones ascending from the slot count.
void id_allocator_issue(id_allocator& allocator, uint64_t n, uint32_t* out, uint64_t stride);
// Puts the listed identifiers on the free list in list order, so the last
// one is issued first.
void id_allocator_release(id_allocator& allocator, const uint32_t* ids, uint64_t n);

// All adjacency lists live in one byte pool, as blocks of a multiple of 16
// bytes. Free list k holds blocks of (k + 1) * 16 bytes.
struct block_pool {
    uint64_t top;
    growable_array<growable_array<uint64_t>> free_lists;
    growable_array<uint8_t> bytes;
    // Which free lists hold blocks: bit k%64 of nonempty[k/64] for list k,
    // and bit w%64 of nonempty_summary[w/64] when nonempty[w] is not 0.
    // Finding the first non-empty list from k upwards then costs a few word
    // tests instead of a walk over every empty list: a hub of 100,000 edges
    // leaves 25,000 size classes, mostly empty, that every small allocation
    // would otherwise walk.
    growable_array<uint64_t> nonempty;
    growable_array<uint64_t> nonempty_summary;
};

constexpr uint64_t kBlockFailed = UINT64_MAX;

// Offset of a block of at least n bytes (n >= 1), or kBlockFailed when the
// pool has no room left.
uint64_t block_pool_allocate(block_pool& pool, uint64_t n);
void block_pool_release(block_pool& pool, uint64_t offset, uint64_t n);
void block_pool_destroy(block_pool& pool);

}  // namespace graph
