// The growable array every table of the library and the engine core keeps:
// a storage pointer, a 32-bit count and a 32-bit capacity, elements back to
// back in storage from sys_malloc, grown by the one rule of growth.h.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "core/base/growth.h"
#include "zorv_sys.h"

namespace base {

// `Overflow` ends the process when a table would need more than UINT32_MAX
// entries, in its module's own words, through a static
// `[[noreturn]] void fail(uint64_t needed)`. There is no failure path to
// take instead, and wrapping the count would overwrite live entries.
// Plain data: zero-initialised is empty.
template <class T, class Overflow>
struct growable_array {
    static_assert(std::is_trivially_copyable_v<T>, "elements are moved with memcpy");
    T* data;
    uint32_t count;
    uint32_t capacity;

    T& operator[](uint64_t i) { return data[i]; }
    const T& operator[](uint64_t i) const { return data[i]; }
};

// Moves the elements into storage of exactly `capacity` elements.
template <class T, class O>
void array_set_capacity(growable_array<T, O>& array, uint32_t capacity) {
    T* storage = static_cast<T*>(sys_malloc(uint64_t{capacity} * sizeof(T)));
    if (array.count != 0) std::memcpy(static_cast<void*>(storage), array.data, uint64_t{array.count} * sizeof(T));
    sys_free(array.data);
    array.data = storage;
    array.capacity = capacity;
}

// A creation hint reserves exactly; never shrinks.
template <class T, class O>
void array_reserve_exact(growable_array<T, O>& array, uint64_t capacity) {
    if (capacity > UINT32_MAX) O::fail(capacity);
    if (capacity > array.capacity) array_set_capacity(array, static_cast<uint32_t>(capacity));
}

// Room for at least `needed` elements, by the growth rule.
template <class T, class O>
void array_ensure(growable_array<T, O>& array, uint64_t needed) {
    if (needed <= array.capacity) return;
    if (needed > UINT32_MAX) O::fail(needed);
    array_set_capacity(array, grown_capacity(array.capacity, needed));
}

// Sets the count; new elements are all zero.
template <class T, class O>
void array_resize(growable_array<T, O>& array, uint64_t count) {
    array_ensure(array, count);
    if (count > array.count) {
        std::memset(static_cast<void*>(array.data + array.count), 0, (count - array.count) * sizeof(T));
    }
    array.count = static_cast<uint32_t>(count);
}

// Appends `n` elements copied from `values`, which must not lie in the array:
// the storage may move before they are read.
template <class T, class O>
void array_append(growable_array<T, O>& array, const T* values, uint64_t n) {
    if (n == 0) return;
    array_ensure(array, uint64_t{array.count} + n);
    std::memcpy(static_cast<void*>(array.data + array.count), values, n * sizeof(T));
    array.count += static_cast<uint32_t>(n);
}

// Growth is the rare case of a push, kept out of line so that the push
// itself inlines into the loops that log one identifier per edge.
template <class T, class O>
[[gnu::noinline]] void array_grow_by_one(growable_array<T, O>& array) {
    array_ensure(array, uint64_t{array.count} + 1);
}

// `value` may live in the array itself: it is copied before the storage can
// move, or the append would read freed memory.
template <class T, class O>
inline void array_push(growable_array<T, O>& array, const T& value) {
    const T copy = value;
    if (array.count == array.capacity) [[unlikely]]
        array_grow_by_one(array);
    array.data[array.count++] = copy;
}

template <class T, class O>
void array_release(growable_array<T, O>& array) {
    sys_free(array.data);
    array = growable_array<T, O>{};
}

}  // namespace base
