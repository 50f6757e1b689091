// The reactor's growable array: storage pointer, 32-bit count and 32-bit
// capacity, grown by the rule every table of the library follows.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "zorv_sys.h"

namespace reactor {

// Plain data: zero-initialised is empty. Elements are moved with memcpy.
template <class T>
struct reactor_array {
    static_assert(std::is_trivially_copyable_v<T>, "elements are moved with memcpy");
    T* data;
    uint32_t count;
    uint32_t capacity;
};

// Room for at least `needed` elements: 4 times as large, 8 from empty, or
// exactly what is needed when that is more. A need beyond 32 bits ends the
// process: wrapping the count would overwrite live elements.
template <class T>
void array_ensure(reactor_array<T>& array, uint64_t needed) {
    if (needed <= array.capacity) return;
    if (needed > UINT32_MAX)
        sys_exit(-1, "Reactor table of %llu entries is too large, aborted\n", static_cast<unsigned long long>(needed));
    uint64_t grown = array.capacity == 0 ? 8 : static_cast<uint64_t>(array.capacity) * 4;
    if (grown > UINT32_MAX) grown = UINT32_MAX;
    if (grown < needed) grown = needed;
    T* storage = static_cast<T*>(sys_malloc(grown * sizeof(T)));
    if (array.count != 0) std::memcpy(static_cast<void*>(storage), array.data, uint64_t{array.count} * sizeof(T));
    sys_free(array.data);
    array.data = storage;
    array.capacity = static_cast<uint32_t>(grown);
}

// Appends `n` elements copied from `values`, which must not lie in the array.
template <class T>
void array_append(reactor_array<T>& array, const T* values, uint64_t n) {
    if (n == 0) return;
    array_ensure(array, uint64_t{array.count} + n);
    std::memcpy(static_cast<void*>(array.data + array.count), values, n * sizeof(T));
    array.count += static_cast<uint32_t>(n);
}

template <class T>
void array_push(reactor_array<T>& array, const T& value) {
    const T copy = value;  // `value` may live in the storage that is about to move
    array_append(array, &copy, 1);
}

template <class T>
void array_release(reactor_array<T>& array) {
    sys_free(array.data);
    array = reactor_array<T>{};
}

}  // namespace reactor
