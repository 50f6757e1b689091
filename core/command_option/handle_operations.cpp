// Reads and setters on a handle. Every operation holds option_lock while it
// touches the record; what it hands out (texts, pointers, lists) is the
// caller's to protect afterwards.
#include <cstring>

#include "core/command_option/command_option.h"
#include "core/command_option/internal/option_lock.h"
#include "core/command_option/internal/option_values.h"
#include "core/command_option/internal/small_list.h"

namespace command_option {
namespace {

// The number base passed to sys_atoi, sys_atou, sys_utoa and sys_itoa.
constexpr uint32_t kDecimal = 10;

// What indexed reads see on a flag that is set: a flag marker is never read
// as a list, so such reads come back empty instead of touching address 1.
const option_text& empty_text() {
    // A single shared empty text, built on first use, that every indexed read of a flag refers to.
    static const option_text empty;
    return empty;
}

// The caller holds option_lock and passes an index below the list's count; a flag or an unset
// record yields the empty text.
const option_text& text_at(const command_option_t* handle, uint32_t index) {
    command_option_values_t* values = list_of(handle->record);
    return values != nullptr ? values->items[index] : empty_text();
}

// Returns false and leaves *out alone when nothing is set. The set check and the copy each take
// the lock on their own.
bool first_value(const command_option_t* handle, option_text* out) {
    if (!command_option_is_set(handle)) return false;
    option_lock_guard guard;
    *out = text_at(handle, 0);
    return true;
}

// Installs a new list built from `count` texts that `text_of(i)` yields;
// the previous value goes back to the caller untouched.
template <typename TextOf>
command_option_values_t* install_texts(command_option_t* handle, uint32_t count, TextOf text_of) {
    option_lock_guard guard;
    // The previous value is neither freed nor reused; the caller gets it back, to restore or
    // release.
    command_option_values_t* previous = handle->record->value;
    command_option_values_t* values = values_create();
    handle->record->value = values;
    values_reserve(values, count);
    for (uint32_t i = 0; i < count; ++i) values_append(values, text_of(i));
    return previous;
}

// Typed setters build their texts in a local list first and then store them
// as set_strings does, all under one hold of the lock.
template <typename Number, typename Format>
command_option_values_t* install_numbers(command_option_t* handle, const Number* numbers, uint32_t count,
                                         uint32_t value_type, Format format) {
    option_lock_guard guard;
    // Up to 16 texts stay inside the list; more move to sys_malloc storage.
    small_list<option_text, 16> texts;
    for (uint32_t i = 0; i < count; ++i) {
        // 66 bytes is more than the 21 that the longest decimal 64-bit value needs:
        // "-9223372036854775808" plus its terminator.
        char buffer[66];
        // The option_text constructor copies the formatted text, so the same buffer can be reused
        // for the next number.
        texts.emplace_back(format(numbers[i], buffer));
    }
    // set_strings stores the texts while the type reads as text; the typed kind is written back
    // afterwards, so the record ends with the caller's value_type.
    handle->record->value_type = COMMAND_OPTION_TYPE_TEXT;
    command_option_values_t* previous = command_option_set_strings(handle, texts.data(), count);
    handle->record->value_type = value_type;
    return previous;
}

}  // namespace
}  // namespace command_option

using namespace command_option;

// A non-null value means either a list or the flag marker, and both count as set.
extern "C" bool command_option_is_set(const command_option_t* handle) {
    option_lock_guard guard;
    // An empty handle (a name command_option_find did not know) is not set.
    return handle->record != nullptr && handle->record->value != nullptr;
}

// Gives 0 both when the option is unset and when it is a bare flag.
extern "C" uint32_t command_option_value_count(const command_option_t* handle) {
    option_lock_guard guard;
    command_option_values_t* values = list_of(handle->record);
    return values != nullptr ? values->count : 0;
}

// The pointer refers into the installed list. It stays valid only until a setter, take_value or
// restore_value replaces that list.
extern "C" const option_text* command_option_value_at(const command_option_t* handle, uint32_t index) {
    option_lock_guard guard;
    return &text_at(handle, index);
}

// Only the exact text "true" counts; "TRUE" or "1" read as false.
extern "C" bool command_option_bool_at(const command_option_t* handle, uint32_t index) {
    option_lock_guard guard;
    return text_at(handle, index).equals("true");
}

extern "C" int64_t command_option_int_at(const command_option_t* handle, uint32_t index) {
    option_lock_guard guard;
    uint8_t status = 0;
    // The parse status is discarded, so this call cannot tell malformed text apart from a parsed
    // number.
    return sys_atoi(text_at(handle, index).c_str(), kDecimal, &status);
}

