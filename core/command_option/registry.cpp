// The option registry: registration of handles, adoption into the host's
// shared list, lookup by name.
#include "core/command_option/internal/registry.h"

#include <cstring>

#include "core/command_option/command_option.h"
#include "core/command_option/internal/option_lock.h"
#include "core/command_option/internal/option_values.h"
#include "core/command_option/internal/short_name_text.h"

extern "C" {
command_option_record_t* command_option_list = nullptr;
}

namespace command_option {
namespace {

// Handles bound to a record they did not create (a registration site that
// ran twice). A record's `owner` names only its creator, so adoption would
// otherwise leave these pointing at a record it frees as a duplicate.
struct extra_binding {
    command_option_t* handle;
    extra_binding* next;
};
extra_binding* extra_bindings = nullptr;

// Records this image appended to the shared list during adoption. Their
// name, description and file texts and their owner handle live in this
// image, so they must leave the shared list before the image is unmapped;
// otherwise the host's next listing, parse or lookup reads unmapped memory.
struct brought_record {
    command_option_record_t* record;
    brought_record* next;
};
brought_record* brought_records = nullptr;

void note_brought(command_option_record_t* record) {
    auto* note = static_cast<brought_record*>(sys_malloc(sizeof(brought_record)));
    note->record = record;
    note->next = brought_records;
    brought_records = note;
}

bool same_site(const command_option_record_t* record, const char* file, int32_t line, const char* name) {
    return record->line == line && std::strcmp(record->file, file) == 0 && std::strcmp(record->name, name) == 0;
}

command_option_record_t* find_site(command_option_record_t* head, const char* file, int32_t line, const char* name) {
    for (command_option_record_t* record = head; record != nullptr; record = record->next) {
        if (same_site(record, file, line, name)) return record;
    }
    return nullptr;
}

void rebind_handles(const command_option_record_t* dropped, command_option_record_t* kept) {
    if (dropped->owner != nullptr) dropped->owner->record = kept;
    for (extra_binding* binding = extra_bindings; binding != nullptr; binding = binding->next) {
        if (binding->handle->record == dropped) binding->handle->record = kept;
    }
}

// Destroyed when this image goes: at dlclose of a plug-in, at exit of the
// host. A host image adopted nothing, so its copy touches neither the list
// nor option_lock, which the host may have destroyed by then.
struct withdraw_at_unload {
    withdraw_at_unload() = default;
    withdraw_at_unload(const withdraw_at_unload&) = delete;
    withdraw_at_unload& operator=(const withdraw_at_unload&) = delete;
    ~withdraw_at_unload() { withdraw_brought_records(); }
} withdraw_at_unload_instance;

}  // namespace

void withdraw_brought_records() {
    if (brought_records == nullptr) return;
    option_lock_guard guard;
    while (brought_records != nullptr) {
        brought_record* note = brought_records;
        // Other images may have appended behind ours, so each record is
        // looked for from the head. One that is no longer in the list was
        // released by whoever took it out and is only forgotten.
        for (command_option_record_t** link = &command_option_list; *link != nullptr; link = &(*link)->next) {
            if (*link != note->record) continue;
            *link = note->record->next;
            values_destroy(note->record->value);
            sys_free(note->record);
            break;
        }
        brought_records = note->next;
        sys_free(note);
    }
}

void forget_brought_records() {
    while (brought_records != nullptr) {
        brought_record* next = brought_records->next;
        sys_free(brought_records);
        brought_records = next;
    }
}

void release_extra_bindings() {
    while (extra_bindings != nullptr) {
        extra_binding* next = extra_bindings->next;
        sys_free(extra_bindings);
        extra_bindings = next;
    }
}

}  // namespace command_option

extern "C" void command_option_register(command_option_t* handle, char short_name, const char* name,
                                        uint8_t prefix_match, uint8_t inline_value, const char* description,
                                        uint8_t required, uint32_t arity, uint32_t value_type, const char* file,
                                        int32_t line) {
    using namespace command_option;
    handle->record = nullptr;
    if ((arity == 0) != (value_type == 0)) {
        sys_exit(-1, "ERROR: Illegal command '%s' registered (file: '%s', line: %i)", name, file, line);
    }
    if (command_option_record_t* existing = find_site(command_option_list, file, line, name)) {
        handle->record = existing;
        auto* binding = static_cast<extra_binding*>(sys_malloc(sizeof(extra_binding)));
        binding->handle = handle;
        binding->next = extra_bindings;
        extra_bindings = binding;
        return;
    }
    auto* record = static_cast<command_option_record_t*>(sys_malloc(sizeof(command_option_record_t)));
    record->short_name = short_name;
    record->name = name;
    record->prefix_match = prefix_match;
    record->inline_value = inline_value;
    record->description = description;
    record->required = required;
    record->arity = arity;
    record->value_type = value_type;
    record->file = file;
    record->line = line;
    record->value = nullptr;
    record->next = command_option_list;
    record->owner = handle;
    command_option_list = record;
    handle->record = record;

    for (const command_option_record_t* older = record->next; older != nullptr; older = older->next) {
        const bool short_collides = short_name != 0 && older->short_name == short_name;
        if (short_collides || std::strcmp(older->name, name) == 0) {
            sys_exit(-1, "Command collision between '%s/%s' and '%s/%s' found, aborted\n", short_name_text(record).text,
                     name, short_name_text(older).text, older->name);
        }
    }
}

extern "C" void command_option_adopt(command_option_record_t* shared_head) {
    using namespace command_option;
    option_lock_guard guard;
    // With no shared list to join there is nowhere to put our records and no
    // head we could hand back to the host: keep our own list.
    if (shared_head == nullptr) return;
    // An image started twice (shared_init called again) already lives in the
    // shared list: walking it as our own would find every record a duplicate
    // of itself and free the host's whole list.
    if (command_option_list == shared_head) return;
    command_option_record_t* record = command_option_list;
    while (record != nullptr) {
        command_option_record_t* next = record->next;
        if (command_option_record_t* shared = find_site(shared_head, record->file, record->line, record->name)) {
            rebind_handles(record, shared);
            // Whatever the duplicate held (a setter run during static
            // initialisation) is the registry's and would otherwise leak.
            values_destroy(record->value);
            sys_free(record);
        } else {
            record->next = nullptr;
            command_option_record_t* last = shared_head;
            while (last->next != nullptr) last = last->next;
            last->next = record;
            note_brought(record);
        }
        record = next;
    }
    command_option_list = shared_head;
    // Every extra handle now points at a live shared record; adoption runs
    // once per library image, so the bookkeeping is no longer needed.
    release_extra_bindings();
}

extern "C" command_option_record_t* command_option_find_record(const char* name) {
    command_option::option_lock_guard guard;
    for (command_option_record_t* record = command_option_list; record != nullptr; record = record->next) {
        if (std::strcmp(record->name, name) == 0) return record;
    }
    return nullptr;
}
