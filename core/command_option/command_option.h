/*
 * Command options: one registry of options shared by the host and every
 * plug-in, typed access to their values, and the command-line parser with
 * argument files.
 *
 * A module declares a static command_option_t; constructing it registers the
 * option (registration runs in static initialisation, unlocked). shared_init
 * then merges the library's records into the host's list
 * (command_option_adopt) and from then on every operation holds the host's
 * re-entrant option_lock. Before shared_init has stored the host's context the
 * operations run unlocked: only static initialisation runs then, and it is
 * single-threaded.
 *
 * There are no error returns: configuration and command-line errors end the
 * process through sys_exit(-1, ...) with a message.
 *
 * What a host does, in this order:
 *  1. Register its own options: static command_option_t handles, constructed
 *     by its static initialisation (no lock; nothing else runs yet).
 *  2. Create a shared_context_t (core/base/shared_context.h) that outlives
 *     every plug-in it loads: option_lock a re-entrant mutex from
 *     thread_mutex_create (the parser takes it again while holding it),
 *     parse_command_line not 0 if each plug-in is to parse the process
 *     command line while it starts. Store its address in the host's
 *     shared_context before any call below, so the host's own operations
 *     lock too.
 *  3. Load plug-ins through the reactor's loader (or shared_shared_create
 *     with a shared_init_args_t of the context and command_option_list). A
 *     plug-in's shared_init adopts its options into this list: options
 *     registered from the same file, line and name as one of the host's
 *     become the host's record, the others are appended behind the host's.
 *  4. Parse with command_option_parse_command_line, after the plug-ins whose
 *     options the command line names are loaded: an option is known only
 *     while the module that registered it is in the list.
 *  5. Unload the plug-ins before destroying option_lock or the context.
 *
 * Unloading: the records a plug-in appended leave the shared list when its
 * image is unloaded (its texts and handles go with the image, so keeping
 * them would crash the next listing, parse or lookup), and their values are
 * released. Records the plug-in shared with the host stay, values included.
 * A handle the host obtained from command_option_find for an appended record,
 * and any pointer read through it, is invalid once the plug-in is unloaded:
 * look the option up again after a reload. A reload adopts the new image's
 * options afresh, each once, without values until the next parse or setter.
 * The withdrawal runs from a static destructor of this module in the leaving
 * image, under option_lock, so it also runs at process exit for a plug-in
 * that is still loaded then: a host that exits with plug-ins loaded keeps
 * the context and option_lock alive through exit (the host's own copy of
 * this module appended nothing and touches neither at exit). Two plug-ins
 * that register an option from the same site share the record the first
 * one appended, and the second one's handle dangles once the first is
 * unloaded or reloaded: a host that loads two such plug-ins registers that
 * option itself (builds in the same module), so that both bind to its record.
 *
 * Ownership of value lists: the list installed in a record belongs to the
 * registry. A list handed out by command_option_take_value or returned by a
 * setter belongs to the caller, who either disposes of it
 * (command_option_values_destroy) or gives it back with
 * command_option_restore_value, after which it is the registry's again. The
 * registry releases only lists it owns: restore_value releases the list it
 * replaces, a parse that resets values releases the lists installed at that
 * moment, a flag the parser marks as given releases a list the record held,
 * adoption releases the list of a duplicate record it drops, and an unloaded
 * plug-in's appended records release theirs. Pointers obtained through
 * value_at / get_cstring stay valid until the option's value next changes.
 */
#ifndef CORE_COMMAND_OPTION_COMMAND_OPTION_H
#define CORE_COMMAND_OPTION_COMMAND_OPTION_H

#include <stddef.h>
#include <stdint.h>

#include "core/base/shared_context.h"
#include "zorv_sys.h"

#ifdef __cplusplus
#define COMMAND_OPTION_STATIC_ASSERT(condition, message) static_assert(condition, message)
#define COMMAND_OPTION_ALIGNOF(type) alignof(type)
#else
#define COMMAND_OPTION_STATIC_ASSERT(condition, message) _Static_assert(condition, message)
#define COMMAND_OPTION_ALIGNOF(type) _Alignof(type)
#endif

