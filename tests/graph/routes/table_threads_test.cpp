// Tables and batches on several workers as hosts use them: hooks that keep
// state per worker through graph_graph_worker_index (no lock, so
// ThreadSanitizer sees any two threads given one index), and worker pools
// the host lends, which must give the very answer the library's own
// threads give.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "tests/graph/support/splitmix.h"
#include "tests/graph/support/table_test_support.h"

namespace {

using query_test::edge_spec;
using query_test::run_spec;
using query_test::test_graph;
using table_test::table_case;
using table_test::table_host;

constexpr uint32_t kNoWorker = UINT32_MAX;
constexpr uint32_t kWorkerLimit = 256;

// What the hooks saw, per worker index, written without a lock.
struct worker_slots {
    std::array<uint64_t, kWorkerLimit> calls{};
    std::array<std::thread::id, kWorkerLimit> thread{};
    std::array<uint64_t, kWorkerLimit> moved{};  // calls on another thread than the index's first
    std::atomic<uint64_t> outside{0};            // calls with no worker index in range

    void note() {
        const uint32_t w = graph_graph_worker_index();
        if (w >= kWorkerLimit) {
            outside.fetch_add(1);
            return;
        }
        if (calls[w]++ == 0) {
            thread[w] = std::this_thread::get_id();
        } else if (thread[w] != std::this_thread::get_id()) {
            ++moved[w];
        }
    }
    uint64_t total() const {
        uint64_t sum = 0;
        for (const uint64_t c : calls) sum += c;
        return sum;
    }
    uint64_t workers_used() const {
        uint64_t used = 0;
        for (const uint64_t c : calls) used += c != 0 ? 1 : 0;
        return used;
    }
    uint32_t highest_used() const {
        uint32_t highest = 0;
        for (uint32_t w = 0; w < kWorkerLimit; ++w) {
            if (calls[w] != 0) highest = w;
        }
        return highest;
    }
};

// The full runs that check a table pass no user: nothing to count there.
bool slot_edge_hook(void* user, const graph_graph_edge_t* edge, int64_t* step, const graph_graph_query_args_t* args) {
    if (user != nullptr) static_cast<worker_slots*>(user)->note();
    return query_test::rule_edge_hook(nullptr, edge, step, args);
}

bool slot_node_hook(void* user, const graph_graph_node_t* node, const graph_graph_edge_t* edge, int64_t* extra,
                    const graph_graph_query_args_t* args) {
    if (user != nullptr) static_cast<worker_slots*>(user)->note();
    return query_test::rule_node_hook(nullptr, node, edge, extra, args);
}

// Lent pools. Each checks that the threads it owns have no worker index
// outside the calls it makes for the library, and counts what it was asked.
struct pool_log {
    std::atomic<uint32_t> calls{0};
    std::atomic<uint32_t> workers{0};
    std::atomic<uint32_t> index_outside_work{0};  // times a pool thread had an index of its own
};

void run_one(pool_log& log, graph_graph_work_fn work, void* work_user, uint32_t w) {
    if (graph_graph_worker_index() != kNoWorker) log.index_outside_work.fetch_add(1);
    work(work_user, w);
    if (graph_graph_worker_index() != kNoWorker) log.index_outside_work.fetch_add(1);
}

// A thread of the host's per worker.
void thread_per_worker(void* user, uint32_t workers, graph_graph_work_fn work, void* work_user) {
    auto& log = *static_cast<pool_log*>(user);
    log.calls.fetch_add(1);
    log.workers.store(workers);
    std::vector<std::thread> threads;
    for (uint32_t w = 0; w < workers; ++w) threads.emplace_back([&, w] { run_one(log, work, work_user, w); });
    for (std::thread& thread : threads) thread.join();
}

// Two host threads, whatever the number of workers: each runs every other
// worker in turn.
void two_threads(void* user, uint32_t workers, graph_graph_work_fn work, void* work_user) {
    auto& log = *static_cast<pool_log*>(user);
    log.calls.fetch_add(1);
    log.workers.store(workers);
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            for (uint32_t w = t; w < workers; w += 2) run_one(log, work, work_user, w);
        });
    }
    for (std::thread& thread : threads) thread.join();
}

