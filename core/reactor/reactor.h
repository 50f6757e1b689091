// The reactor object ties the engine's threads together: it owns the worker
// threads, the event hub and the list of loaded engine libraries, and gates
// the start of its threads.
#pragma once

#include <cstdint>

#include "core/reactor/reactor_array.h"
#include "core/reactor/reactor_event.h"
#include "core/reactor/reactor_library.h"
#include "zorv_sys.h"

namespace reactor {

using reactor_entry_fn = uintptr_t (*)(uint32_t value, uintptr_t argument);

struct reactor_t {
    reactor_hub_t hub;
    reactor_library_list libraries;
    reactor_array<thread_thread_t*> threads;  // in start order; a failed start leaves null
    uint64_t next_core;                       // processor index for the next thread
    reactor_entry_fn entry;                   // run by reactor_start; set by the reactor's user
    thread_mutex_t* thread_lock;              // guards threads and next_core
    thread_atomic_t* spawned;
    thread_atomic_t* arrived;
    thread_atomic_t* go;
    uint8_t starting;  // 1 until the gate opens
};

// Builds the reactor in `storage`; the calling thread gets its queue, already
// subscribed to the core events. Returns `storage`.
reactor_t* reactor_create(reactor_t* storage);
// Joins every thread (the caller has told them to finish), releases the
// counters, the lock and the thread handles, unloads all libraries and
// destroys the hub, in that order.
void reactor_destroy(reactor_t* reactor);

// The "threads" option when it is given, else the hardware threads minus 2,
// never less than 1.
uint64_t reactor_worker_count();
// The rule above for a known hardware thread count; 0 (unknown) counts as 1.
uint64_t reactor_worker_count_for(uint32_t hardware_threads);

// Starts fn(argument, user) on a new thread, pinned to the processors
// round-robin. A thread that cannot be started still counts as spawned.
void reactor_spawn(reactor_t* reactor, thread_thread_fn fn, void* argument, void* user);
// The processor after `core` on a machine with `hardware_threads`; a machine
// that reports 0 is taken to have one, so every thread gets processor 0.
uint64_t reactor_next_core(uint64_t core, uint32_t hardware_threads);

// Start gate. Waits poll every 10 milliseconds and never time out.
// reactor_arrive: counts the caller in and waits until the gate opens.
void reactor_arrive(reactor_t* reactor);
// reactor_start: waits while fewer threads were spawned than arrived, opens
// the gate and returns entry(value, argument).
uintptr_t reactor_start(reactor_t* reactor, uint32_t value, uintptr_t argument);

}  // namespace reactor
