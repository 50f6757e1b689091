/* A library the dynamic loader finds but cannot load: it calls a function
 * that no library defines, so loading it with every symbol bound fails. */
#include <stdint.h>

#include "zorv_sys.h"

int32_t sys_test_nowhere_defined(void);

ZORV_SYS_API int32_t test_unresolved_call(void) { return sys_test_nowhere_defined(); }
