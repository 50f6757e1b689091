// The library's one pointer to the host's shared context. It lives with the
// command-option module, its only reader, so the module links on its own;
// shared_init is its only writer.
#include "core/base/shared_context.h"

extern "C" {
shared_context_t* shared_context = nullptr;
}
