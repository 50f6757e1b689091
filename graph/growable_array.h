// Containers shared by the graph store: the growable array, the identifier
// allocator and the block pool of the adjacency lists.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "zorv_sys.h"

namespace graph {

// Ends the process: a table would outgrow its 32-bit count. The design has
// no failure path, and wrapping the count would corrupt the graph.
[[noreturn]] void fail_capacity(uint64_t needed);

// Storage pointer, 32-bit count and 32-bit capacity; elements lie back to
// back in storage from sys_malloc. Plain data: zero-initialised is empty.
template <class T>
struct growable_array {
    static_assert(std::is_trivially_copyable_v<T>, "elements are moved with memcpy");
    T* data;
    uint32_t count;
    uint32_t capacity;

    T& operator[](uint64_t i) { return data[i]; }
    const T& operator[](uint64_t i) const { return data[i]; }
};

// Moves the elements into storage of exactly `capacity` elements.
template <class T>
void array_set_capacity(growable_array<T>& array, uint32_t capacity) {
    T* storage = static_cast<T*>(sys_malloc(static_cast<uint64_t>(capacity) * sizeof(T)));
    if (array.count != 0) std::memcpy(storage, array.data, static_cast<uint64_t>(array.count) * sizeof(T));
    sys_free(array.data);
    array.data = storage;
    array.capacity = capacity;
}

// A creation hint reserves exactly; never shrinks.
template <class T>
void array_reserve_exact(growable_array<T>& array, uint64_t capacity) {
    if (capacity > UINT32_MAX) fail_capacity(capacity);
    if (capacity > array.capacity) array_set_capacity(array, static_cast<uint32_t>(capacity));
}

// The growth rule: 4 times as large, 8 from empty, or exactly what is
// needed when that is more.
template <class T>
void array_ensure(growable_array<T>& array, uint64_t needed) {
    if (needed <= array.capacity) return;
    if (needed > UINT32_MAX) fail_capacity(needed);
    uint64_t grown = array.capacity == 0 ? 8 : static_cast<uint64_t>(array.capacity) * 4;
    if (grown > UINT32_MAX) grown = UINT32_MAX;
    array_set_capacity(array, static_cast<uint32_t>(grown < needed ? needed : grown));
}

// Sets the count; new elements are all zero.
template <class T>
void array_resize(growable_array<T>& array, uint64_t count) {
    array_ensure(array, count);
    if (count > array.count) {
        std::memset(static_cast<void*>(array.data + array.count), 0, (count - array.count) * sizeof(T));
    }
    array.count = static_cast<uint32_t>(count);
}

// `value` may live in the array itself: it is copied before the storage can
// move, or the append would read freed memory.
// Growth is the rare case, kept out of line so that the append itself
// inlines into the loops that log one identifier per edge.
template <class T>
[[gnu::noinline]] void array_grow_by_one(growable_array<T>& array) {
    array_ensure(array, static_cast<uint64_t>(array.count) + 1);
}

template <class T>
inline void array_push(growable_array<T>& array, const T& value) {
    const T copy = value;
    if (array.count == array.capacity) [[unlikely]]
        array_grow_by_one(array);
    array.data[array.count++] = copy;
}

template <class T>
void array_release(growable_array<T>& array) {
    sys_free(array.data);
    array = growable_array<T>{};
}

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
