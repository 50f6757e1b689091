/*
 * Implements the event hub. reactor_queue_get creates a thread's queue on first use under the hub
 * lock, records it in the hub's list and in the thread-local slot, and subscribes it to core
 * events. A post checks events against the queue's subscriptions without a lock, then appends the
 * matches to the pending array under the queue lock and wakes waiters. Receivers take the whole
 * pending array by swapping it with their own array under that same lock.
 */
#include "core/reactor/reactor_event.h"

#include <cstring>
#include <utility>

namespace reactor {

namespace {

// Both arrays start zeroed, which the array type treats as empty; the queue owns the lock and
// condition handles until queue_destroy.
reactor_queue_t* queue_create() {
    auto* queue = static_cast<reactor_queue_t*>(sys_malloc(sizeof(reactor_queue_t)));
    queue->lock = thread_mutex_create();
    queue->subscriptions = {};
    queue->events = {};
    queue->signal = thread_cond_create();
    return queue;
}

// Releases what queue_create set up, in reverse order; no post or wait may still reach the queue,
// because its lock is destroyed here.
void queue_destroy(reactor_queue_t* queue) {
    thread_cond_destroy(queue->signal);
    array_release(queue->events);
    array_release(queue->subscriptions);
    thread_mutex_destroy(queue->lock);
    sys_free(queue);
}

// Linear scan where the first match decides, so an event that matches several subscriptions is
// still delivered once.
bool matches_any(const reactor_queue_t* queue, const reactor_event_t& event) {
    const reactor_subscription_t* subscriptions = queue->subscriptions.data;
    for (uint32_t i = 0; i < queue->subscriptions.count; ++i) {
        if (reactor_event_matches(subscriptions[i], event)) return true;
    }
    return false;
}

// One chunk of at most kPostChunk events.
void post_chunk(reactor_queue_t* queue, const reactor_event_t* first, uint32_t n) {
    // Holds the chunk indices of the events that matched; 16 bits are enough because a chunk holds
    // at most kPostChunk events.
    uint16_t positions[kPostChunk];
    static_assert(kPostChunk <= 65536, "positions are 16-bit");
    uint32_t matched = 0;
    // Matching runs before the lock is taken, which relies on the contract that subscriptions do
    // not change while posts run.
    for (uint32_t i = 0; i < n; ++i) {
        if (matches_any(queue, first[i])) positions[matched++] = static_cast<uint16_t>(i);
    }
    if (matched == 0) return;
    thread_mutex_lock(queue->lock);
    // When every event matched, the chunk is copied as one block. Otherwise room for all matches
    // is reserved once and they are copied in order; with n = 5 and events 1 and 3 matching,
    // positions holds {1, 3} and two events are appended.
    if (matched == n) {
        array_append(queue->events, first, n);
    } else {
        array_ensure(queue->events, uint64_t{queue->events.count} + matched);
        for (uint32_t i = 0; i < matched; ++i) queue->events.data[queue->events.count++] = first[positions[i]];
    }
    // Wakes every waiter; the first to retake the lock takes all pending events, so any other
    // waiter gets an empty array.
    thread_cond_wake_all(queue->signal);
    thread_mutex_unlock(queue->lock);
}

// The caller's array starts empty and gets the queue's pending events; the
// queue keeps the caller's storage, so in steady state neither side allocates.
void take_pending(reactor_queue_t* queue, reactor_event_array* events) {
    // Resetting the caller's count first means the queue receives empty storage; after the swap
    // the queue has nothing pending.
    events->count = 0;
    std::swap(queue->events, *events);
}

}  // namespace

void reactor_hub_init(reactor_hub_t* hub) {
    hub->lock = thread_mutex_create();
    hub->queue_slot = thread_tls_create();
    hub->queues = {};
}

void reactor_hub_destroy(reactor_hub_t* hub) {
    for (uint32_t i = 0; i < hub->queues.count; ++i) {
        if (hub->queues.data[i] != nullptr) queue_destroy(hub->queues.data[i]);
    }
    array_release(hub->queues);
    if (hub->queue_slot != nullptr) thread_tls_destroy(hub->queue_slot);
    hub->queue_slot = nullptr;
    if (hub->lock != nullptr) thread_mutex_destroy(hub->lock);
    hub->lock = nullptr;
}

reactor_queue_t* reactor_queue_get(reactor_hub_t* hub) {
    // Fast path without the hub lock: a thread that already has a queue finds it in its own slot.
    if (auto* queue = static_cast<reactor_queue_t*>(thread_tls_get(hub->queue_slot))) return queue;
    thread_mutex_lock(hub->lock);
    reactor_queue_t* queue = queue_create();
    // Broadcasts walk this list without a lock, so per the contract every queue must be created
    // before posting starts.
    array_push(hub->queues, queue);
    thread_tls_set(hub->queue_slot, queue);
    reactor_event_t core{};
    core.type = kCoreEventType;
    // Called with the hub lock held, so the queue lock is taken nested inside the hub lock.
    reactor_subscribe(queue, core, 0);
    thread_mutex_unlock(hub->lock);
    return queue;
}

void reactor_subscribe(reactor_queue_t* queue, const reactor_event_t& pattern, uint8_t flags) {
    reactor_subscribe_range(queue, &pattern, &pattern + 1, flags);
}

void reactor_subscribe_range(reactor_queue_t* queue, const reactor_event_t* first, const reactor_event_t* end,
                             uint8_t flags) {
    thread_mutex_lock(queue->lock);
    // Room is reserved once for the whole range, so the loop can write slots directly; end - first
    // is the pattern count, e.g. 3 for a three-element array.
    array_ensure(queue->subscriptions, uint64_t{queue->subscriptions.count} + static_cast<uint64_t>(end - first));
    for (const reactor_event_t* pattern = first; pattern != end; ++pattern) {
        reactor_subscription_t subscription{};
        subscription.pattern = *pattern;
        subscription.flags = flags;
        queue->subscriptions.data[queue->subscriptions.count++] = subscription;
    }
    thread_mutex_unlock(queue->lock);
}

bool reactor_event_matches(const reactor_subscription_t& subscription, const reactor_event_t& event) {
    const reactor_event_t& pattern = subscription.pattern;
    if (pattern.type != event.type) return false;
    // With flags 0 only the type is compared; the carried bytes are never compared.
    if ((subscription.flags & match_tag) != 0 && pattern.tag != event.tag) return false;
    if ((subscription.flags & match_payload) != 0 &&
        std::memcmp(pattern.payload, event.payload, sizeof pattern.payload) != 0) {
        return false;
    }
    return true;
}

void reactor_post(reactor_queue_t* queue, const reactor_event_t* first, const reactor_event_t* end) {
    // A post longer than the position table goes out in table-sized chunks:
    // the order is kept, and the owner may be woken once per chunk.
    while (first != end) {
        const uint64_t left = static_cast<uint64_t>(end - first);
        // For example, 2500 events go out as chunks of 1024, 1024 and 452.
        const uint32_t n = left < kPostChunk ? static_cast<uint32_t>(left) : kPostChunk;
        post_chunk(queue, first, n);
        first += n;
    }
}

void reactor_broadcast(reactor_hub_t* hub, const reactor_event_t& event) {
    reactor_broadcast_range(hub, &event, &event + 1);
}

void reactor_broadcast_range(reactor_hub_t* hub, const reactor_event_t* first, const reactor_event_t* end) {
    // Each queue filters the events itself, so a queue with no matching subscription takes no
    // lock.
    for (uint32_t i = 0; i < hub->queues.count; ++i) reactor_post(hub->queues.data[i], first, end);
}

void reactor_wait(reactor_queue_t* queue, reactor_event_array* events, uint32_t milliseconds) {
    events->count = 0;
    thread_mutex_lock(queue->lock);
    // The pending count is checked under the lock before waiting, so a post that arrived earlier
    // is taken at once without waiting.
    if (queue->events.count == 0) {
        if (milliseconds == kWaitForever) {
            thread_cond_wait(queue->signal, queue->lock);
        } else {
            thread_cond_wait_time(queue->signal, queue->lock, milliseconds);
        }
    }
    take_pending(queue, events);
    thread_mutex_unlock(queue->lock);
}

void reactor_poll(reactor_queue_t* queue, reactor_event_array* events) {
    events->count = 0;
    thread_mutex_lock(queue->lock);
    if (queue->events.count != 0) take_pending(queue, events);
    thread_mutex_unlock(queue->lock);
}

}  // namespace reactor
