// Event queues under real threads. Every test keeps the hub's contract:
// queues are created and subscribed before any other thread posts to them
// (the latches give that order a happens-before edge), because posts match
// against subscriptions without a lock.
#include <gtest/gtest.h>

#include <cstring>
#include <latch>
#include <vector>

#include "core/reactor/reactor_event.h"

namespace {

using namespace reactor;

// The sequence number travels in the first four payload bytes, and sequence_of reads it back with
// the same layout.
reactor_event_t make_event(uint16_t type, uint16_t tag, uint32_t sequence) {
    reactor_event_t event{};
    event.type = type;
    event.tag = tag;
    std::memcpy(event.payload, &sequence, sizeof sequence);
    return event;
}

uint32_t sequence_of(const reactor_event_t& event) {
    uint32_t sequence = 0;
    std::memcpy(&sequence, event.payload, sizeof sequence);
    return sequence;
}

constexpr uint16_t kWork = reactor_event_type("WORK");
constexpr uint16_t kNoise = reactor_event_type("NOISE");
constexpr uint16_t kStop = reactor_event_type("STOP");

// The queue one producer posts to, its id, which is carried as the tag of every event it posts,
// and how many work events it sends.
struct producer_job {
    reactor_queue_t* target;
    uint16_t id;
    uint32_t count;
};

// Posts `count` work events in batches of 1 to 7, with an unsubscribed event
// in every batch, so that matching, partial delivery and wake-ups all race
// with the consumer.
void* produce(void* argument, void*) {
    const auto* job = static_cast<const producer_job*>(argument);
    uint32_t next = 0;
    // batch cycles 1, 2, …, 7, 1, …; the array holds eight events because one noise event comes
    // before up to seven work events.
    for (uint32_t batch = 1; next < job->count; batch = batch % 7 + 1) {
        reactor_event_t events[8];
        uint32_t n = 0;
        events[n++] = make_event(kNoise, job->id, 0);
        // next keeps counting across batches, so each producer's work events carry 0, 1, 2, …
        // without gaps.
        for (uint32_t i = 0; i < batch && next < job->count; ++i) events[n++] = make_event(kWork, job->id, next++);
        reactor_post(job->target, events, events + n);
    }
    return nullptr;
}

// The consumer subscribes before any producer starts. It then checks, per producer, that sequences
// arrive consecutively, so any loss, duplicate or reordering within one producer fails, while
// producers may interleave freely.
TEST(EventQueueThreads, ProducersReachOneConsumerWithEveryEventOnceInOrder) {
    reactor_hub_t hub{};
    reactor_hub_init(&hub);
    reactor_queue_t* consumer = reactor_queue_get(&hub);
    reactor_event_t work{};
    work.type = kWork;
    reactor_subscribe(consumer, work, 0);

    constexpr uint16_t kProducers = 4;
    constexpr uint32_t kPerProducer = 3000;
    producer_job jobs[kProducers];
    thread_thread_t* threads[kProducers];
    for (uint16_t p = 0; p < kProducers; ++p) {
        jobs[p] = {consumer, p, kPerProducer};
        threads[p] = thread_thread_create(produce, &jobs[p], nullptr, p);
        ASSERT_NE(threads[p], nullptr);
    }

    std::vector<uint32_t> next(kProducers, 0);
    uint32_t received = 0;
    reactor_event_array taken{};
    while (received < kProducers * kPerProducer) {
        reactor_wait(consumer, &taken, 5000);
        for (uint32_t i = 0; i < taken.count; ++i) {
            const reactor_event_t& event = taken.data[i];
            // Noise is never subscribed, so any event here that is not WORK got through the
            // matching.
            ASSERT_EQ(event.type, kWork);
            ASSERT_LT(event.tag, kProducers);
            ASSERT_EQ(sequence_of(event), next[event.tag]) << "producer " << event.tag;
            ++next[event.tag];
        }
        received += taken.count;
    }
    for (thread_thread_t* thread : threads) {
        thread_thread_join(thread);
        thread_thread_destroy(thread);
    }
    // After every producer has joined, nothing may remain pending beyond the events already
    // counted.
    reactor_poll(consumer, &taken);
    EXPECT_EQ(taken.count, 0u) << "nothing beyond what was sent";
    array_release(taken);
    reactor_hub_destroy(&hub);
}

// Filled in by its listener thread and read by the test only after the join.
struct listener {
    reactor_hub_t* hub;
    std::latch* ready;
    uint32_t core_events = 0;
    bool in_order = true;
};

// Gets its own queue, subscribes to STOP, then takes events until STOP.
void* listen(void* argument, void*) {
    auto* self = static_cast<listener*>(argument);
    reactor_queue_t* queue = reactor_queue_get(self->hub);
    reactor_event_t stop{};
    stop.type = kStop;
    reactor_subscribe(queue, stop, 0);
    // Counts down only after the STOP subscription exists, so the test's broadcasts cannot reach a
    // queue that is not yet ready to accept STOP.
    self->ready->count_down();
    reactor_event_array taken{};
    for (bool stopped = false; !stopped;) {
        reactor_wait(queue, &taken, kWaitForever);
        for (uint32_t i = 0; i < taken.count && !stopped; ++i) {
            if (taken.data[i].type == kStop) {
                stopped = true;
            } else {
                // Core events arrive through the default subscription. in_order stays true only
                // while each sequence equals the number of core events seen so far.
                self->in_order = self->in_order && sequence_of(taken.data[i]) == self->core_events;
                ++self->core_events;
            }
        }
    }
    array_release(taken);
    return nullptr;
}

TEST(EventQueueThreads, BroadcastWakesEveryThreadsQueue) {
    reactor_hub_t hub{};
    reactor_hub_init(&hub);
    constexpr int kListeners = 3;
    std::latch ready(kListeners);
    listener listeners[kListeners];
    thread_thread_t* threads[kListeners];
    for (int i = 0; i < kListeners; ++i) {
        listeners[i].hub = &hub;
        listeners[i].ready = &ready;
        threads[i] = thread_thread_create(listen, &listeners[i], nullptr, static_cast<uint64_t>(i));
        ASSERT_NE(threads[i], nullptr);
    }
    // Every listener has now created and subscribed its queue. The main thread never asked for
    // one, so the hub holds exactly three.
    ready.wait();
    ASSERT_EQ(hub.queues.count, static_cast<uint32_t>(kListeners));

    constexpr uint32_t kCoreEvents = 500;
    for (uint32_t i = 0; i < kCoreEvents; ++i) reactor_broadcast(&hub, make_event(kCoreEventType, 0, i));
    // Noise matches no listener and must not be counted; STOP ends each listener's loop after its
    // 500 core events.
    reactor_broadcast(&hub, make_event(kNoise, 0, 0));
    reactor_broadcast(&hub, make_event(kStop, 0, 0));

    for (int i = 0; i < kListeners; ++i) {
        thread_thread_join(threads[i]);
        thread_thread_destroy(threads[i]);
        EXPECT_EQ(listeners[i].core_events, kCoreEvents) << "listener " << i;
        EXPECT_TRUE(listeners[i].in_order) << "listener " << i;
    }
    reactor_hub_destroy(&hub);
}

}  // namespace
