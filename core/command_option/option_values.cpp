// Value lists: texts kept in a sys_malloc array that grows by the library's
// one rule (base::grown_capacity). Texts are moved with memcpy when the array
// moves (option_text does not point into itself).
#include "core/command_option/internal/option_values.h"

#include <cstring>
#include <new>

#include "core/base/growth.h"

namespace command_option {

command_option_values_t* values_create() {
    auto* values = static_cast<command_option_values_t*>(sys_malloc(sizeof(command_option_values_t)));
    values->items = nullptr;
    values->count = 0;
    values->capacity = 0;
    return values;
}

void values_reserve(command_option_values_t* values, uint64_t count) {
    if (count <= values->capacity) return;
    // The count is 32-bit: one more entry than that would wrap it and land
    // on the first text.
    if (count > UINT32_MAX) {
        sys_exit(-1, "Option value list of %llu entries is too large, aborted\n",
                 static_cast<unsigned long long>(count));
    }
    const uint32_t capacity = base::grown_capacity(values->capacity, count);
    auto* items = static_cast<option_text*>(sys_malloc(uint64_t{capacity} * sizeof(option_text)));
    if (values->count != 0) {
        std::memcpy(static_cast<void*>(items), static_cast<const void*>(values->items),
                    uint64_t{values->count} * sizeof(option_text));
    }
    sys_free(values->items);
    values->items = items;
    values->capacity = capacity;
}

void values_append(command_option_values_t* values, const char* text, uint32_t size) {
    values_reserve(values, uint64_t{values->count} + 1);
    new (&values->items[values->count]) option_text(text, size);
    ++values->count;
}

void values_append(command_option_values_t* values, const char* text) {
    values_append(values, text, static_cast<uint32_t>(std::strlen(text)));
}

void values_destroy(command_option_values_t* values) {
    if (!is_list(values)) return;
    for (uint32_t i = 0; i < values->count; ++i) values->items[i].~option_text();
    sys_free(values->items);
    sys_free(values);
}

}  // namespace command_option

extern "C" void command_option_values_destroy(command_option_values_t* values) {
    command_option::values_destroy(values);
}