/* ---- option_text ------------------------------------------------------- */

/* An owned text of 20 bytes whose length counts its terminating zero (an empty
 * text has length 1). Up to 19 bytes lie in the object, the last byte holding
 * the length; longer texts live on the heap: the last byte holds 255 and the
 * object holds the storage pointer (offset 0), the length (offset 8) and the
 * capacity (offset 12). No byte of the object points into the object itself,
 * so arrays of texts may be moved with memcpy. */
#ifdef __cplusplus
class option_text {
  public:
    option_text() noexcept;
    explicit option_text(const char* text);
    /* `size` bytes of `text`, not counting a terminator; embedded zeros end
     * the text as C code sees it but are kept. */
    option_text(const char* text, uint32_t size);
    option_text(const option_text& other);
    option_text& operator=(const option_text& other);
    ~option_text();

    void assign(const char* text, uint32_t size);
    const char* c_str() const noexcept;
    char* data() noexcept;
    /* Bytes including the terminating zero: at least 1. */
    uint32_t length() const noexcept;
    bool on_heap() const noexcept { return storage_[kTagByte] == kHeapTag; }
    bool equals(const char* text) const noexcept;

    static constexpr uint32_t kInlineCapacity = 19;

  private:
    static constexpr uint32_t kTagByte = 19;
    static constexpr unsigned char kHeapTag = 255;
    void release() noexcept;
    char* heap_pointer() const noexcept;
    uint32_t heap_length() const noexcept;
    uint32_t heap_capacity() const noexcept;
    void set_heap(char* pointer, uint32_t length, uint32_t capacity) noexcept;

    unsigned char storage_[20];
};
#else
typedef struct option_text {
    unsigned char storage[20];
} option_text;
#endif
COMMAND_OPTION_STATIC_ASSERT(sizeof(option_text) == 20, "option_text must stay 20 bytes");
COMMAND_OPTION_STATIC_ASSERT(COMMAND_OPTION_ALIGNOF(option_text) == 1,
                             "option_text must stay byte-aligned: lists pack texts 20 bytes apart");

/* ---- records ----------------------------------------------------------- */

typedef struct command_option_t command_option_t;

/* Value types. Reads ignore them; the typed setters write them. */
enum {
    COMMAND_OPTION_TYPE_NONE = 0,
    COMMAND_OPTION_TYPE_BOOL = 1,
    COMMAND_OPTION_TYPE_TEXT = 2,
    COMMAND_OPTION_TYPE_INT = 3,
    COMMAND_OPTION_TYPE_UINT = 4,
};

/* Arities. */
enum {
    COMMAND_OPTION_ARITY_FLAG = 0,
    COMMAND_OPTION_ARITY_ONE = 1,
    COMMAND_OPTION_ARITY_MANY = 2,
};

typedef struct command_option_values_t {
    option_text* items;
    uint32_t count;
    uint32_t capacity;
} command_option_values_t;
/* Value lists cross between host and plug-in images like the records that
 * hold them: their layout is fixed. */
COMMAND_OPTION_STATIC_ASSERT(sizeof(command_option_values_t) == 16, "value list must stay 16 bytes");
COMMAND_OPTION_STATIC_ASSERT(offsetof(command_option_values_t, items) == 0, "value list items must stay at offset 0");
COMMAND_OPTION_STATIC_ASSERT(offsetof(command_option_values_t, count) == 8, "value list count must stay at offset 8");
COMMAND_OPTION_STATIC_ASSERT(offsetof(command_option_values_t, capacity) == 12,
                             "value list capacity must stay at offset 12");

/* A record's `value`: null (not given), COMMAND_OPTION_FLAG_GIVEN (a flag that
 * was given) or a list. Never read the marker as a list. */
#define COMMAND_OPTION_FLAG_GIVEN ((command_option_values_t*)(uintptr_t)1)

