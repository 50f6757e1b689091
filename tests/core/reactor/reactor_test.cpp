// The reactor object: worker count, spawning round-robin over processors, the
// start gate under real threads, tear-down.
#include "core/reactor/reactor.h"

#include <gtest/gtest.h>

#include <atomic>

#include "core/command_option/command_option.h"

namespace {

using namespace reactor;

TEST(ReactorWorkers, CountFollowsTheHardwareUnlessThreadsIsGiven) {
    struct Case {
        uint32_t hardware;
        uint64_t workers;
    };
    // 0 means the system could not tell: one worker, not 2^32 - 2.
    for (const Case c : {Case{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {8, 6}, {64, 62}}) {
        EXPECT_EQ(reactor_worker_count_for(c.hardware), c.workers) << c.hardware << " hardware threads";
    }
    command_option_t threads = command_option_find("threads");
    ASSERT_NE(threads.record, nullptr);
    EXPECT_EQ(threads.record->short_name, 't');
    EXPECT_EQ(threads.record->line, 17);
    EXPECT_NE(std::string(threads.record->file).find("core/reactor/"), std::string::npos) << threads.record->file;

    EXPECT_FALSE(threads.is_set());
    EXPECT_EQ(reactor_worker_count(), reactor_worker_count_for(thread_util_hardware_concurrency()));
    const uint64_t four = 4;
    command_option_values_t* saved = threads.set_uints(&four, 1);
    EXPECT_EQ(reactor_worker_count(), 4u);
    threads.restore_value(saved);
    EXPECT_FALSE(threads.is_set());
}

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

struct gate_worker {
    reactor_t* reactor;
    std::atomic<int>* passed;
};

void* arrive_and_pass(void* argument, void*) {
    auto* worker = static_cast<gate_worker*>(argument);
    reactor_arrive(worker->reactor);
    worker->passed->fetch_add(1);
    return nullptr;
}

uintptr_t sum_entry(uint32_t value, uintptr_t argument) { return value + argument; }

void wait_for_arrivals(reactor_t* reactor, int64_t n) {
    while (thread_atomic_load(reactor->arrived) < n) threadlocal_sleep(1);
}

TEST(ReactorGate, WorkersWaitUntilTheGateOpensThenEveryOnePasses) {
    reactor_t reactor;
    reactor_create(&reactor);
    EXPECT_EQ(reactor.starting, 1);
    EXPECT_EQ(reactor.hub.queues.count, 1u) << "the constructing thread owns a queue";

    std::atomic<int> passed{0};
    gate_worker worker{&reactor, &passed};
    constexpr int kWorkers = 5;
    for (int i = 0; i < kWorkers; ++i) reactor_spawn(&reactor, arrive_and_pass, &worker, nullptr);
    EXPECT_EQ(thread_atomic_load(reactor.spawned), kWorkers);
    ASSERT_EQ(reactor.threads.count, static_cast<uint32_t>(kWorkers));
    uint64_t expected_core = 0;
    for (int i = 0; i < kWorkers; ++i)
        expected_core = reactor_next_core(expected_core, thread_util_hardware_concurrency());
    EXPECT_EQ(reactor.next_core, expected_core);

    // Every worker is at the gate, and the gate is shut: none can have passed.
    wait_for_arrivals(&reactor, kWorkers);
    EXPECT_EQ(passed.load(), 0);

    reactor.entry = sum_entry;
    EXPECT_EQ(reactor_start(&reactor, 7, 35), 42u);
    // Arriving after the gate opened returns at once.
    reactor_arrive(&reactor);

    reactor_destroy(&reactor);  // joins every worker
    EXPECT_EQ(passed.load(), kWorkers);
}

struct starter {
    reactor_t* reactor;
    std::atomic<bool> entered{false};
};

uintptr_t mark_entry(uint32_t, uintptr_t argument) {
    reinterpret_cast<starter*>(argument)->entered = true;
    return 1;
}

void* run_start(void* argument, void*) {
    auto* self = static_cast<starter*>(argument);
    return reinterpret_cast<void*>(reactor_start(self->reactor, 0, reinterpret_cast<uintptr_t>(self)));
}

void* arrive_only(void* argument, void*) {
    reactor_arrive(static_cast<reactor_t*>(argument));
    return nullptr;
}

void* do_nothing(void*, void*) { return nullptr; }

TEST(ReactorGate, StartWaitsWhileFewerThreadsWereSpawnedThanArrived) {
    reactor_t reactor;
    reactor_create(&reactor);
    reactor.entry = mark_entry;

    // A thread the reactor did not spawn arrives: one arrived, none spawned.
    thread_thread_t* outsider = thread_thread_create(arrive_only, &reactor, nullptr, 0);
    ASSERT_NE(outsider, nullptr);
    wait_for_arrivals(&reactor, 1);

    starter start{&reactor};
    thread_thread_t* opener = thread_thread_create(run_start, &start, nullptr, 0);
    ASSERT_NE(opener, nullptr);
    threadlocal_sleep(50);
    EXPECT_FALSE(start.entered.load()) << "the gate opened with more arrivals than spawns";

    reactor_spawn(&reactor, do_nothing, nullptr, nullptr);
    EXPECT_EQ(thread_thread_join(opener), reinterpret_cast<void*>(1));
    EXPECT_TRUE(start.entered.load());
    thread_thread_join(outsider);  // released by the opened gate
    thread_thread_destroy(opener);
    thread_thread_destroy(outsider);
    EXPECT_EQ(reactor.starting, 0);
    reactor_destroy(&reactor);
}

}  // namespace
