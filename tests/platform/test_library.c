/* A tiny engine library for the loader tests of the system library. */
#include <stdint.h>

#include "zorv_sys.h"

static void* last_args;

ZORV_SYS_API void shared_init(void* args) { last_args = args; }
ZORV_SYS_API void* test_library_last_args(void) { return last_args; }
ZORV_SYS_API int32_t test_library_answer(void) { return 42; }