struct command_option_record_t {
    char short_name;  /* 0: none */
    const char* name; /* long name, or the literal prefix of a prefix option */
    uint8_t prefix_match;
    uint8_t inline_value;
    const char* description;
    uint8_t required;
    uint32_t arity;      /* COMMAND_OPTION_ARITY_* */
    uint32_t value_type; /* COMMAND_OPTION_TYPE_* */
    const char* file;
    int32_t line;
    command_option_values_t* value;
    command_option_record_t* next;
    command_option_t* owner;
};
/* One registry is shared by the host and every plug-in, each compiled on its
 * own: a record written by one image is read by all the others, so its
 * fields never move and new ones are only ever appended. */
COMMAND_OPTION_STATIC_ASSERT(sizeof(command_option_record_t) == 88, "option record must stay 88 bytes");
COMMAND_OPTION_STATIC_ASSERT(offsetof(command_option_record_t, short_name) == 0, "short_name must stay at offset 0");
COMMAND_OPTION_STATIC_ASSERT(offsetof(command_option_record_t, name) == 8, "name must stay at offset 8");
COMMAND_OPTION_STATIC_ASSERT(offsetof(command_option_record_t, prefix_match) == 16, "prefix_match must stay at 16");
COMMAND_OPTION_STATIC_ASSERT(offsetof(command_option_record_t, inline_value) == 17, "inline_value must stay at 17");
COMMAND_OPTION_STATIC_ASSERT(offsetof(command_option_record_t, description) == 24, "description must stay at 24");
COMMAND_OPTION_STATIC_ASSERT(offsetof(command_option_record_t, required) == 32, "required must stay at offset 32");
COMMAND_OPTION_STATIC_ASSERT(offsetof(command_option_record_t, arity) == 36, "arity must stay at offset 36");
COMMAND_OPTION_STATIC_ASSERT(offsetof(command_option_record_t, value_type) == 40, "value_type must stay at 40");
COMMAND_OPTION_STATIC_ASSERT(offsetof(command_option_record_t, file) == 48, "file must stay at offset 48");
COMMAND_OPTION_STATIC_ASSERT(offsetof(command_option_record_t, line) == 56, "line must stay at offset 56");
COMMAND_OPTION_STATIC_ASSERT(offsetof(command_option_record_t, value) == 64, "value must stay at offset 64");
COMMAND_OPTION_STATIC_ASSERT(offsetof(command_option_record_t, next) == 72, "next must stay at offset 72");
COMMAND_OPTION_STATIC_ASSERT(offsetof(command_option_record_t, owner) == 80, "owner must stay at offset 80");

