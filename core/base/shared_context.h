/*
 * The records the host shares with the library at start-up, and the one
 * process-wide pointer through which the library reaches the host's context.
 *
 * shared_context_t belongs to the host: the library reads only the two fields
 * below, at offsets the host's own build fixes. The asserts break the build if
 * they ever drift, because a wrong offset would lock a random word as a mutex.
 */
#ifndef CORE_BASE_SHARED_CONTEXT_H
#define CORE_BASE_SHARED_CONTEXT_H

#include <stddef.h>
#include <stdint.h>

#include "zorv_sys.h"

#ifdef __cplusplus
#define SHARED_CONTEXT_STATIC_ASSERT(condition, message) static_assert(condition, message)
extern "C" {
#else
#define SHARED_CONTEXT_STATIC_ASSERT(condition, message) _Static_assert(condition, message)
#endif

typedef struct command_option_record_t command_option_record_t;

typedef struct shared_context_t {
    uint8_t host_fields[136];
    /* Re-entrant mutex guarding the shared option registry and every option
     * value, the same one in the host and in every plug-in. */
    thread_mutex_t* option_lock;
    /* Not 0: shared_init parses the process command line. */
    uint8_t parse_command_line;
    /* The rest of the record is the host's; the library never reads it and
     * never takes sizeof of this record for anything but tests. */
} shared_context_t;
SHARED_CONTEXT_STATIC_ASSERT(offsetof(shared_context_t, option_lock) == 136, "option_lock must stay at offset 136");
SHARED_CONTEXT_STATIC_ASSERT(offsetof(shared_context_t, parse_command_line) == 144,
                             "parse_command_line must stay at offset 144");

/* What the host (or the reactor's loader) hands to shared_init. */
typedef struct shared_init_args_t {
    shared_context_t* context;            /* never null */
    command_option_record_t* option_list; /* head of the host's option list */
} shared_init_args_t;
SHARED_CONTEXT_STATIC_ASSERT(sizeof(shared_init_args_t) == 2 * sizeof(void*),
                             "shared_init_args_t must stay two pointers");

/* Null at load; shared_init stores the host's context here before anything
 * else. Read by the command-option module (option_lock) and the reactor's
 * loader (the creation record of every library it loads). A host that
 * builds in the engine core gets its own definition from the core; it sets
 * it to its context before it loads plug-ins. */
extern shared_context_t* shared_context;

#ifdef __cplusplus
}
#endif

#endif
