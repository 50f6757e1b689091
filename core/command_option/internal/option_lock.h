// Scoped hold of the host's option_lock.
#ifndef CORE_COMMAND_OPTION_INTERNAL_OPTION_LOCK_H
#define CORE_COMMAND_OPTION_INTERNAL_OPTION_LOCK_H

#include "core/base/shared_context.h"
#include "zorv_sys.h"

namespace command_option {

// Before shared_init has stored the host's context there is no lock to take;
// the only code running then is static initialisation, which is
// single-threaded, so the operations run unlocked instead of reading through
// a null context. The mutex is captured once so that lock and unlock always
// pair up even if the context is set while the guard is alive.
class option_lock_guard {
  public:
    option_lock_guard() : mutex_(shared_context != nullptr ? shared_context->option_lock : nullptr) {
        if (mutex_ != nullptr) thread_mutex_lock(mutex_);
    }
    ~option_lock_guard() {
        if (mutex_ != nullptr) thread_mutex_unlock(mutex_);
    }
    option_lock_guard(const option_lock_guard&) = delete;
    option_lock_guard& operator=(const option_lock_guard&) = delete;

  private:
    thread_mutex_t* mutex_;
};

}  // namespace command_option

#endif