#ifdef __cplusplus
extern "C" {
#endif

/* ---- registry ----------------------------------------------------------- */

/* Head of this library image's option list; the host's list after adoption. */
extern command_option_record_t* command_option_list;

/* Binds `handle` to a new record, or to the record of an earlier registration
 * from the same file, line and name. Ends the process when exactly one of
 * arity and value_type is 0, or when the name or non-zero short name collides
 * with an older record. Takes no lock: runs in static initialisation. */
void command_option_register(command_option_t* handle, char short_name, const char* name, uint8_t prefix_match,
                             uint8_t inline_value, const char* description, uint8_t required, uint32_t arity,
                             uint32_t value_type, const char* file, int32_t line);
/* Merges this library's records into the host's list headed by `shared_head`
 * (records of the same site are shared, the others appended) and makes that
 * list this library's. Every handle of this library stays valid. Called once
 * per image, by shared_init. The appended records are withdrawn from the
 * list and released, values included, when this image is unloaded. */
void command_option_adopt(command_option_record_t* shared_head);

/* The record behind command_option_find (for C callers). */
command_option_record_t* command_option_find_record(const char* name);

/* ---- handle operations -------------------------------------------------- */
/* Indexed reads do not check the index; on a flag option that is set they
 * read nothing (value_count 0, texts empty, numbers 0). */

bool command_option_is_set(const command_option_t* handle);
uint32_t command_option_value_count(const command_option_t* handle);
const option_text* command_option_value_at(const command_option_t* handle, uint32_t index);
bool command_option_bool_at(const command_option_t* handle, uint32_t index);
int64_t command_option_int_at(const command_option_t* handle, uint32_t index);
uint64_t command_option_uint_at(const command_option_t* handle, uint32_t index);
/* Each: false when not set (output untouched); else the first value. */
bool command_option_get_string(const command_option_t* handle, option_text* out);
bool command_option_get_cstring(const command_option_t* handle, const char** out);
bool command_option_get_bool(const command_option_t* handle, uint8_t* out);
bool command_option_get_int(const command_option_t* handle, int64_t* out);
bool command_option_get_uint(const command_option_t* handle, uint64_t* out);

/* Hands the current value to the caller and leaves the option not set. */
command_option_values_t* command_option_take_value(command_option_t* handle);
/* Setters install a new value and hand back the previous one, never freeing
 * it. */
command_option_values_t* command_option_set_flag(command_option_t* handle, uint8_t flag);
command_option_values_t* command_option_set_bools(command_option_t* handle, const uint8_t* flags, uint32_t count);
command_option_values_t* command_option_set_uints(command_option_t* handle, const uint64_t* numbers, uint32_t count);
command_option_values_t* command_option_set_ints(command_option_t* handle, const int64_t* numbers, uint32_t count);
command_option_values_t* command_option_set_strings(command_option_t* handle, const option_text* texts, uint32_t count);
command_option_values_t* command_option_set_cstrings(command_option_t* handle, const char* const* texts,
                                                     uint32_t count);
/* Entry i is the zero-terminated text at base + i * stride. */
command_option_values_t* command_option_set_cstring_table(command_option_t* handle, const void* base, uint32_t count,
                                                          uint64_t stride);
/* Installs `saved` (from a setter or take_value), releasing the current list. */
void command_option_restore_value(command_option_t* handle, command_option_values_t* saved);

/* Releases a list the caller holds; null and the flag marker are accepted. */
void command_option_values_destroy(command_option_values_t* values);

/* ---- listings ------------------------------------------------------------ */

void command_option_print_available(void);
void command_option_print_set(void);

/* ---- parsing --------------------------------------------------------------- */

/* Names of the argument files one top-level parse has tried. Opaque to
 * hosts: command_option_parse_command_line makes one for its parse, and a
 * nested command_option_parse passes on the one it was given. */
typedef struct command_option_visited_files_t command_option_visited_files_t;

/* Parses argv[0..argc) under option_lock with fresh values (every option's
 * value is reset first) and a fresh visited-file list. Returns the index just
 * behind a "--" argument, or argc. */
int32_t command_option_parse_command_line(int32_t argc, const char* const* argv, uint8_t lenient);
/* One (possibly nested) parse; see command_option_parse_command_line.
 * keep_first: an option of arity 1 that already holds a value drops further
 * values instead of failing. */
int32_t command_option_parse(int32_t argc, const char* const* argv, uint8_t lenient,
                             command_option_visited_files_t* visited_files, uint8_t reset_values, uint8_t keep_first);

#ifdef __cplusplus
}
#endif

/* ---- the handle ------------------------------------------------------------ */

#ifdef __cplusplus
/* What an option is, by name, for C++ code to register (the fields of the
 * record that registration copies). Fields left out are 0: no short name,
 * matched by its whole name, values in the following arguments, an empty
 * description, not required, a flag. arity and value_type go together:
 * both COMMAND_OPTION_ARITY_FLAG/COMMAND_OPTION_TYPE_NONE, or both not. */
struct command_option_definition {
    char short_name = 0;          /* 0: none */
    const char* name = nullptr;   /* long name, or the literal prefix of a prefix option; static text */
    bool prefix_match = false;    /* recognised when an argument begins with `name` */
    bool inline_value = false;    /* the value is the rest of that argument */
    const char* description = ""; /* static text for the listing */
    bool required = false;        /* the parse fails without it */
    uint32_t arity = COMMAND_OPTION_ARITY_FLAG;
    uint32_t value_type = COMMAND_OPTION_TYPE_NONE;
};

/* A module's handle on an option: one pointer to its record. Declare it
 * static and construct it from a definition and COMMAND_OPTION_SITE, e.g.
 *   static command_option_t threads_option({.short_name = 't',
 *                                           .name = "threads",
 *                                           .description = "Sets ...",
 *                                           .arity = COMMAND_OPTION_ARITY_ONE,
 *                                           .value_type = COMMAND_OPTION_TYPE_UINT},
 *                                          COMMAND_OPTION_SITE);
 * The positional constructor registers the same record from the arguments of
 * command_option_register. */