// Every worker on the calling thread, the last first.
void serial_backwards(void* user, uint32_t workers, graph_graph_work_fn work, void* work_user) {
    auto& log = *static_cast<pool_log*>(user);
    log.calls.fetch_add(1);
    log.workers.store(workers);
    for (uint32_t w = workers; w-- > 0;) {
        work(work_user, w);
        if (graph_graph_worker_index() != kNoWorker) log.index_outside_work.fetch_add(1);
    }
}

struct pool_case {
    const char* name;
    graph_graph_parallel_fn fn;
};
const pool_case kPools[] = {
    {"the library's threads", nullptr},
    {"a host thread per worker", thread_per_worker},
    {"two host threads", two_threads},
    {"the calling thread alone", serial_backwards},
};

// A 16 x 16 grid, a third of its edges directed, most nodes and edges with
// a data word for the hooks.
void build_grid(test_graph& graph) {
    constexpr uint32_t kSide = 16;
    uint64_t state = 77;
    auto next = [&state] { return static_cast<uint32_t>(graph_test::splitmix(state)); };
    for (uint32_t i = 0; i < kSide * kSide; ++i) graph.add_nodes(1, next() % 4 == 0 ? 0 : 1 + next() % 30);
    std::vector<edge_spec> edges;
    for (uint32_t y = 0; y < kSide; ++y) {
        for (uint32_t x = 0; x < kSide; ++x) {
            const uint32_t n = 1 + y * kSide + x;
            for (const uint32_t to : {x + 1 < kSide ? n + 1 : 0, y + 1 < kSide ? n + kSide : 0}) {
                if (to == 0) continue;
                edge_spec edge{n,
                               to,
                               1 + static_cast<int64_t>(next() % 20),
                               next() % 4,
                               next() % 3 == 0 ? 0 : 1 + next() % 40,
                               next() % 3 == 0};
                edges.push_back(edge);
            }
        }
    }
    graph.add_edges(edges);
}

std::vector<uint32_t> spread(uint32_t count, uint32_t first, uint32_t step) {
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < count; ++i) ids.push_back(1 + (first + i * step) % 256);
    return ids;
}

TEST(TableThreadsTest, WorkerIndexIsOutsideRangeAwayFromTables) {
    EXPECT_EQ(graph_graph_worker_index(), kNoWorker);
    uint32_t on_other_thread = 0;
    std::thread([&] { on_other_thread = graph_graph_worker_index(); }).join();
    EXPECT_EQ(on_other_thread, kNoWorker);
}

