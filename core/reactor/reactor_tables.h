// The reactor's tables: the engine core's growable array, ending the process
// in the reactor's words when one would outgrow its 32-bit count.
#pragma once

#include <cstdint>

#include "core/base/growable_array.h"
#include "zorv_sys.h"

namespace reactor {

struct reactor_table_overflow {
    [[noreturn]] static void fail(uint64_t needed) {
        sys_exit(-1, "Reactor table of %llu entries is too large, aborted\n", static_cast<unsigned long long>(needed));
    }
};

// Plain data: zero-initialised is empty. The operations (array_ensure,
// array_append, array_push, array_release) are base's, found by argument.
template <class T>
using reactor_array = base::growable_array<T, reactor_table_overflow>;

}  // namespace reactor
