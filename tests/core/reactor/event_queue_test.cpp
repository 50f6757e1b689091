// Event queues on one thread: subscriptions, matching, delivery order, the
// array swap on take.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/reactor/reactor_event.h"

namespace {

using namespace reactor;

// Fills every payload byte with payload_byte, so changing any single byte afterwards is enough to
// break a payload match.
reactor_event_t make_event(const char* type_name, uint16_t tag, uint8_t payload_byte = 0) {
    reactor_event_t event{};
    event.type = reactor_event_type(type_name);
    event.tag = tag;
    std::memset(event.payload, payload_byte, sizeof event.payload);
    return event;
}

// Each test gets a fresh hub. taken_ is reused by every poll in a test and released before the hub
// is destroyed.
class EventQueue : public ::testing::Test {
  protected:
    void SetUp() override { reactor_hub_init(&hub_); }
    void TearDown() override {
        array_release(taken_);
        reactor_hub_destroy(&hub_);
    }

    // Everything pending, as (type, tag, first payload byte) triples.
    std::vector<std::vector<int>> take(reactor_queue_t* queue) {
        // The poll replaces taken_'s contents with what was pending, so each call reports only
        // events posted since the previous take.
        reactor_poll(queue, &taken_);
        std::vector<std::vector<int>> out;
        for (uint32_t i = 0; i < taken_.count; ++i) {
            out.push_back({taken_.data[i].type, taken_.data[i].tag, taken_.data[i].payload[0]});
        }
        return out;
    }