// Hooks keep counts per worker; every pool gives the answer of one worker,
// the hooks are called as often in all, and each index stays on one thread
// within a table.
TEST(TableThreadsTest, HooksKeepStatePerWorkerAndLentPoolsGiveTheSameAnswer) {
    test_graph graph;
    build_grid(graph);
    std::vector<int64_t> scale(256, 65536);
    scale[2] = 131072;

    struct hook_case {
        const char* name;
        uint32_t sources;
        uint32_t targets;
        bool edge_hook;
        bool node_hook;
        bool reverse;
    };
    const hook_case cases[] = {
        {"edge and node hooks", 40, 12, true, true, false},
        {"edge hook, reverse", 24, 30, true, false, true},
        {"node hook, more targets than sources", 6, 60, false, true, false},
    };
    for (const hook_case& hc : cases) {
        SCOPED_TRACE(hc.name);
        table_case c;
        c.run.starts = spread(hc.sources, 3, 37);
        c.targets = spread(hc.targets, 11, 53);
        c.run.scale = scale;
        c.run.reverse = hc.reverse;
        if (hc.edge_hook) c.run.edge_fn = slot_edge_hook;
        if (hc.node_hook) c.run.node_fn = slot_node_hook;

        // One worker: the answer and the number of hook calls to match.
        worker_slots alone;
        table_host host;
        host.hook_user = &alone;
        const table_test::table_answer expected = table_test::run_table(graph, c, host);
        ASSERT_EQ(expected.status, GRAPH_GRAPH_OK);
        ASSERT_EQ(expected.report.method, GRAPH_GRAPH_TABLE_FROM_SOURCES);
        ASSERT_GT(alone.total(), 0u);
        EXPECT_EQ(alone.outside.load(), 0u);
        EXPECT_EQ(alone.workers_used(), 1u);
        const auto full = table_test::full_runs(graph, c.run);
        for (size_t i = 0; i < c.run.starts.size(); ++i) {
            for (size_t j = 0; j < c.targets.size(); ++j) {
                ASSERT_EQ(expected.costs[i * c.targets.size() + j], table_test::expected_cost(full[i][c.targets[j]]))
                    << "source " << i << " target " << j;
            }
        }

        for (const pool_case& pool : kPools) {
            for (const uint32_t threads : {2u, 4u}) {
                SCOPED_TRACE(testing::Message() << pool.name << ", " << threads << " threads");
                worker_slots slots;
                pool_log log;
                table_host lent;
                lent.threads = threads;
                lent.parallel_fn = pool.fn;
                lent.parallel_user = &log;
                lent.hook_user = &slots;
                const table_test::table_answer answer = table_test::run_table(graph, c, lent);
                ASSERT_EQ(answer.status, GRAPH_GRAPH_OK);
                EXPECT_EQ(answer.costs, expected.costs);
                EXPECT_EQ(answer.hops, expected.hops);
                EXPECT_EQ(answer.report.rows_done, c.run.starts.size());
                EXPECT_EQ(answer.report.workers, threads);
                EXPECT_EQ(slots.total(), alone.total()) << "hook calls differ from one worker's";
                EXPECT_EQ(slots.outside.load(), 0u) << "a hook ran without a worker index";
                EXPECT_LT(slots.highest_used(), answer.report.workers) << "a worker index beyond the workers";
                for (uint32_t w = 0; w < kWorkerLimit; ++w) EXPECT_EQ(slots.moved[w], 0u) << "worker " << w;
                if (pool.fn != nullptr) {
                    EXPECT_EQ(log.calls.load(), 1u);
                    EXPECT_EQ(log.workers.load(), answer.report.workers);
                    EXPECT_EQ(log.index_outside_work.load(), 0u);
                }
                EXPECT_EQ(graph_graph_worker_index(), kNoWorker);
            }
        }
    }
}

