// The event hub: every thread that asks gets a queue of its own; senders post
// small fixed-size events to one queue or to all of them, and each queue keeps
// the events that match one of its subscriptions.
//
// Contract: a queue's subscriptions are set up, and the queues of a hub
// created, before other threads start posting. Posts match without a lock and
// broadcasts walk the queue list without one; changing either while posts run
// is a data race.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/reactor/reactor_tables.h"
#include "zorv_sys.h"

namespace reactor {

// Exchanged by value between threads and libraries: the layout is fixed.
struct reactor_event_t {
    uint16_t tag;
    uint16_t type;
    uint8_t carried[4];  // travels with the event, never compared
    uint8_t payload[128];
};
static_assert(sizeof(reactor_event_t) == 136, "event record must stay 136 bytes");
static_assert(offsetof(reactor_event_t, type) == 2, "event type must stay at offset 2");
static_assert(offsetof(reactor_event_t, payload) == 8, "event payload must stay at offset 8");

// Subscription flags. Their names are the ones the event protocol gives them,
// so they keep the protocol's spelling rather than the kName of constants.
enum : uint8_t {
    match_tag = 1,      // tag and type must both equal the pattern's; else only the type
    match_payload = 2,  // the 128 payload bytes must also equal the pattern's
};

struct reactor_subscription_t {
    reactor_event_t pattern;
    uint8_t flags;
    uint8_t padding[7];
};
static_assert(sizeof(reactor_subscription_t) == 144, "subscription record must stay 144 bytes");
static_assert(offsetof(reactor_subscription_t, flags) == 136, "subscription flags must follow the pattern");

using reactor_event_array = reactor_array<reactor_event_t>;

struct reactor_queue_t {
    thread_mutex_t* lock;
    reactor_array<reactor_subscription_t> subscriptions;
    reactor_event_array events;  // pending, in arrival order
    thread_cond_t* signal;
};

struct reactor_hub_t {
    thread_mutex_t* lock;
    thread_tls_t* queue_slot;                // the calling thread's queue
    reactor_array<reactor_queue_t*> queues;  // in creation order
};

// No time limit for reactor_wait.
constexpr uint32_t kWaitForever = 4294967295u;
// Matching positions of one post are noted in a stack table of this many
// entries; longer posts are delivered chunk by chunk, in order.
constexpr uint32_t kPostChunk = 1024;

// An upper-case name as a type: the first character is the lowest base-29
// digit, ((c - 'A') mod 256) + 29 * value(rest), in 32 bits; the type is the
// low 16 bits. "CORE" gives 46725.
constexpr uint16_t reactor_event_type(const char* name) {
    uint32_t length = 0;
    while (name[length] != '\0') ++length;
    uint32_t value = 0;
    while (length > 0) {
        --length;
        value = static_cast<uint8_t>(name[length] - 'A') + 29u * value;
    }
    return static_cast<uint16_t>(value);
}
constexpr uint16_t kCoreEventType = reactor_event_type("CORE");

// Sets up an empty hub: its lock, its thread-local slot, no queues.
void reactor_hub_init(reactor_hub_t* hub);
// Releases every queue, then the slot and the lock. Null handles are skipped.
void reactor_hub_destroy(reactor_hub_t* hub);

// The calling thread's queue, created on first use with one subscription to
// the core events (type "CORE", tag 0, zero payload, flags 0).
reactor_queue_t* reactor_queue_get(reactor_hub_t* hub);

void reactor_subscribe(reactor_queue_t* queue, const reactor_event_t& pattern, uint8_t flags);
void reactor_subscribe_range(reactor_queue_t* queue, const reactor_event_t* first, const reactor_event_t* end,
                             uint8_t flags);

bool reactor_event_matches(const reactor_subscription_t& subscription, const reactor_event_t& event);

// Delivers the matching events, in order, and wakes the owner. A post in
// which nothing matches takes no lock and wakes nobody.
void reactor_post(reactor_queue_t* queue, const reactor_event_t* first, const reactor_event_t* end);
// Posts to every queue of the hub, in creation order.
void reactor_broadcast(reactor_hub_t* hub, const reactor_event_t& event);
void reactor_broadcast_range(reactor_hub_t* hub, const reactor_event_t* first, const reactor_event_t* end);

// Hands the caller every pending event (its array's old contents are
// dropped, its storage goes to the queue). When none is pending, waits once
// for a post, at most `milliseconds`; a timeout or a spurious wake-up hands
// back an empty array.
void reactor_wait(reactor_queue_t* queue, reactor_event_array* events, uint32_t milliseconds);
// As reactor_wait, never waiting; on an empty queue the caller's storage
// stays where it is.
void reactor_poll(reactor_queue_t* queue, reactor_event_array* events);

}  // namespace reactor
