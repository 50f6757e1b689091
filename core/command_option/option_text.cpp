// option_text: the owned small-buffer text in which option values are kept.
#include <cstring>

#include "core/base/growth.h"
#include "core/command_option/command_option.h"

// Zeroed storage with tag 1 is the empty inline text: its length of 1 counts only the terminator.
option_text::option_text() noexcept {
    std::memset(storage_, 0, sizeof storage_);
    storage_[kTagByte] = 1;
}

option_text::option_text(const char* text) : option_text() {
    const size_t size = std::strlen(text);
    assign(text, static_cast<uint32_t>(size));
}

option_text::option_text(const char* text, uint32_t size) : option_text() { assign(text, size); }

// Copying passes length()-1 because length() includes the terminator.
option_text::option_text(const option_text& other) : option_text() { assign(other.c_str(), other.length() - 1); }

option_text& option_text::operator=(const option_text& other) {
    if (this != &other) assign(other.c_str(), other.length() - 1);
    return *this;
}

option_text::~option_text() { release(); }

void option_text::assign(const char* text, uint32_t size) {
    // A length that counts the terminator must still fit the 32-bit field.
    if (size > UINT32_MAX - 1) size = UINT32_MAX - 1;
    const uint32_t length = size + 1;
    // Short texts are kept inline, with the length in the tag byte; "abc" is stored with length 4.
    if (length <= kInlineCapacity) {
        // Copied aside first: `text` may lie in our own heap storage.
        char bytes[kInlineCapacity];
        std::memcpy(bytes, text, size);
        bytes[size] = '\0';
        release();
        std::memcpy(storage_, bytes, length);
        storage_[kTagByte] = static_cast<unsigned char>(length);
        return;
    }
    // The existing heap buffer is reused when it is large enough. memmove allows `text` to overlap
    // that same buffer.
    if (on_heap() && heap_capacity() >= length) {
        char* bytes = heap_pointer();
        std::memmove(bytes, text, size);
        bytes[size] = '\0';
        set_heap(bytes, length, heap_capacity());
        return;
    }
    // The new capacity grows from the current heap capacity, or from 0 when the text was inline.
    const uint32_t capacity = base::grown_capacity(on_heap() ? heap_capacity() : 0, length);
    char* bytes = static_cast<char*>(sys_malloc(capacity));
    std::memcpy(bytes, text, size);
    bytes[size] = '\0';
    // The old buffer is released only after the copy, since `text` may point into it.
    release();
    set_heap(bytes, length, capacity);
}

const char* option_text::c_str() const noexcept {
    return on_heap() ? heap_pointer() : reinterpret_cast<const char*>(storage_);
}

char* option_text::data() noexcept { return on_heap() ? heap_pointer() : reinterpret_cast<char*>(storage_); }

// The length includes the terminator: "" gives 1.
uint32_t option_text::length() const noexcept { return on_heap() ? heap_length() : storage_[kTagByte]; }

bool option_text::equals(const char* text) const noexcept { return std::strcmp(c_str(), text) == 0; }

void option_text::release() noexcept {
    if (!on_heap()) return;
    sys_free(heap_pointer());
    // After freeing, the text is back to the empty inline state, so a second release does nothing.
    std::memset(storage_, 0, sizeof storage_);
    storage_[kTagByte] = 1;
}

char* option_text::heap_pointer() const noexcept {
    char* pointer = nullptr;
    // The fields are read with memcpy because the byte storage need not be aligned for a pointer.
    std::memcpy(&pointer, storage_, sizeof pointer);
    return pointer;
}

uint32_t option_text::heap_length() const noexcept {
    uint32_t length = 0;
    std::memcpy(&length, storage_ + 8, sizeof length);
    return length;
}

uint32_t option_text::heap_capacity() const noexcept {
    uint32_t capacity = 0;
    std::memcpy(&capacity, storage_ + 12, sizeof capacity);
    return capacity;
}

// Heap layout: the pointer sits in bytes 0–7, the length in 8–11 and the capacity in 12–15, with
// kHeapTag in the tag byte.
void option_text::set_heap(char* pointer, uint32_t length, uint32_t capacity) noexcept {
    static_assert(sizeof(char*) <= 8, "the heap pointer must fit the first 8 bytes of an option_text");
    std::memcpy(storage_, &pointer, sizeof pointer);
    std::memcpy(storage_ + 8, &length, sizeof length);
    std::memcpy(storage_ + 12, &capacity, sizeof capacity);
    storage_[kTagByte] = kHeapTag;
}