TEST(TableThreadsTest, BatchesKeepStatePerWorkerAndLentPoolsGiveTheSameAnswer) {
    test_graph graph;
    build_grid(graph);
    run_spec spec;
    spec.edge_fn = slot_edge_hook;
    spec.node_fn = slot_node_hook;
    std::vector<uint32_t> pairs;
    const std::vector<uint32_t> sources = spread(30, 5, 41);
    const std::vector<uint32_t> targets = spread(30, 100, 29);
    for (size_t i = 0; i < sources.size(); ++i) pairs.insert(pairs.end(), {sources[i], targets[i]});
    pairs.insert(pairs.end(), {sources[0], sources[0]});

    worker_slots alone;
    table_host host;
    host.hook_user = &alone;
    const table_test::batch_answer expected = table_test::run_batch(graph, spec, pairs, nullptr, host);
    ASSERT_TRUE(expected.made);
    ASSERT_EQ(expected.status, GRAPH_GRAPH_OK);
    ASSERT_EQ(expected.pairs_done, pairs.size() / 2);
    ASSERT_GT(alone.total(), 0u);
    {
        auto query = query_test::make_query(graph.get());
        for (uint64_t i = 0; i < expected.pairs_done; ++i) {
            run_spec from = spec;
            from.starts = {pairs[2 * i]};
            const auto full = query_test::run_query(query.get(), graph, from);
            table_test::expect_batch_pair(graph, spec, expected, pairs[2 * i], pairs[2 * i + 1], i, full);
        }
    }

    for (const pool_case& pool : kPools) {
        for (const uint32_t threads : {2u, 3u}) {
            SCOPED_TRACE(testing::Message() << pool.name << ", " << threads << " threads");
            worker_slots slots;
            pool_log log;
            table_host lent;
            lent.threads = threads;
            lent.parallel_fn = pool.fn;
            lent.parallel_user = &log;
            lent.hook_user = &slots;
            const table_test::batch_answer answer = table_test::run_batch(graph, spec, pairs, nullptr, lent);
            ASSERT_TRUE(answer.made);
            ASSERT_EQ(answer.status, GRAPH_GRAPH_OK);
            EXPECT_EQ(answer.costs, expected.costs);
            EXPECT_EQ(answer.offsets, expected.offsets);
            EXPECT_EQ(answer.edges, expected.edges);
            EXPECT_EQ(answer.workers, threads);
            EXPECT_EQ(slots.total(), alone.total());
            EXPECT_EQ(slots.outside.load(), 0u);
            EXPECT_LT(slots.highest_used(), answer.workers);
            for (uint32_t w = 0; w < kWorkerLimit; ++w) EXPECT_EQ(slots.moved[w], 0u) << "worker " << w;
            if (pool.fn != nullptr) {
                EXPECT_EQ(log.calls.load(), 1u);
                EXPECT_EQ(log.index_outside_work.load(), 0u);
            }
        }
    }
}

// The shortcut index customized on one worker and on several, through the
// library's threads or a lent pool, then tables and batches over it on any
// worker count: every answer the same, byte for byte.
TEST(TableThreadsTest, ShortcutIndexAnswersAlikeOnEveryWorkerCount) {
    test_graph graph;
    build_grid(graph);
    struct index_deleter {
        void operator()(graph_graph_shortcuts_t* index) const { graph_graph_shortcuts_destroy(index); }
    };
    using index_ptr = std::unique_ptr<graph_graph_shortcuts_t, index_deleter>;
    const auto build = [&](uint32_t threads, graph_graph_parallel_fn pool, void* pool_user) {
        graph_graph_shortcuts_args_t args{};
        args.size = sizeof args;
        args.graph = graph.get();
        args.thread_count = threads;
        args.parallel_fn = pool;
        args.parallel_user = pool_user;
        int status = 1;
        index_ptr index(graph_graph_shortcuts_create(&args, &status));
        EXPECT_EQ(status, GRAPH_GRAPH_OK);
        return index;
    };
    table_case c;
    c.run.starts = spread(40, 3, 37);
    c.targets = spread(30, 11, 53);
    std::vector<uint32_t> pairs;
    for (size_t i = 0; i < c.targets.size(); ++i) pairs.insert(pairs.end(), {c.run.starts[i], c.targets[i]});

    const index_ptr alone = build(1, nullptr, nullptr);
    c.shortcuts = alone.get();
    const table_test::table_answer expected = table_test::run_table(graph, c, table_host{});
    ASSERT_EQ(expected.status, GRAPH_GRAPH_OK);
    ASSERT_EQ(expected.report.method, GRAPH_GRAPH_TABLE_SHORTCUTS);
    const table_test::batch_answer expected_batch =
        table_test::run_batch(graph, c.run, pairs, nullptr, table_host{}, 0, alone.get());
    ASSERT_TRUE(expected_batch.made);
    const auto full = table_test::full_runs(graph, c.run);
    for (size_t i = 0; i < c.run.starts.size(); ++i) {
        for (size_t j = 0; j < c.targets.size(); ++j) {
            ASSERT_EQ(expected.costs[i * c.targets.size() + j], table_test::expected_cost(full[i][c.targets[j]]));
        }
    }

    for (const pool_case& pool : kPools) {
        for (const uint32_t threads : {2u, 3u}) {
            SCOPED_TRACE(testing::Message() << pool.name << ", " << threads << " threads");
            pool_log log;
            const index_ptr index = build(threads, pool.fn, &log);
            table_host lent;
            lent.threads = threads;
            lent.parallel_fn = pool.fn;
            lent.parallel_user = &log;
            c.shortcuts = index.get();
            const table_test::table_answer answer = table_test::run_table(graph, c, lent);
            ASSERT_EQ(answer.status, GRAPH_GRAPH_OK);
            EXPECT_EQ(answer.report.method, GRAPH_GRAPH_TABLE_SHORTCUTS);
            EXPECT_EQ(answer.costs, expected.costs);
            EXPECT_EQ(answer.hops, expected.hops);
            const table_test::batch_answer batch =
                table_test::run_batch(graph, c.run, pairs, nullptr, lent, 0, index.get());
            ASSERT_TRUE(batch.made);
            EXPECT_EQ(batch.costs, expected_batch.costs);
            EXPECT_EQ(batch.offsets, expected_batch.offsets);
            EXPECT_EQ(batch.edges, expected_batch.edges);
        }
    }
}

