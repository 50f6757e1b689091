// The reactor object: worker count, spawning round-robin over processors, the
// start gate under real threads, tear-down.
#include "core/reactor/reactor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <vector>

#include "core/command_option/command_option.h"

namespace {

using namespace reactor;

// Expects the hardware count minus two, with at least one worker (8 gives 6, 3 gives 1). It then
// checks the threads option's registration, and that setting it overrides the derived count until
// it is restored.
TEST(ReactorWorkers, CountFollowsTheHardwareUnlessThreadsIsGiven) {
    struct Case {
        uint32_t hardware;
        uint64_t workers;
    };
    // 0 means the system could not tell: one worker, not 2^32 - 2.
    for (const Case c : {Case{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {8, 6}, {64, 62}}) {
        EXPECT_EQ(reactor_worker_count_for(c.hardware), c.workers) << c.hardware << " hardware threads";
    }
    // ASSERT because every later check reads through the record.
    command_option_t threads = command_option_find("threads");
    ASSERT_NE(threads.record, nullptr);
    EXPECT_EQ(threads.record->short_name, 't');
    EXPECT_EQ(threads.record->line, 17);
    EXPECT_NE(std::string(threads.record->file).find("core/reactor/"), std::string::npos) << threads.record->file;

    // The default count below is meant to come from the hardware, which holds only while the
    // option is unset.
    EXPECT_FALSE(threads.is_set());
    EXPECT_EQ(reactor_worker_count(), reactor_worker_count_for(thread_util_hardware_concurrency()));
    const uint64_t four = 4;
    // set_uints hands back the previous values, and restore_value puts them back, so later tests
    // see the option unset again.
    command_option_values_t* saved = threads.set_uints(&four, 1);
    EXPECT_EQ(reactor_worker_count(), 4u);
    threads.restore_value(saved);
    EXPECT_FALSE(threads.is_set());
}

// Starting at core 0, each next core is the previous one plus one, wrapping at the hardware count:
// 4 gives 0,1,2,3,0. A count of 1 or 0 keeps every spawn on core 0.
TEST(ReactorWorkers, ProcessorsAreHandedOutRoundRobin) {
    struct Case {
        uint32_t hardware;
        std::vector<uint64_t> cores;
    };
    for (const Case& c : {Case{4, {0, 1, 2, 3, 0}}, Case{1, {0, 0, 0}}, Case{0, {0, 0, 0}}}) {
        SCOPED_TRACE(c.hardware);
        std::vector<uint64_t> cores{0};
        while (cores.size() < c.cores.size()) cores.push_back(reactor_next_core(cores.back(), c.hardware));
        EXPECT_EQ(cores, c.cores);
    }
}

// Shared by every worker of a test: the reactor whose gate they wait at, and a count of those that
// got past it.
struct gate_worker {
    reactor_t* reactor;
    std::atomic<int>* passed;
};

// Blocks in reactor_arrive until the gate opens, then counts itself. A nonzero count before
// reactor_start means a worker got through a shut gate.
void* arrive_and_pass(void* argument, void*) {
    auto* worker = static_cast<gate_worker*>(argument);
    reactor_arrive(worker->reactor);
    worker->passed->fetch_add(1);
    return nullptr;
}

// reactor_start returns what entry returns, so the arguments 7 and 35 give 42.
uintptr_t sum_entry(uint32_t value, uintptr_t argument) { return value + argument; }

// No timeout: a thread that never arrives hangs the test here.
void wait_for_arrivals(reactor_t* reactor, int64_t n) {
    while (thread_atomic_load(reactor->arrived) < n) threadlocal_sleep(1);
}

// Five spawned workers must reach the shut gate without passing, and the spawn cursor must advance
// once per spawn. After start and destroy, each worker has passed once.
TEST(ReactorGate, WorkersWaitUntilTheGateOpensThenEveryOnePasses) {
    reactor_t reactor;
    reactor_create(&reactor);
    // starting stays 1 while the gate is shut; a later test expects 0 once reactor_start has run.
    EXPECT_EQ(reactor.starting, 1);
    EXPECT_EQ(reactor.hub.queues.count, 1u) << "the constructing thread owns a queue";

    std::atomic<int> passed{0};
    gate_worker worker{&reactor, &passed};
    constexpr int kWorkers = 5;
    for (int i = 0; i < kWorkers; ++i) reactor_spawn(&reactor, arrive_and_pass, &worker, nullptr);
    EXPECT_EQ(thread_atomic_load(reactor.spawned), kWorkers);
    ASSERT_EQ(reactor.threads.count, static_cast<uint32_t>(kWorkers));
    // Repeats the round-robin step five times over the real hardware count, to predict where the
    // cursor ends.
    uint64_t expected_core = 0;
    for (int i = 0; i < kWorkers; ++i)
        expected_core = reactor_next_core(expected_core, thread_util_hardware_concurrency());
    EXPECT_EQ(reactor.next_core, expected_core);

    // Every worker is at the gate, and the gate is shut: none can have passed.
    EXPECT_EQ(reactor_wait_for_workers(&reactor), static_cast<uint64_t>(kWorkers));
    EXPECT_GE(thread_atomic_load(reactor.arrived), kWorkers);
    // The workers have arrived but have not returned from reactor_arrive, so none has counted
    // itself yet.
    EXPECT_EQ(passed.load(), 0);

    // entry must be set before reactor_start, which calls it with its two arguments.
    reactor.entry = sum_entry;
    EXPECT_EQ(reactor_start(&reactor, 7, 35), 42u);
    // Arriving after the gate opened returns at once.
    reactor_arrive(&reactor);

    reactor_destroy(&reactor);  // joins every worker
    // After the join, each of the five has left reactor_arrive and counted once.
    EXPECT_EQ(passed.load(), kWorkers);
}

// entered lets the test see, from outside, whether reactor_start has called entry yet.
struct starter {
    reactor_t* reactor;
    std::atomic<bool> entered{false};
};

// The 1 returned here comes back as run_start's thread result.
uintptr_t mark_entry(uint32_t, uintptr_t argument) {
    reinterpret_cast<starter*>(argument)->entered = true;
    return 1;
}

// Runs reactor_start on its own thread, so the test can watch it block; entry receives the starter
// itself.
void* run_start(void* argument, void*) {
    auto* self = static_cast<starter*>(argument);
    return reinterpret_cast<void*>(reactor_start(self->reactor, 0, reinterpret_cast<uintptr_t>(self)));
}

// Arrives without having been spawned, so arrivals outnumber spawns.
void* arrive_only(void* argument, void*) {
    reactor_arrive(static_cast<reactor_t*>(argument));
    return nullptr;
}

// A spawned thread that never arrives: it only raises the spawn count.
void* do_nothing(void*, void*) { return nullptr; }

// With one outsider arrived and nothing spawned, reactor_start must hold. Spawning one thread,
// even one that never arrives, makes spawns equal arrivals and lets it through.
TEST(ReactorGate, StartWaitsWhileFewerThreadsWereSpawnedThanArrived) {
    reactor_t reactor;
    reactor_create(&reactor);
    reactor.entry = mark_entry;

    // A thread the reactor did not spawn arrives: one arrived, none spawned.
    thread_thread_t* outsider = thread_thread_create(arrive_only, &reactor, nullptr, 0);
    ASSERT_NE(outsider, nullptr);
    // Waiting here makes sure the start below sees one arrival against zero spawns.
    wait_for_arrivals(&reactor, 1);

    starter start{&reactor};
    thread_thread_t* opener = thread_thread_create(run_start, &start, nullptr, 0);
    ASSERT_NE(opener, nullptr);
    threadlocal_sleep(50);
    EXPECT_FALSE(start.entered.load()) << "the gate opened with more arrivals than spawns";

    // Spawns now equal arrivals, so the blocked reactor_start proceeds, calls mark_entry and
    // returns 1.
    reactor_spawn(&reactor, do_nothing, nullptr, nullptr);
    EXPECT_EQ(thread_thread_join(opener), reinterpret_cast<void*>(1));
    EXPECT_TRUE(start.entered.load());
    thread_thread_join(outsider);  // released by the opened gate
    thread_thread_destroy(opener);
    thread_thread_destroy(outsider);
    EXPECT_EQ(reactor.starting, 0);
    reactor_destroy(&reactor);
}

constexpr uint16_t kPing = reactor_event_type("PING");
constexpr uint16_t kPong = reactor_event_type("PONG");

// The index goes into the first payload bytes through memcpy, so nothing is assumed about
// payload's alignment.
reactor_event_t event_of(uint16_t type, uint32_t index) {
    reactor_event_t event{};
    event.type = type;
    std::memcpy(event.payload, &index, sizeof index);
    return event;
}

uint32_t index_of(const reactor_event_t& event) {
    uint32_t index = 0;
    std::memcpy(&index, event.payload, sizeof index);
    return index;
}

// host_queue is where the PONG goes; index goes into it, so the test can tell the answers apart.
struct answering_worker {
    reactor_t* reactor;
    reactor_queue_t* host_queue;
    uint32_t index;
};

// Subscribes to PING, arrives, answers the first PING with PONG and ends.
// It gives up after a while so that a lost PING fails the test instead of
// hanging it in reactor_destroy.
void* subscribe_arrive_answer(void* argument, void*) {
    auto* self = static_cast<answering_worker*>(argument);
    reactor_queue_t* queue = reactor_queue_get(&self->reactor->hub);
    // The subscription is made before arriving. The wait for workers cannot return before this
    // arrival, so the subscription exists when entry broadcasts.
    reactor_subscribe(queue, event_of(kPing, 0), 0);
    reactor_arrive(self->reactor);
    reactor_event_array taken{};
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (bool answered = false; !answered && std::chrono::steady_clock::now() < give_up;) {
        reactor_wait(queue, &taken, 100);
        for (uint32_t i = 0; i < taken.count && !answered; ++i) {
            if (taken.data[i].type != kPing) continue;
            const reactor_event_t pong = event_of(kPong, self->index);
            // A one-element range, from the event to one past it.
            reactor_post(self->host_queue, &pong, &pong + 1);
            answered = true;
        }
    }
    array_release(taken);
    return nullptr;
}

// Sends one PING through the hub and returns the hub's queue count: the host's queue plus one for
// each worker.
uintptr_t broadcast_ping(uint32_t, uintptr_t argument) {
    auto* reactor = reinterpret_cast<reactor_t*>(argument);
    reactor_broadcast(&reactor->hub, event_of(kPing, 0));
    return reactor->hub.queues.count;
}

// Events that entry sends are matched against the subscriptions that exist
// at that moment. Without the wait, workers that have not run yet miss them
// (seen as 0 of 3 answers); showing that would be a test that fails only
// sometimes, so this checks the wait that rules it out.
TEST(ReactorGate, AfterWaitingForWorkersEveryWorkerReceivesWhatEntrySends) {
    reactor_t reactor;
    reactor_create(&reactor);
    // The host's queue is subscribed to PONG before any worker starts, so no answer arrives
    // unmatched.
    reactor_queue_t* host_queue = reactor_queue_get(&reactor.hub);
    reactor_subscribe(host_queue, event_of(kPong, 0), 0);

    constexpr uint32_t kWorkers = 3;
    // Sized once and never grown, so the pointers handed to the workers stay valid.
    std::vector<answering_worker> workers(kWorkers);
    for (uint32_t i = 0; i < kWorkers; ++i) {
        workers[i] = {&reactor, host_queue, i};
        reactor_spawn(&reactor, subscribe_arrive_answer, &workers[i], nullptr);
    }
    ASSERT_EQ(reactor_wait_for_workers(&reactor), kWorkers);
    reactor.entry = broadcast_ping;
    // 3 workers plus the host give 4 queues.
    EXPECT_EQ(reactor_start(&reactor, 0, reinterpret_cast<uintptr_t>(&reactor)), kWorkers + 1)
        << "every worker's queue and the host's existed when entry ran";

    std::vector<int> answers(kWorkers, 0);
    uint32_t received = 0;
    reactor_event_array taken{};
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The ten-second deadline turns a lost answer into a failure instead of a hang.
    while (received < kWorkers && std::chrono::steady_clock::now() < give_up) {
        reactor_wait(host_queue, &taken, 100);
        for (uint32_t i = 0; i < taken.count; ++i) {
            const uint32_t index = index_of(taken.data[i]);
            EXPECT_EQ(taken.data[i].type, kPong);
            EXPECT_LT(index, kWorkers);
            // An out-of-range index still counts in received but not in answers, so the final
            // comparison fails.
            if (index < kWorkers) ++answers[index];
            ++received;
        }
    }
    array_release(taken);
    reactor_destroy(&reactor);
    // Each worker must answer once: a duplicate shows as 2, a miss as 0.
    EXPECT_EQ(answers, std::vector<int>(kWorkers, 1)) << received << " of " << kWorkers << " workers answered";
}

// Spins until release, then records whether the waiting thread had already returned before this
// worker arrives.
struct held_worker {
    reactor_t* reactor;
    std::atomic<bool> release{false};
    const std::atomic<bool>* wait_returned = nullptr;
    bool wait_returned_before_arrival = false;
};

void* arrive_when_released(void* argument, void*) {
    auto* self = static_cast<held_worker*>(argument);
    while (!self->release.load()) threadlocal_sleep(1);
    self->wait_returned_before_arrival = self->wait_returned->load();
    reactor_arrive(self->reactor);
    return nullptr;
}

// Runs reactor_wait_for_workers on its own thread, storing the result before setting returned.
struct waiter {
    reactor_t* reactor;
    std::atomic<bool> returned{false};
    uint64_t result = 0;
};

void* run_wait_for_workers(void* argument, void*) {
    auto* self = static_cast<waiter*>(argument);
    self->result = reactor_wait_for_workers(self->reactor);
    self->returned = true;
    return nullptr;
}

// The middle one of three spawned workers is held back. The wait must not return before it
// arrives, and must then report 3.
TEST(ReactorGate, WaitForWorkersReturnsOnlyOnceTheLastSpawnedWorkerArrived) {
    reactor_t reactor;
    reactor_create(&reactor);
    std::atomic<int> passed{0};
    gate_worker prompt{&reactor, &passed};
    waiter waiting{&reactor};
    held_worker held{&reactor};
    held.wait_returned = &waiting.returned;
    reactor_spawn(&reactor, arrive_and_pass, &prompt, nullptr);
    reactor_spawn(&reactor, arrive_when_released, &held, nullptr);
    // Two prompt workers share one counter; the held one never counts, so passed ends at 2.
    reactor_spawn(&reactor, arrive_and_pass, &prompt, nullptr);

    thread_thread_t* waiter_thread = thread_thread_create(run_wait_for_workers, &waiting, nullptr, 0);
    ASSERT_NE(waiter_thread, nullptr);
    // Two of three are at the gate. The wait gets time to look (and, were it
    // satisfied by fewer than all, to return) before the last one is let go.
    wait_for_arrivals(&reactor, 2);
    threadlocal_sleep(100);
    EXPECT_FALSE(waiting.returned.load()) << "returned with a spawned worker still away from the gate";
    held.release = true;
    thread_thread_join(waiter_thread);
    thread_thread_destroy(waiter_thread);
    EXPECT_FALSE(held.wait_returned_before_arrival);
    EXPECT_EQ(waiting.result, 3u);

    // The gate is opened, so the prompt workers can pass and destroy can join all three.
    reactor.entry = sum_entry;
    reactor_start(&reactor, 0, 0);
    reactor_destroy(&reactor);
    EXPECT_EQ(passed.load(), 2);
}

// A spawn with no function still raises spawned but leaves a null thread slot, so the wait must
// count only the two real threads.
TEST(ReactorGate, WaitForWorkersSkipsAThreadThatCouldNotStart) {
    reactor_t reactor;
    reactor_create(&reactor);
    std::atomic<int> passed{0};
    gate_worker worker{&reactor, &passed};
    reactor_spawn(&reactor, arrive_and_pass, &worker, nullptr);
    reactor_spawn(&reactor, nullptr, nullptr, nullptr);  // the system refuses a thread without a function
    reactor_spawn(&reactor, arrive_and_pass, &worker, nullptr);
    // The refused attempt counts too: 3, not 2.
    ASSERT_EQ(thread_atomic_load(reactor.spawned), 3);
    ASSERT_EQ(reactor.threads.data[1], nullptr);

    // Waiting for all three spawned would never end.
    EXPECT_EQ(reactor_wait_for_workers(&reactor), 2u);
    EXPECT_EQ(passed.load(), 0);
    reactor.entry = sum_entry;
    reactor_start(&reactor, 0, 0);
    reactor_destroy(&reactor);
    // Only the two real workers passed.
    EXPECT_EQ(passed.load(), 2);
}

}  // namespace
