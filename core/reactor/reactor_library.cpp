#include "core/reactor/reactor_library.h"

#include <cstddef>
#include <cstring>

#include "core/base/growth.h"
#include "core/base/shared_context.h"
#include "core/command_option/command_option.h"

// Taken weakly: the plug-in carries this loader, and a host whose system
// library predates the call must still be able to load the plug-in. Without
// it a failure is reported by name only.
extern "C" __attribute__((weak)) const char* shared_shared_last_error(void);

namespace reactor {

namespace {

constexpr uint64_t kNameBuffer = 256;

// Handed to every library the loader creates; it begins with the two fields of
// shared_init_args_t, so the library's shared_init joins this image's context
// and option registry. The third word is reserved; it is zeroed rather than
// left as stack garbage.
struct creation_record {
    shared_context_t* context;
    command_option_record_t* option_list;
    void* reserved;
};
static_assert(offsetof(creation_record, option_list) == offsetof(shared_init_args_t, option_list),
              "the creation record must begin with the fields of shared_init_args_t");

// Names of one load request, in load order. Requests are short: the first 256
// names stay on the stack, longer lists move to the heap and grow by the
// library's one rule.
struct work_list {
    static constexpr uint32_t kInline = 256;
    const char* inline_names[kInline];
    const char** names = inline_names;
    uint32_t count = 0;
    uint32_t capacity = kInline;

    work_list() = default;
    work_list(const work_list&) = delete;
    work_list& operator=(const work_list&) = delete;
    ~work_list() {
        if (names != inline_names) sys_free(names);
    }

    bool contains(const char* name) const {
        for (uint32_t i = 0; i < count; ++i) {
            if (std::strcmp(names[i], name) == 0) return true;
        }
        return false;
    }

    void push(const char* name) {
        if (count == capacity) {
            // Out of names a 32-bit count can hold: the clamped capacity
            // would leave no room for this one.
            if (count == UINT32_MAX) sys_exit(-1, "Load request of more than %u libraries, aborted\n", count);
            const uint32_t grown = base::grown_capacity(capacity, uint64_t{count} + 1);
            auto* storage = static_cast<const char**>(sys_malloc(uint64_t{grown} * sizeof(const char*)));
            std::memcpy(static_cast<void*>(storage), names, uint64_t{count} * sizeof(const char*));
            if (names != inline_names) sys_free(names);
            names = storage;
            capacity = grown;
        }
        names[count++] = name;
    }
};

// Position of the first library called `name`, or list->count.
uint32_t find_library(const reactor_library_list* list, const char* name) {
    for (uint32_t i = 0; i < list->count; ++i) {
        const char* loaded = shared_shared_get_name(list->data[i]);
        if (loaded != nullptr && std::strcmp(loaded, name) == 0) return i;
    }
    return list->count;
}

void remove_at(reactor_library_list* list, uint32_t place) {
    std::memmove(static_cast<void*>(list->data + place), list->data + place + 1,
                 uint64_t{list->count - place - 1} * sizeof(shared_shared_t*));
    --list->count;
}

void format_initialize_name(char (&buffer)[kNameBuffer], const char* library_name) {
    std::memset(buffer, 0, sizeof buffer);
    sys_snprintf(buffer, sizeof buffer, "initialize_pointers_%s", library_name);
}

// Both directions for every pair of the new library and one already loaded:
// first the newcomer learns of the old one, then the old one of the newcomer.
void exchange_pointers(reactor_library_list* list, uint32_t place) {
    shared_shared_t* added = list->data[place];
    char added_export[kNameBuffer];
    format_initialize_name(added_export, shared_shared_get_name(added));
    char other_export[kNameBuffer];
    for (uint32_t i = 0; i < list->count; ++i) {
        if (i == place) continue;
        shared_shared_t* other = list->data[i];
        format_initialize_name(other_export, shared_shared_get_name(other));
        if (auto fn =
                reinterpret_cast<reactor_initialize_pointers_fn>(shared_shared_load_function(added, other_export))) {
            fn(other);
        }
        if (auto fn =
                reinterpret_cast<reactor_initialize_pointers_fn>(shared_shared_load_function(other, added_export))) {
            fn(added);
        }
    }
}

}  // namespace

int32_t reactor_library_load(reactor_library_list* list, const char* name, uint8_t reload) {
    work_list work;
    work.push(name);
    for (uint32_t i = 0; i < work.count; ++i) {
        const char* const* dependencies = nullptr;
        if (!reactor_library_load_one(list, work.names[i], reload, &dependencies)) {
            sys_printf("Loading library %s FAILED\n", work.names[i]);
            // The loader's own words: a missing symbol must not read like a
            // missing file.
            const char* reason = shared_shared_last_error != nullptr ? shared_shared_last_error() : nullptr;
            if (reason != nullptr && reason[0] != '\0') sys_printf("  reason: %s\n", reason);
            return 0;
        }
        if (dependencies == nullptr) continue;
        for (const char* const* dependency = dependencies; *dependency != nullptr; ++dependency) {
            if (!work.contains(*dependency)) work.push(*dependency);
        }
    }
    return 1;
}

bool reactor_library_load_one(reactor_library_list* list, const char* name, uint8_t reload,
                              const char* const** dependencies) {
    const char* const* unused_dependencies = nullptr;
    if (dependencies == nullptr) dependencies = &unused_dependencies;
    uint32_t place = find_library(list, name);
    const bool found = place < list->count;
    if (found && reload == 0) return true;

    creation_record record{shared_context, command_option_list, nullptr};
    void* state = nullptr;
    uint8_t reloaded = 0;
    if (found) {
        shared_shared_t* old = list->data[place];
        if (auto fini = reinterpret_cast<reactor_zorv_fini_fn>(shared_shared_load_function(old, "zorv_fini"))) {
            state = fini(1);
        }
        shared_shared_destroy(old);
        list->data[place] = shared_shared_create(name, 1, &record);
        reloaded = 1;
        if (list->data[place] == nullptr) {
            // The old instance is gone already: its place must not stay
            // behind as a null handle that later lookups would trip over.
            remove_at(list, place);
            return false;
        }
    } else {
        // Appended only once created, so a failure leaves the list as it was.
        shared_shared_t* created = shared_shared_create(name, 1, &record);
        if (created == nullptr) return false;
        array_push(*list, created);
        place = list->count - 1;
    }

    exchange_pointers(list, place);
    if (auto init =
            reinterpret_cast<reactor_zorv_init_fn>(shared_shared_load_function(list->data[place], "zorv_init"))) {
        init(state, reloaded, dependencies);
    }
    return true;
}

void reactor_library_unload_all(reactor_library_list* list) {
    for (uint32_t i = 0; i < list->count; ++i) {
        shared_shared_t* library = list->data[i];
        if (auto fini = reinterpret_cast<reactor_zorv_fini_fn>(shared_shared_load_function(library, "zorv_fini"))) {
            fini(0);
        }
        shared_shared_destroy(library);
    }
    array_release(*list);
}

void* reactor_library_function(reactor_library_list* list, const char* library, const char* function) {
    shared_shared_t* handle = reactor_library_handle(list, library);
    return handle == nullptr ? nullptr : shared_shared_load_function(handle, function);
}

bool reactor_library_is_loaded(reactor_library_list* list, const char* library) {
    return find_library(list, library) < list->count;
}

shared_shared_t* reactor_library_handle(reactor_library_list* list, const char* library) {
    const uint32_t place = find_library(list, library);
    return place < list->count ? list->data[place] : nullptr;
}

}  // namespace reactor
