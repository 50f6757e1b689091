/*
 * Wraps POSIX threads behind opaque handles: recursive mutexes, condition variables timed on the
 * monotonic clock, atomic 64-bit counters, thread-local slots, and joinable threads with optional
 * processor pinning. Each handle is allocated with sys_malloc by its create function and freed by
 * its destroy function. Every call taking a handle checks it for null and then does nothing or
 * returns 0, false or null. A new thread receives its function and arguments in a separate block
 * that it frees itself, so its handle can be destroyed at any time.
 */
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <new>

#include "zorv_sys.h"

struct thread_mutex_t {
    pthread_mutex_t mutex;
};
struct thread_cond_t {
    pthread_cond_t cond;
};
struct thread_atomic_t {
    std::atomic<int64_t> value;
};
struct thread_tls_t {
    pthread_key_t key;
};
struct thread_thread_t {
    pthread_t thread;
    void* result;
    bool joined;
};

namespace {

// Owned by the new thread: the handle may be destroyed (detaching the
// thread) before the thread has even started to run.
struct thread_start {
    thread_thread_fn fn;
    void* argument;
    void* user;
};

}  // namespace

// ---- mutex -------------------------------------------------------------

extern "C" thread_mutex_t* thread_mutex_create(void) {
    auto* mutex = static_cast<thread_mutex_t*>(sys_malloc(sizeof(thread_mutex_t)));
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    // Because the mutex is recursive, the thread holding the lock may lock it again and must
    // unlock it as many times as it locked it.
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&mutex->mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
    return mutex;
}

extern "C" void thread_mutex_destroy(thread_mutex_t* mutex) {
    if (mutex == nullptr) return;
    pthread_mutex_destroy(&mutex->mutex);
    sys_free(mutex);
}

extern "C" void thread_mutex_lock(thread_mutex_t* mutex) {
    if (mutex != nullptr) pthread_mutex_lock(&mutex->mutex);
}

extern "C" void thread_mutex_unlock(thread_mutex_t* mutex) {
    if (mutex != nullptr) pthread_mutex_unlock(&mutex->mutex);
}

// ---- condition ---------------------------------------------------------

extern "C" thread_cond_t* thread_cond_create(void) {
    auto* cond = static_cast<thread_cond_t*>(sys_malloc(sizeof(thread_cond_t)));
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    // Timed waits measure against the monotonic clock: a wall-clock jump
    // must not stretch or cut a time limit.
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&cond->cond, &attributes);
    pthread_condattr_destroy(&attributes);
    return cond;
}

extern "C" void thread_cond_destroy(thread_cond_t* cond) {
    if (cond == nullptr) return;
    pthread_cond_destroy(&cond->cond);
    sys_free(cond);
}

extern "C" void thread_cond_wait(thread_cond_t* cond, thread_mutex_t* mutex) {
    if (cond != nullptr && mutex != nullptr) pthread_cond_wait(&cond->cond, &mutex->mutex);
}

extern "C" bool thread_cond_wait_time(thread_cond_t* cond, thread_mutex_t* mutex, uint32_t milliseconds) {
    if (cond == nullptr || mutex == nullptr) return false;
    timespec deadline{};
    // The deadline is read from the monotonic clock, the same clock thread_cond_create sets on
    // every condition; with different clocks the deadline would name a different moment.
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += milliseconds / 1000;
    deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    // Carries a nanosecond overflow into seconds. For example, 1500 ms from 0.7 s past a second
    // adds one second and gives 1.2e9 ns, which becomes two seconds and 0.2e9 ns.
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    // Only a timeout returns false. A wake, a spurious wakeup or any other error returns true, so
    // the caller must recheck its condition.
    return pthread_cond_timedwait(&cond->cond, &mutex->mutex, &deadline) != ETIMEDOUT;
}

extern "C" void thread_cond_wake_one(thread_cond_t* cond) {
    if (cond != nullptr) pthread_cond_signal(&cond->cond);
}

extern "C" void thread_cond_wake_all(thread_cond_t* cond) {
    if (cond != nullptr) pthread_cond_broadcast(&cond->cond);
}

// ---- atomic counters ---------------------------------------------------

extern "C" thread_atomic_t* thread_atomic_create(void) {
    // Placement new builds the atomic inside memory from sys_malloc, which is why destroy runs the
    // destructor before freeing.
    return new (sys_malloc(sizeof(thread_atomic_t))) thread_atomic_t{{0}};
}

extern "C" void thread_atomic_destroy(thread_atomic_t* atomic) {
    if (atomic == nullptr) return;
    atomic->~thread_atomic_t();
    sys_free(atomic);
}

extern "C" int64_t thread_atomic_load(thread_atomic_t* atomic) { return atomic == nullptr ? 0 : atomic->value.load(); }

