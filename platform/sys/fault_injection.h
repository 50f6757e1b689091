// Counters behind the test-only fault injection of the system library.
#pragma once

#include <cstdint>

namespace zorv_sys {

// True when this call is the one chosen to fail; counts the call otherwise.
bool fault_malloc_now();
bool fault_short_read_now();

}  // namespace zorv_sys