    reactor_hub_t hub_{};
    reactor_event_array taken_{};
};

// Each character adds (c - 'A') mod 256 times a power of 29, starting at power 0, and the sum
// wraps to 16 bits. CORE gives 2 + 14·29 + 17·841 + 4·24389 = 112261, and 112261 - 65536 = 46725.
TEST(EventType, FirstCharacterIsTheLowestBase29Digit) {
    static_assert(reactor_event_type("CORE") == 46725);
    EXPECT_EQ(reactor_event_type(""), 0);
    EXPECT_EQ(reactor_event_type("A"), 0);
    EXPECT_EQ(reactor_event_type("B"), 1);
    EXPECT_EQ(reactor_event_type("AB"), 29);
    EXPECT_EQ(reactor_event_type("BA"), 1);
    // Characters below 'A' wrap modulo 256 before they are weighted.
    EXPECT_EQ(reactor_event_type("@"), 255);
}

// A queue belongs to the thread that asks for it: the second call returns the same queue, and its
// one initial subscription lets only CORE events through.
TEST_F(EventQueue, NewQueueHearsCoreEventsOnlyAndIsFoundAgainOnItsThread) {
    reactor_queue_t* queue = reactor_queue_get(&hub_);
    EXPECT_EQ(reactor_queue_get(&hub_), queue);
    ASSERT_EQ(hub_.queues.count, 1u);
    ASSERT_EQ(queue->subscriptions.count, 1u);

    // MOVE is dropped when posted; the two CORE events arrive in post order with their tags and
    // payload bytes intact.
    const reactor_event_t events[] = {make_event("CORE", 7, 3), make_event("MOVE", 0), make_event("CORE", 0)};
    reactor_post(queue, std::begin(events), std::end(events));
    EXPECT_EQ(take(queue), (std::vector<std::vector<int>>{{46725, 7, 3}, {46725, 0, 0}}));
}

TEST_F(EventQueue, SubscriptionFlagsDecideWhatMatches) {
    const uint16_t move = reactor_event_type("MOVE");
    struct Case {
        const char* name;
        uint8_t flags;
        reactor_event_t event;
        bool delivered;
    };
    const reactor_event_t pattern = make_event("MOVE", 5, 9);
    const Case cases[] = {
        {"type only, other tag", 0, make_event("MOVE", 6, 1), true},
        {"type only, other type", 0, make_event("MOVF", 5, 9), false},
        {"match_tag, same tag", match_tag, make_event("MOVE", 5, 1), true},
        {"match_tag, other tag", match_tag, make_event("MOVE", 6, 9), false},
        {"match_payload, same payload", match_payload, make_event("MOVE", 1, 9), true},
        {"match_payload, one byte off", match_payload,
         [] {
             reactor_event_t e = make_event("MOVE", 5, 9);
             // Only byte 127 differs, so match_payload compares the payload at least through that
             // byte.
             e.payload[127] = 8;
             return e;
         }(),
         false},
        {"both, all equal", match_tag | match_payload, make_event("MOVE", 5, 9), true},
        {"both, tag differs", match_tag | match_payload, make_event("MOVE", 4, 9), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A hub of its own per case keeps one case's subscription from letting an event through in
        // the next.
        reactor_hub_t hub{};
        reactor_hub_init(&hub);
        reactor_queue_t* queue = reactor_queue_get(&hub);
        reactor_subscribe(queue, pattern, c.flags);
        reactor_event_t event = c.event;
        event.carried[0] = 0xAB;  // never compared, always delivered along
        reactor_post(queue, &event, &event + 1);
        reactor_event_array taken{};
        reactor_poll(queue, &taken);
        ASSERT_EQ(taken.count, c.delivered ? 1u : 0u);
        if (c.delivered) {
            // The delivered event is a byte-for-byte copy of the posted one, carried bytes
            // included.
            EXPECT_EQ(std::memcmp(&taken.data[0], &event, sizeof event), 0);
            EXPECT_EQ(taken.data[0].type, move);
        }
        array_release(taken);
        reactor_hub_destroy(&hub);
    }
}

TEST_F(EventQueue, PostDeliversOnlyMatchingEventsInOrder) {
    reactor_queue_t* queue = reactor_queue_get(&hub_);
    const reactor_event_t patterns[] = {make_event("MOVE", 0), make_event("STOP", 0)};
    // With flags 0 both patterns match by type alone, so the tags on the posted events play no
    // part.
    reactor_subscribe_range(queue, std::begin(patterns), std::end(patterns), 0);
    const reactor_event_t events[] = {make_event("IDLE", 1), make_event("STOP", 2), make_event("IDLE", 3),
                                      make_event("MOVE", 4), make_event("IDLE", 5)};
    reactor_post(queue, std::begin(events), std::end(events));
    EXPECT_EQ(take(queue),
              (std::vector<std::vector<int>>{{reactor_event_type("STOP"), 2, 0}, {reactor_event_type("MOVE"), 4, 0}}));
    // A post in which nothing matches leaves the queue untouched.
    reactor_post(queue, &events[0], &events[1]);
    EXPECT_TRUE(take(queue).empty());
}

// The totals land exactly on kPostChunk, one past it, and several chunks beyond it, so matches are
// gathered across chunk boundaries and must still come out in order.
TEST_F(EventQueue, PostsBeyondThePositionTableKeepEveryMatchInOrder) {
    reactor_queue_t* queue = reactor_queue_get(&hub_);
    for (const uint32_t total : {kPostChunk, kPostChunk + 1, 3 * kPostChunk + 77}) {
        SCOPED_TRACE(total);
        // Every third event matches; the tag carries its position.
        std::vector<reactor_event_t> events(total);
        std::vector<uint32_t> expected;
        for (uint32_t i = 0; i < total; ++i) {
            events[i] = make_event(i % 3 == 0 ? "CORE" : "IDLE", static_cast<uint16_t>(i));
            if (i % 3 == 0) expected.push_back(i);
        }
        reactor_post(queue, events.data(), events.data() + events.size());
        reactor_poll(queue, &taken_);
        std::vector<uint32_t> got;
        for (uint32_t i = 0; i < taken_.count; ++i) got.push_back(taken_.data[i].tag);
        EXPECT_EQ(got, expected);

        // All matching: the whole post arrives, still in order.
        for (reactor_event_t& event : events) event.type = kCoreEventType;
        reactor_post(queue, events.data(), events.data() + events.size());
        reactor_poll(queue, &taken_);
        ASSERT_EQ(taken_.count, total);
        for (uint32_t i = 0; i < total; ++i) ASSERT_EQ(taken_.data[i].tag, static_cast<uint16_t>(i));
    }
}

TEST_F(EventQueue, TakingSwapsStorageSoSteadyStateDoesNotAllocate) {
    reactor_queue_t* queue = reactor_queue_get(&hub_);
    const reactor_event_t core = make_event("CORE", 1);

    // Empty queue: a wait limited to 0 returns at once with nothing, and a
    // poll leaves the caller's storage where it is.
    reactor_wait(queue, &taken_, 0);
    EXPECT_EQ(taken_.count, 0u);
    reactor_event_array caller{};
    array_push(caller, core);
    reactor_event_t* caller_storage = caller.data;
    // The empty poll also resets caller's count from 1 to 0.
    reactor_poll(queue, &caller);
    EXPECT_EQ(caller.count, 0u);
    EXPECT_EQ(caller.data, caller_storage);

    reactor_post(queue, &core, &core + 1);
    reactor_event_t* pending_storage = queue->events.data;
    // The wait swaps arrays: caller receives the queue's pending storage, and the queue takes over
    // caller's old storage, emptied.
    reactor_wait(queue, &caller, 0);
    ASSERT_EQ(caller.count, 1u);
    EXPECT_EQ(caller.data, pending_storage);
    EXPECT_EQ(queue->events.data, caller_storage);  // the queue refills the caller's old storage
    EXPECT_EQ(queue->events.count, 0u);

    // A second round swaps the arrays back, so two arrays alternate between queue and caller.
    reactor_post(queue, &core, &core + 1);
    reactor_wait(queue, &caller, kWaitForever);  // pending: returns without waiting
    EXPECT_EQ(caller.count, 1u);
    EXPECT_EQ(queue->events.data, pending_storage);
    array_release(caller);
}

// CORE arrives through the queue's default subscription and STOP through the added one; the IDLE
// broadcast matches neither and is dropped.
TEST_F(EventQueue, BroadcastReachesEveryQueueThatMatches) {
    reactor_queue_t* mine = reactor_queue_get(&hub_);
    const reactor_event_t stop = make_event("STOP", 0);
    reactor_subscribe(mine, stop, 0);
    const reactor_event_t events[] = {make_event("CORE", 1), stop};
    reactor_broadcast_range(&hub_, std::begin(events), std::end(events));
    reactor_broadcast(&hub_, make_event("IDLE", 2));
    EXPECT_EQ(take(mine), (std::vector<std::vector<int>>{{46725, 1, 0}, {reactor_event_type("STOP"), 0, 0}}));
}

}  // namespace
