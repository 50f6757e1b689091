// Value lists (command_option_values_t): creation, growth, release.
#ifndef CORE_COMMAND_OPTION_INTERNAL_OPTION_VALUES_H
#define CORE_COMMAND_OPTION_INTERNAL_OPTION_VALUES_H

#include <cstdint>

#include "core/command_option/command_option.h"

namespace command_option {

// True when `value` is a list: neither "not given" nor the flag marker.
inline bool is_list(const command_option_values_t* value) {
    return value != nullptr && value != COMMAND_OPTION_FLAG_GIVEN;
}

command_option_values_t* values_create();
// Makes room for `count` entries (growth rule) without changing the count;
// more than a 32-bit count ends the process.
void values_reserve(command_option_values_t* values, uint64_t count);
void values_append(command_option_values_t* values, const char* text, uint32_t size);
void values_append(command_option_values_t* values, const char* text);
// Releases texts, array and list; null and the flag marker are ignored.
void values_destroy(command_option_values_t* values);

// The record's list, or null when it has none (not given, or a flag).
inline command_option_values_t* list_of(const command_option_record_t* record) {
    return record != nullptr && is_list(record->value) ? record->value : nullptr;
}

}  // namespace command_option

#endif