extern "C" void thread_atomic_store(thread_atomic_t* atomic, int64_t value) {
    if (atomic != nullptr) atomic->value.store(value);
}

extern "C" int64_t thread_atomic_increment(thread_atomic_t* atomic) {
    // Increment and decrement both return the new value, not the old one.
    return atomic == nullptr ? 0 : atomic->value.fetch_add(1) + 1;
}

extern "C" int64_t thread_atomic_decrement(thread_atomic_t* atomic) {
    return atomic == nullptr ? 0 : atomic->value.fetch_sub(1) - 1;
}

// ---- thread-local slots ------------------------------------------------

extern "C" thread_tls_t* thread_tls_create(void) {
    auto* tls = static_cast<thread_tls_t*>(sys_malloc(sizeof(thread_tls_t)));
    // No destructor is registered, so a value left in the slot is not released when a thread ends.
    // Each thread reads null until it sets its own value.
    if (pthread_key_create(&tls->key, nullptr) != 0) {
        sys_free(tls);
        return nullptr;
    }
    return tls;
}

extern "C" void thread_tls_destroy(thread_tls_t* tls) {
    if (tls == nullptr) return;
    pthread_key_delete(tls->key);
    sys_free(tls);
}

extern "C" void* thread_tls_get(thread_tls_t* tls) { return tls == nullptr ? nullptr : pthread_getspecific(tls->key); }

extern "C" void thread_tls_set(thread_tls_t* tls, void* value) {
    if (tls != nullptr) pthread_setspecific(tls->key, value);
}

// ---- threads -----------------------------------------------------------

namespace {

void* thread_main(void* raw) {
    // The start block is copied before it is freed, so the new thread alone owns and releases it,
    // even if the handle is already gone.
    const thread_start start = *static_cast<thread_start*>(raw);
    sys_free(raw);
    return start.fn(start.argument, start.user);
}

}  // namespace

extern "C" thread_thread_t* thread_thread_create(thread_thread_fn fn, void* argument, void* user, uint64_t processor) {
    if (fn == nullptr) return nullptr;
    auto* thread = static_cast<thread_thread_t*>(sys_malloc(sizeof(thread_thread_t)));
    *thread = thread_thread_t{{}, nullptr, false};
    auto* start = static_cast<thread_start*>(sys_malloc(sizeof(thread_start)));
    *start = thread_start{fn, argument, user};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
#if defined(__linux__)
    // Pinning happens only for an index below both CPU_SETSIZE and the usable processor count; a
    // large value such as UINT64_MAX starts the thread unpinned.
    if (processor < CPU_SETSIZE && processor < thread_util_hardware_concurrency()) {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(static_cast<int>(processor), &set);
        pthread_attr_setaffinity_np(&attributes, sizeof set, &set);
    }
#else
    (void)processor;
#endif
    int started = pthread_create(&thread->thread, &attributes, thread_main, start);
    if (started != 0) {
        // Affinity may be refused (a cgroup without that processor): start
        // the thread anyway, unpinned.
        pthread_attr_destroy(&attributes);
        pthread_attr_init(&attributes);
        started = pthread_create(&thread->thread, &attributes, thread_main, start);
    }
    pthread_attr_destroy(&attributes);
    // When both attempts fail, no thread has taken the start block, so it is freed here along with
    // the handle.
    if (started != 0) {
        sys_free(start);
        sys_free(thread);
        return nullptr;
    }
    return thread;
}

extern "C" void* thread_thread_join(thread_thread_t* thread) {
    if (thread == nullptr) return nullptr;
    if (!thread->joined) {
        // A pthread can be joined only once; the stored result answers every later join.
        pthread_join(thread->thread, &thread->result);
        thread->joined = true;
    }
    return thread->result;
}

extern "C" void thread_thread_destroy(thread_thread_t* thread) {
    if (thread == nullptr) return;
    // Detaching lets the system reclaim the thread when it ends without a join. The handle is
    // freed, so it must not be used afterwards.
    if (!thread->joined) pthread_detach(thread->thread);
    sys_free(thread);
}

extern "C" uint32_t thread_util_hardware_concurrency(void) {
#if defined(__linux__)
    cpu_set_t set;
    // Counts the processors this process may run on, not all those in the machine. It falls back
    // to the online count, and returns 0 if that is unknown too.
    if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<uint32_t>(CPU_COUNT(&set));
#endif
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<uint32_t>(online) : 0;
}

extern "C" void threadlocal_sleep(uint32_t milliseconds) {
    timespec duration{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    // nanosleep writes the time still left into duration, so after a signal the loop sleeps only
    // the remainder.
    while (nanosleep(&duration, &duration) != 0 && errno == EINTR) {
    }
}
