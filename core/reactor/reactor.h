// The reactor object ties the engine's threads together: it owns the worker
// threads, the event hub and the list of loaded engine libraries, and gates
// the start of its threads.
//
// A host runs a worker pool in this order (examples/worker_host.cpp does it
// in full):
//
//   reactor_t reactor;
//   reactor_create(&reactor);          // this thread gets its queue now
//   // optional, once the host's shared context is in place:
//   reactor_library_load(&reactor.libraries, "graph", 0);
//   reactor.entry = my_entry;          // what the gate runs on this thread
//   // worker_state stays where it is until reactor_destroy has returned
//   for (uint64_t i = 0; i < reactor_worker_count(); ++i)
//       reactor_spawn(&reactor, my_worker, &worker_state[i], nullptr);
//   reactor_wait_for_workers(&reactor);
//   reactor_start(&reactor, value, argument);  // opens the gate, runs entry
//   /* tell every worker to finish, e.g. with an event it subscribed to */
//   reactor_destroy(&reactor);         // joins, unloads, destroys the hub
//
// and each worker, on its own thread:
//
//   reactor_queue_t* queue = reactor_queue_get(&reactor->hub);
//   reactor_subscribe(queue, pattern, flags);  // every event it will want
//   reactor_arrive(reactor);                   // returns once the gate opens
//   /* reactor_wait / reactor_poll on `queue` until told to finish */
//
// The order matters. A post matches against the subscriptions that exist at
// that moment, and a broadcast reaches only the queues that exist: an event
// that entry sends to a worker that has not yet subscribed is dropped without
// a trace. reactor_start does not prevent that, because it waits only while
// fewer threads were spawned than arrived, which is already false before any
// worker has run. reactor_wait_for_workers is what makes "subscribed" true
// for every worker before entry runs: each worker subscribes before it
// arrives, and the wait returns only after every started worker arrived.
#pragma once

#include <cstdint>

#include "core/reactor/reactor_event.h"
#include "core/reactor/reactor_library.h"
#include "core/reactor/reactor_tables.h"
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
// the gate and returns entry(value, argument). It does not wait for workers
// that have been spawned but have not arrived yet (see the top of this file):
// call reactor_wait_for_workers first when entry talks to the workers.
uintptr_t reactor_start(reactor_t* reactor, uint32_t value, uintptr_t argument);

// Waits until every worker that reactor_spawn started has arrived at the
// gate, looking every 10 milliseconds, without a time limit. Returns the
// number of workers it waited for: the threads spawned so far, less those
// that could not be started (they count as spawned but will never arrive,
// and waiting for them would never end).
// Whatever a worker did before reactor_arrive (getting its queue,
// subscribing) is visible to the caller once this returns.
// Call it from a thread that does not arrive itself, after the last
// reactor_spawn; a worker spawned during the wait may or may not be waited
// for. A started worker that never calls reactor_arrive makes it wait
// forever, and a thread that arrives without having been spawned through the
// reactor counts as one of the workers, so it may return early.
uint64_t reactor_wait_for_workers(reactor_t* reactor);

}  // namespace reactor
