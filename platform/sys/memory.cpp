#include <cstdlib>

#include "fault_injection.h"
#include "zorv_sys.h"

extern "C" void* sys_malloc(uint64_t size) {
    void* storage = zorv_sys::fault_malloc_now() ? nullptr : std::malloc(size == 0 ? 1 : size);
    if (storage == nullptr) {
        // Callers trust every allocation; going on would write through null.
        sys_exit(-1, "sys_malloc: out of memory allocating %llu bytes\n", static_cast<unsigned long long>(size));
    }
    return storage;
}

extern "C" void sys_free(void* pointer) { std::free(pointer); }