// ---- a cancel that comes with the closing report ------------------------------------------------

// Two workers staged so that the last report is the one that cancels. The
// worker whose search asks the edge hook first (F) goes on; the other (O)
// waits in the hook until the first report has begun. So F finishes a row
// and makes the first report, (1, total), alone; while F waits in that
// report, O takes and finishes every other row, its own reports skipped as
// F holds the report. Once O's work call has returned, F's report says go
// on; nothing is left to take, so the closing report after the workers
// carries the total, and it says stop.
struct closing_cancel {
    std::mutex lock;
    std::condition_variable changed;
    uint32_t first_searcher = kNoWorker;
    bool gate_open = false;
    std::array<bool, 2> returned{};
    std::vector<std::pair<uint64_t, uint64_t>> calls;
    uint32_t first_reporter = kNoWorker;
    bool bad_worker = false;  // a worker index outside [0, 2)
    bool stalled = false;

    // A wait that the staging should always end; should the library break
    // it, the test fails instead of hanging.
    template <class Ready>
    void wait(std::unique_lock<std::mutex>& held, Ready ready) {
        if (!changed.wait_for(held, std::chrono::seconds(60), ready)) stalled = true;
    }

    static bool edge_hook(void* user, const graph_graph_edge_t*, int64_t*, const graph_graph_query_args_t*) {
        auto& stage = *static_cast<closing_cancel*>(user);
        const uint32_t w = graph_graph_worker_index();
        std::unique_lock<std::mutex> held(stage.lock);
        if (stage.first_searcher == kNoWorker) stage.first_searcher = w;
        if (w != stage.first_searcher) stage.wait(held, [&] { return stage.gate_open; });
        return false;  // the stored cost stands
    }

    static bool progress(void* user, uint64_t done, uint64_t total) {
        auto& stage = *static_cast<closing_cancel*>(user);
        const uint32_t w = graph_graph_worker_index();
        std::unique_lock<std::mutex> held(stage.lock);
        stage.calls.emplace_back(done, total);
        if (stage.calls.size() > 1) return false;
        if (w >= 2) {
            // Not a worker of this table: waiting for "the other" would hang.
            stage.bad_worker = true;
            return true;
        }
        stage.first_reporter = w;
        stage.gate_open = true;
        stage.changed.notify_all();
        stage.wait(held, [&] { return stage.returned[1 - w]; });
        return true;
    }

    // A host thread per worker; notes when each worker's call has returned.
    static void pool(void* user, uint32_t workers, graph_graph_work_fn work, void* work_user) {
        auto& stage = *static_cast<closing_cancel*>(user);
        std::vector<std::thread> threads;
        for (uint32_t w = 0; w < workers; ++w) {
            threads.emplace_back([&, w] {
                work(work_user, w);
                const std::lock_guard<std::mutex> held(stage.lock);
                if (w < stage.returned.size()) {
                    stage.returned[w] = true;
                } else {
                    stage.bad_worker = true;
                }
                stage.changed.notify_all();
            });
        }
        for (std::thread& thread : threads) thread.join();
    }

