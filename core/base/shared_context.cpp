// The library's one pointer to the host's shared context, defined beside its
// declaration at the bottom layer because two modules read it: the
// command-option module takes option_lock through it, and the reactor's
// loader hands it to every library it creates. shared_init is its only
// writer.
#include "core/base/shared_context.h"

extern "C" {
shared_context_t* shared_context = nullptr;
}