extern "C" uint64_t command_option_uint_at(const command_option_t* handle, uint32_t index) {
    option_lock_guard guard;
    uint8_t status = 0;
    return sys_atou(text_at(handle, index).c_str(), kDecimal, &status);
}

extern "C" bool command_option_get_string(const command_option_t* handle, option_text* out) {
    return first_value(handle, out);
}

extern "C" bool command_option_get_cstring(const command_option_t* handle, const char** out) {
    if (!command_option_is_set(handle)) return false;
    option_lock_guard guard;
    *out = text_at(handle, 0).c_str();
    return true;
}

extern "C" bool command_option_get_bool(const command_option_t* handle, uint8_t* out) {
    if (!command_option_is_set(handle)) return false;
    *out = command_option_bool_at(handle, 0) ? 1 : 0;
    return true;
}

extern "C" bool command_option_get_int(const command_option_t* handle, int64_t* out) {
    if (!command_option_is_set(handle)) return false;
    *out = command_option_int_at(handle, 0);
    return true;
}

extern "C" bool command_option_get_uint(const command_option_t* handle, uint64_t* out) {
    if (!command_option_is_set(handle)) return false;
    *out = command_option_uint_at(handle, 0);
    return true;
}

// Leaves the option unset. The caller now owns what comes back: a list, the flag marker, or null.
extern "C" command_option_values_t* command_option_take_value(command_option_t* handle) {
    option_lock_guard guard;
    command_option_values_t* value = handle->record->value;
    handle->record->value = nullptr;
    return value;
}

extern "C" command_option_values_t* command_option_set_flag(command_option_t* handle, uint8_t flag) {
    option_lock_guard guard;
    command_option_values_t* previous = handle->record->value;
    // A nonzero flag installs the marker; zero clears the option. In both cases the old value is
    // returned unreleased.
    handle->record->value = flag != 0 ? COMMAND_OPTION_FLAG_GIVEN : nullptr;
    return previous;
}

extern "C" command_option_values_t* command_option_set_bools(command_option_t* handle, const uint8_t* flags,
                                                             uint32_t count) {
    // Stored as "true"/"false", the only spellings bool_at reads back as true and false.
    return install_numbers(handle, flags, count, COMMAND_OPTION_TYPE_BOOL,
                           [](uint8_t flag, char*) { return flag != 0 ? "true" : "false"; });
}

extern "C" command_option_values_t* command_option_set_uints(command_option_t* handle, const uint64_t* numbers,
                                                             uint32_t count) {
    return install_numbers(handle, numbers, count, COMMAND_OPTION_TYPE_UINT,
                           [](uint64_t number, char* buffer) { return sys_utoa(number, buffer, kDecimal); });
}

extern "C" command_option_values_t* command_option_set_ints(command_option_t* handle, const int64_t* numbers,
                                                            uint32_t count) {
    return install_numbers(handle, numbers, count, COMMAND_OPTION_TYPE_INT,
                           [](int64_t number, char* buffer) { return sys_itoa(number, buffer, kDecimal); });
}

extern "C" command_option_values_t* command_option_set_strings(command_option_t* handle, const option_text* texts,
                                                               uint32_t count) {
    option_lock_guard guard;
    command_option_values_t* previous = handle->record->value;
    command_option_values_t* values = values_create();
    handle->record->value = values;
    values_reserve(values, count);
    // length() counts the terminator, so "abc" (length 4) appends 3 bytes.
    for (uint32_t i = 0; i < count; ++i) values_append(values, texts[i].c_str(), texts[i].length() - 1);
    return previous;
}

extern "C" command_option_values_t* command_option_set_cstrings(command_option_t* handle, const char* const* texts,
                                                                uint32_t count) {
    // Each entry is a zero-terminated C string; its length is taken by the values_append overload
    // without a size.
    return install_texts(handle, count, [texts](uint32_t i) { return texts[i]; });
}

extern "C" command_option_values_t* command_option_set_cstring_table(command_option_t* handle, const void* base,
                                                                     uint32_t count, uint64_t stride) {
    const auto* bytes = static_cast<const char*>(base);
    // Entry i starts at base + i*stride; with stride 32, entry 2 is at byte 64. The index is
    // widened to 64 bits before the multiply.
    return install_texts(handle, count, [bytes, stride](uint32_t i) { return bytes + uint64_t{i} * stride; });
}

// Pairs with the setters: pass back the pointer one of them returned to undo that change.
extern "C" void command_option_restore_value(command_option_t* handle, command_option_values_t* saved) {
    option_lock_guard guard;
    // Restoring the list that is already installed must not release it.
    if (handle->record->value == saved) return;
    // Releases the current value; values_destroy ignores null and the flag marker.
    values_destroy(handle->record->value);
    handle->record->value = saved;
}