struct command_option_t {
    command_option_record_t* record = nullptr;

    command_option_t() = default;
    command_option_t(const command_option_definition& definition, const char* file, int32_t line) {
        command_option_register(this, definition.short_name, definition.name, definition.prefix_match ? 1 : 0,
                                definition.inline_value ? 1 : 0, definition.description, definition.required ? 1 : 0,
                                definition.arity, definition.value_type, file, line);
    }
    command_option_t(char short_name, const char* name, uint8_t prefix_match, uint8_t inline_value,
                     const char* description, uint8_t required, uint32_t arity, uint32_t value_type, const char* file,
                     int32_t line) {
        command_option_register(this, short_name, name, prefix_match, inline_value, description, required, arity,
                                value_type, file, line);
    }

    bool is_set() const { return command_option_is_set(this); }
    uint32_t value_count() const { return command_option_value_count(this); }
    const option_text& value_at(uint32_t index) const { return *command_option_value_at(this, index); }
    bool bool_at(uint32_t index) const { return command_option_bool_at(this, index); }
    int64_t int_at(uint32_t index) const { return command_option_int_at(this, index); }
    uint64_t uint_at(uint32_t index) const { return command_option_uint_at(this, index); }
    bool get_string(option_text& out) const { return command_option_get_string(this, &out); }
    bool get_cstring(const char*& out) const { return command_option_get_cstring(this, &out); }
    bool get_bool(uint8_t& out) const { return command_option_get_bool(this, &out); }
    bool get_int(int64_t& out) const { return command_option_get_int(this, &out); }
    bool get_uint(uint64_t& out) const { return command_option_get_uint(this, &out); }

    command_option_values_t* take_value() { return command_option_take_value(this); }
    command_option_values_t* set_flag(uint8_t flag) { return command_option_set_flag(this, flag); }
    command_option_values_t* set_bools(const uint8_t* flags, uint32_t count) {
        return command_option_set_bools(this, flags, count);
    }
    command_option_values_t* set_uints(const uint64_t* numbers, uint32_t count) {
        return command_option_set_uints(this, numbers, count);
    }
    command_option_values_t* set_ints(const int64_t* numbers, uint32_t count) {
        return command_option_set_ints(this, numbers, count);
    }
    command_option_values_t* set_strings(const option_text* texts, uint32_t count) {
        return command_option_set_strings(this, texts, count);
    }
    command_option_values_t* set_cstrings(const char* const* texts, uint32_t count) {
        return command_option_set_cstrings(this, texts, count);
    }
    command_option_values_t* set_cstring_table(const void* base, uint32_t count, uint64_t stride) {
        return command_option_set_cstring_table(this, base, count, stride);
    }
    void restore_value(command_option_values_t* saved) { command_option_restore_value(this, saved); }
};
#else
struct command_option_t {
    command_option_record_t* record;
};
#endif
COMMAND_OPTION_STATIC_ASSERT(sizeof(command_option_t) == sizeof(void*), "a handle must stay one pointer");

#ifdef __cplusplus
/* A handle bound to the first record in list order whose name equals `name`;
 * its record is null when there is none. The handle is valid while the
 * module that registered the record is loaded: a record a plug-in appended
 * is released when the plug-in is unloaded. */
inline command_option_t command_option_find(const char* name) {
    command_option_t handle;
    handle.record = command_option_find_record(name);
    return handle;
}
#endif

/* The registration site, as the build names it. Records are matched across
 * images by this text, so two modules that compile the same registering
 * source must name it alike: this project's libraries write it relative to
 * the source root (-fmacro-prefix-map=<root>/=), and a host that builds such
 * a source into several of its own modules, in different folders, does the
 * same (the CMake package's graph_plugin_relative_option_sites(target) adds
 * the flag). Left absolute, each image keeps its own record of the option. */
#define COMMAND_OPTION_SITE __FILE__, __LINE__

#endif