    // The host of a staged table or batch: two workers of this pool, the
    // progress above, the hook's user.
    table_host host() {
        table_host staged;
        staged.threads = 2;
        staged.parallel_fn = pool;
        staged.parallel_user = this;
        staged.progress_fn = progress;
        staged.progress_user = this;
        staged.hook_user = this;
        return staged;
    }

    // The staging held: exactly two reports, (1, total) from the worker that
    // searched first, then (total, total).
    void expect_staged(uint64_t total) const {
        EXPECT_FALSE(bad_worker);
        EXPECT_FALSE(stalled) << "a staged wait never ended";
        EXPECT_EQ(first_reporter, first_searcher) << "the first report came from the worker that was held back";
        const std::vector<std::pair<uint64_t, uint64_t>> want = {{1, total}, {total, total}};
        EXPECT_EQ(calls, want);
    }
};

// A path 1 - 2 - ... - 6, edge n from node n to n + 1 costing n, every edge
// with data so that every search asks the hook. Sources are among 1..4 and
// targets 5 and 6: no search ends without a step.
void build_path(test_graph& graph) {
    graph.add_nodes(6);
    std::vector<edge_spec> edges;
    for (uint32_t n = 1; n < 6; ++n) edges.push_back(edge_spec{n, n + 1, static_cast<int64_t>(n), 0, 1, false});
    graph.add_edges(edges);
}

TEST(TableThreadsTest, CancelWithTheClosingReportIsHonoured) {
    test_graph graph;
    build_path(graph);
    table_case c;
    c.run.starts = {1, 2, 3, 4};
    c.targets = {5, 6};
    c.run.edge_fn = closing_cancel::edge_hook;
    closing_cancel stage;
    constexpr int64_t kGuard = -0x5A5A5A5A;
    const table_test::table_answer answer = table_test::run_table(graph, c, stage.host(), kGuard);
    stage.expect_staged(c.run.starts.size());
    EXPECT_EQ(answer.status, GRAPH_GRAPH_ERROR_CANCELLED) << "the closing report's false was dropped";
    EXPECT_EQ(answer.report.workers, 2u);
    // Every row was taken before the cancel, so every row is complete.
    EXPECT_EQ(answer.report.rows_done, c.run.starts.size());
    EXPECT_EQ(answer.costs, (std::vector<int64_t>{10, 15, 9, 14, 7, 12, 4, 9}));
    EXPECT_EQ(answer.hops, (std::vector<uint16_t>{4, 5, 3, 4, 2, 3, 1, 2}));
}

TEST(TableThreadsTest, BatchCancelWithTheClosingReportIsHonoured) {
    test_graph graph;
    build_path(graph);
    run_spec spec;
    spec.edge_fn = closing_cancel::edge_hook;
    const std::vector<uint32_t> pairs = {1, 5, 2, 6, 3, 5, 4, 6};
    closing_cancel stage;
    const table_test::batch_answer answer = table_test::run_batch(graph, spec, pairs, nullptr, stage.host());
    ASSERT_TRUE(answer.made);
    stage.expect_staged(pairs.size() / 2);
    EXPECT_EQ(answer.status, GRAPH_GRAPH_ERROR_CANCELLED) << "the closing report's false was dropped";
    EXPECT_EQ(answer.workers, 2u);
    // Every pair was taken before the cancel, so every pair is complete.
    EXPECT_EQ(answer.pairs_done, pairs.size() / 2);
    EXPECT_EQ(answer.costs, (std::vector<int64_t>{10, 14, 7, 9}));
    EXPECT_EQ(answer.offsets, (std::vector<uint64_t>{0, 4, 8, 10, 12}));
    EXPECT_EQ(answer.edges, (std::vector<uint32_t>{1, 2, 3, 4, 2, 3, 4, 5, 3, 4, 4, 5}));
}

}  // namespace
