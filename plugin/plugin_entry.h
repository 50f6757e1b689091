/*
 * The plug-in entry points, by which a host brings the library into service.
 * All three are exported by name with the plain C calling convention.
 */
#ifndef PLUGIN_PLUGIN_ENTRY_H
#define PLUGIN_PLUGIN_ENTRY_H

#include "core/base/shared_context.h"
#include "zorv_sys.h"

#if defined(_WIN32)
#define PLUGIN_API __declspec(dllexport)
#else
#define PLUGIN_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Joins the host: stores args->context (never null), merges the library's
 * options into the host's list args->option_list, parses the process command
 * line in lenient mode when the context's parse_command_line byte is set, then
 * runs the start-up hooks. Called once per load, before any option is read. */
PLUGIN_API void shared_init(shared_init_args_t* args);
/* Nothing to undo: the options live on in the host's list. */
PLUGIN_API void shared_fini(void);
/* Looks up the ten task functions in the task library `task` and keeps them,
 * overwriting earlier ones; a missing function leaves null in its slot. */
PLUGIN_API void initialize_pointers_task(shared_shared_t* task);

#ifdef __cplusplus
}
#endif

#endif
