// A list that keeps its first N entries inside the object and moves to
// sys_malloc storage beyond, growing by the library's one rule
// (base::grown_capacity). Entries are moved with memcpy when the storage
// moves, so T must not point into itself (option_text and raw pointers
// qualify).
#ifndef CORE_COMMAND_OPTION_INTERNAL_SMALL_LIST_H
#define CORE_COMMAND_OPTION_INTERNAL_SMALL_LIST_H

#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "core/base/growth.h"
#include "zorv_sys.h"

namespace command_option {

template <typename T, uint32_t N>
class small_list {
  public:
    small_list() = default;
    small_list(const small_list&) = delete;
    small_list& operator=(const small_list&) = delete;
    ~small_list() {
        for (uint32_t i = 0; i < count_; ++i) items_[i].~T();
        if (items_ != inline_items()) sys_free(items_);
    }

    template <typename... Args>
    T& emplace_back(Args&&... args) {
        if (count_ == capacity_) grow(uint64_t{count_} + 1);
        T* slot = new (&items_[count_]) T(std::forward<Args>(args)...);
        ++count_;
        return *slot;
    }

    uint32_t size() const { return count_; }
    T* data() { return items_; }
    const T* data() const { return items_; }
    T& operator[](uint32_t index) { return items_[index]; }
    const T& operator[](uint32_t index) const { return items_[index]; }
    const T* begin() const { return items_; }
    const T* end() const { return items_ + count_; }

  private:
    T* inline_items() { return reinterpret_cast<T*>(inline_storage_); }

    // Out of line of the common path: only lists past N entries get here.
    // A list already at the 32-bit limit cannot take one more entry: the
    // clamped capacity would equal the count and the next entry would land
    // behind the storage.
    [[gnu::noinline]] void grow(uint64_t needed) {
        if (needed > UINT32_MAX) {
            sys_exit(-1, "List of %llu entries is too large, aborted\n", static_cast<unsigned long long>(needed));
        }
        const uint32_t capacity = base::grown_capacity(capacity_, needed);
        T* moved = static_cast<T*>(sys_malloc(uint64_t{capacity} * sizeof(T)));
        std::memcpy(static_cast<void*>(moved), static_cast<const void*>(items_), uint64_t{count_} * sizeof(T));
        if (items_ != inline_items()) sys_free(items_);
        items_ = moved;
        capacity_ = capacity;
    }

    alignas(T) unsigned char inline_storage_[N * sizeof(T)];
    T* items_ = inline_items();
    uint32_t count_ = 0;
    uint32_t capacity_ = N;
};

}  // namespace command_option

#endif
