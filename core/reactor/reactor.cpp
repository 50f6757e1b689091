#include "core/reactor/reactor.h"

#include "core/command_option/command_option.h"

namespace reactor {

namespace {

// Waiting threads look again this often: the gate takes no lock and no
// condition, at the cost of up to this much delay.
constexpr uint32_t kGatePollMilliseconds = 10;

// The worker pool's size, registered at load time. Host and library find each
// other's record by this file and line: moving the declaration splits the
// option into two records.
// clang-format off
command_option_t threads_option({.short_name = 't', .name = "threads", .description = "Sets number of threads in worker pool", .arity = COMMAND_OPTION_ARITY_ONE, .value_type = COMMAND_OPTION_TYPE_UINT}, COMMAND_OPTION_SITE);
// clang-format on

void wait_until_open(thread_atomic_t* go) {
    while (thread_atomic_load(go) == 0) threadlocal_sleep(kGatePollMilliseconds);
}

// Spawned threads that actually run: a failed start leaves a null handle in
// `threads` but still counts in `spawned`.
int64_t started_workers(reactor_t* reactor) {
    thread_mutex_lock(reactor->thread_lock);
    int64_t started = 0;
    for (uint32_t i = 0; i < reactor->threads.count; ++i) started += reactor->threads.data[i] != nullptr;
    thread_mutex_unlock(reactor->thread_lock);
    return started;
}

}  // namespace

reactor_t* reactor_create(reactor_t* storage) {
    reactor_hub_init(&storage->hub);
    storage->libraries = {};
    storage->threads = {};
    storage->next_core = 0;
    storage->entry = nullptr;
    storage->thread_lock = thread_mutex_create();
    storage->spawned = thread_atomic_create();
    storage->arrived = thread_atomic_create();
    storage->go = thread_atomic_create();
    storage->starting = 1;
    reactor_queue_get(&storage->hub);
    return storage;
}

void reactor_destroy(reactor_t* reactor) {
    for (uint32_t i = 0; i < reactor->threads.count; ++i) {
        if (reactor->threads.data[i] == nullptr) continue;
        thread_thread_join(reactor->threads.data[i]);
        // The joined handle stays in its slot and is released below with the
        // rest: clearing the slot here would leak every joined handle.
    }
    thread_atomic_destroy(reactor->go);
    thread_atomic_destroy(reactor->arrived);
    thread_atomic_destroy(reactor->spawned);
    thread_mutex_destroy(reactor->thread_lock);
    reactor->go = reactor->arrived = reactor->spawned = nullptr;
    reactor->thread_lock = nullptr;
    for (uint32_t i = 0; i < reactor->threads.count; ++i) {
        if (reactor->threads.data[i] != nullptr) thread_thread_destroy(reactor->threads.data[i]);
    }
    array_release(reactor->threads);
    reactor_library_unload_all(&reactor->libraries);
    reactor_hub_destroy(&reactor->hub);
}

uint64_t reactor_worker_count_for(uint32_t hardware_threads) {
    return hardware_threads <= 3 ? 1 : uint64_t{hardware_threads} - 2;
}

uint64_t reactor_worker_count() {
    if (threads_option.is_set()) return threads_option.uint_at(0);
    return reactor_worker_count_for(thread_util_hardware_concurrency());
}

uint64_t reactor_next_core(uint64_t core, uint32_t hardware_threads) {
    return (core + 1) % (hardware_threads == 0 ? 1 : hardware_threads);
}

void reactor_spawn(reactor_t* reactor, thread_thread_fn fn, void* argument, void* user) {
    thread_mutex_lock(reactor->thread_lock);
    thread_atomic_increment(reactor->spawned);
    thread_thread_t* thread = thread_thread_create(fn, argument, user, reactor->next_core);
    array_push(reactor->threads, thread);
    reactor->next_core = reactor_next_core(reactor->next_core, thread_util_hardware_concurrency());
    thread_mutex_unlock(reactor->thread_lock);
}

void reactor_arrive(reactor_t* reactor) {
    thread_atomic_increment(reactor->arrived);
    wait_until_open(reactor->go);
}

uintptr_t reactor_start(reactor_t* reactor, uint32_t value, uintptr_t argument) {
    while (static_cast<int32_t>(thread_atomic_load(reactor->spawned)) <
           static_cast<int32_t>(thread_atomic_load(reactor->arrived))) {
        threadlocal_sleep(kGatePollMilliseconds);
    }
    reactor->starting = 0;
    thread_atomic_increment(reactor->go);
    return reactor->entry(value, argument);
}

uint64_t reactor_wait_for_workers(reactor_t* reactor) {
    for (;;) {
        // Started is read afresh on every look so that a spawn racing with
        // the wait is not left behind by a stale count.
        const int64_t started = started_workers(reactor);
        if (thread_atomic_load(reactor->arrived) >= started) return static_cast<uint64_t>(started);
        threadlocal_sleep(kGatePollMilliseconds);
    }
}

}  // namespace reactor
