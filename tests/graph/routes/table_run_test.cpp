// Tables and batches at their edges: progress reports, cancelling part-way
// (what is complete must be right, what was never started untouched), and
// arguments that must be refused before anything is read or written.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "tests/graph/support/table_test_support.h"

namespace {

using query_test::edge_spec;
using query_test::test_graph;
using table_test::table_case;
using table_test::table_host;

// Filler for cost cells. The cancel test hands it to run_table, and the refusal tests put it in
// their own buffers, so any cell that still holds it afterwards was never written.
constexpr int64_t kGuard = -0x5A5A5A5A;
// Filler the hop checks expect in every hop cell that must stay unwritten, the partner of kGuard
// for the uint16_t hop array.
constexpr uint16_t kHopGuard = 0xBEEF;

// A 12 x 12 grid of undirected edges with costs 1 to 9.
void build_grid(test_graph& graph) {
    // Node n (1-based) sits at column x and row y with n = 1 + y * 12 + x. The grid therefore has
    // nodes 1 to 144, and 145 is the first id past the node slots, which the refusal tests use as
    // a bad id.
    constexpr uint32_t kSide = 12;
    graph.add_nodes(kSide * kSide);
    std::vector<edge_spec> edges;
    for (uint32_t y = 0; y < kSide; ++y) {
        for (uint32_t x = 0; x < kSide; ++x) {
            const uint32_t n = 1 + y * kSide + x;
            // The cost depends only on the node id and stays within 1 to 9. For example n = 1
            // gives 1 + 7 % 9 = 8, and n = 2 gives 1 + 14 % 9 = 6.
            const int64_t cost = 1 + (n * 7) % 9;
            // The right-hand edge is added only while x + 1 < 12, so no edge wraps from the end of
            // one row to the start of the next.
            if (x + 1 < kSide) edges.push_back(edge_spec{n, n + 1, cost});
            // Downward edges weigh one more than rightward ones (2 to 10), so the cheapest routes
            // are not all ties.
            if (y + 1 < kSide) edges.push_back(edge_spec{n, n + kSide, cost + 1});
        }
    }
    // All edges go in one call, in row-major order, so edge ids follow the order they were pushed
    // here.
    graph.add_edges(edges);
}

// Builds count node ids in 1 to 144 by stepping through the grid modulo 144. Every step used in
// these tests (17, 31, 13, 23, 29) shares no factor with 144, so up to 144 entries come out
// distinct.
std::vector<uint32_t> spread(uint32_t count, uint32_t first, uint32_t step) {
    std::vector<uint32_t> ids;
    // For example spread(60, 0, 17) gives 1, 18, 35, 52, ..., and spread(9, 5, 31) starts 6, 37,
    // 68.
    for (uint32_t i = 0; i < count; ++i) ids.push_back(1 + (first + i * step) % 144);
    return ids;
}

// Records every progress call, without a lock: the calls come one worker
// at a time. Returns false from call `cancel_at` on (0: never).
struct progress_log {
    // Each call's (done, total) pair, in the order the calls arrived.
    std::vector<std::pair<uint64_t, uint64_t>> calls;
    // 1-based number of the first call that answers false. Every later call answers false too.
    uint64_t cancel_at = 0;
    // The done count carried by call number cancel_at. Later calls do not overwrite it.
    uint64_t done_when_cancelled = 0;

    // Matches the progress callback shape: the user pointer comes back as the log, and returning
    // false asks the run to stop.
    static bool fn(void* user, uint64_t done, uint64_t total) {
        auto& log = *static_cast<progress_log*>(user);
        log.calls.emplace_back(done, total);
        // With cancel_at = 3, calls 1 and 2 return true and call 3 records its done count and
        // returns false. Calls 4 and on, from workers already busy, also get false.
        if (log.cancel_at == 0 || log.calls.size() < log.cancel_at) return true;
        if (log.calls.size() == log.cancel_at) log.done_when_cancelled = done;
        return false;
    }
};

// Counts rise (never fall), all against one total; uncancelled, they end
// at (total, total), with no more calls than items. One worker reports
// after every item: 1, 2, 3, ...
void expect_progress(const progress_log& log, uint64_t total, bool cancelled, uint32_t threads) {
    // Even a run cancelled at its first report must have made that report.
    ASSERT_FALSE(log.calls.empty());
    // With one worker the reports come in item order, so call i carries done = i + 1. Uncancelled,
    // there is exactly one report per item.
    if (threads == 1) {
        for (size_t i = 0; i < log.calls.size(); ++i) EXPECT_EQ(log.calls[i].first, i + 1) << "call " << i;
        if (!cancelled) {
            EXPECT_EQ(log.calls.size(), total);
        }
    }
    // These hold for any worker count: one total throughout, done within 1 to total, and never
    // lower than the report before it.
    for (size_t i = 0; i < log.calls.size(); ++i) {
        EXPECT_EQ(log.calls[i].second, total) << "call " << i;
        EXPECT_GE(log.calls[i].first, 1u) << "call " << i;
        EXPECT_LE(log.calls[i].first, total) << "call " << i;
        if (i > 0) {
            EXPECT_GE(log.calls[i].first, log.calls[i - 1].first) << "progress fell at call " << i;
        }
    }
    // Never more reports than items, cancelled or not.
    EXPECT_LE(log.calls.size(), total);
    if (!cancelled) {
        EXPECT_EQ(log.calls.back().first, total) << "the last report is not the whole";
    }
}

// Lets unique_ptr release an index through the library's destroy call.
struct landmarks_deleter {
    void operator()(graph_graph_landmarks_t* index) const { graph_graph_landmarks_destroy(index); }
};
using landmarks_ptr = std::unique_ptr<graph_graph_landmarks_t, landmarks_deleter>;

// Builds four landmarks over the grid on one thread. type_cost_scale is left null by the
// zero-initialised args. EXPECT rather than ASSERT is used because gtest's ASSERT macros need a
// void function.
landmarks_ptr build_index(const test_graph& graph) {
    graph_graph_landmarks_args_t args{};
    args.size = sizeof args;
    args.landmark_count = 4;
    args.graph = graph.get();
    args.thread_count = 1;
    int status = 1;
    landmarks_ptr index(graph_graph_landmarks_create(&args, &status));
    EXPECT_EQ(status, GRAPH_GRAPH_OK);
    return index;
}

// One table shape per way of searching it; `items` is what the work is
// counted in: rows, or columns when searched from the targets.
struct shape_case {
    const char* name;
    uint32_t sources;
    uint32_t targets;
    bool landmarks;
    // The method the table must report for this shape.
    uint32_t method;
};
// By the rule in the random test's expected_method: 60 sources against 40 targets is not more than
// twice the targets, so the table searches from the sources. 60 against 9 is, so it searches from
// the targets. 4 sources, 2 targets and an index give landmarks.
const shape_case kShapes[] = {
    {"from the sources", 60, 40, false, GRAPH_GRAPH_TABLE_FROM_SOURCES},
    {"from the targets", 60, 9, false, GRAPH_GRAPH_TABLE_FROM_TARGETS},
    {"by landmarks", 4, 2, true, GRAPH_GRAPH_TABLE_LANDMARKS},
};

// No hooks, scale or limit are set: only the sources, targets, start costs and, for the landmark
// shape, the index.
table_case make_case(const shape_case& shape, const graph_graph_landmarks_t* index) {
    table_case c;
    c.run.starts = spread(shape.sources, 0, 17);
    c.targets = spread(shape.targets, 5, 31);
    // Start costs cycle -4, -1, 2, 5, 8, so rows begin below, at and above zero.
    for (uint32_t i = 0; i < shape.sources; ++i) c.run.start_costs.push_back(static_cast<int64_t>(i % 5) * 3 - 4);
    // Only the landmark shape gets the index; the others leave it null.
    if (shape.landmarks) c.landmarks = index;
    return c;
}

// The count the progress total must equal: 9 columns for the from-targets shape, and 60 or 4 rows
// for the others.
uint64_t work_items(const shape_case& shape) {
    return shape.method == GRAPH_GRAPH_TABLE_FROM_TARGETS ? shape.targets : shape.sources;
}

// Each test gets a fresh grid and an index built over it. index is declared after graph, so it is
// destroyed first.
class TableRunTest : public testing::Test {
  protected:
    TableRunTest() {
        build_grid(graph);
        index = build_index(graph);
    }
    test_graph graph;
    landmarks_ptr index;
};

// Each shape is run once with a default host as the reference, then again under progress logging.
// Logging must not change the answer.
TEST_F(TableRunTest, ProgressRisesToTheWhole) {
    for (const shape_case& shape : kShapes) {
        const table_case c = make_case(shape, index.get());
        const table_test::table_answer expected = table_test::run_table(graph, c, table_host{});
        // Confirms the shape takes the method it is named for, so work_items counts progress in
        // the right unit.
        ASSERT_EQ(expected.report.method, shape.method);
        // Several rounds on four workers, where reports from different
        // workers can cross.
        for (uint32_t round = 0; round < 12; ++round) {
            // Threads cycle 1, 2, 3, 4, giving each worker count three rounds.
            const uint32_t threads = 1 + round % 4;
            SCOPED_TRACE(testing::Message() << shape.name << ", " << threads << " threads, round " << round);
            progress_log log;
            table_host host;
            host.threads = threads;
            host.progress_fn = progress_log::fn;
            host.progress_user = &log;
            const table_test::table_answer answer = table_test::run_table(graph, c, host);
            ASSERT_EQ(answer.status, GRAPH_GRAPH_OK);
            EXPECT_EQ(answer.costs, expected.costs);
            // A finished table reports every row done, even when it was searched by columns.
            EXPECT_EQ(answer.report.rows_done, shape.sources);
            expect_progress(log, work_items(shape), false, threads);
        }
    }
}

TEST_F(TableRunTest, CancelledTablesKeepTheirCompleteRowsAndLeaveTheRest) {
    for (const shape_case& shape : kShapes) {
        const table_case c = make_case(shape, index.get());
        const table_test::table_answer expected = table_test::run_table(graph, c, table_host{});
        // Cancel points beyond the item count are skipped, so the landmark shape, with 4 items,
        // drops 7.
        for (const uint64_t cancel_at : {1u, 3u, 7u}) {
            if (cancel_at > work_items(shape)) continue;
            for (uint32_t threads = 1; threads <= 4; ++threads) {
                SCOPED_TRACE(testing::Message()
                             << shape.name << ", cancelled at report " << cancel_at << ", " << threads << " threads");
                progress_log log;
                log.cancel_at = cancel_at;
                table_host host;
                host.threads = threads;
                host.progress_fn = progress_log::fn;
                host.progress_user = &log;
                // kGuard is passed as the fourth argument. The checks below expect it in every
                // cost cell of a row never started.
                const table_test::table_answer answer = table_test::run_table(graph, c, host, kGuard);
                // Answering false to a progress call must end the run as cancelled, not as OK.
                ASSERT_EQ(answer.status, GRAPH_GRAPH_ERROR_CANCELLED);
                // The cancelling report must have been reached. Workers already mid-item may
                // report after it.
                ASSERT_GE(log.calls.size(), cancel_at);
                expect_progress(log, work_items(shape), true, threads);
                const uint64_t rows_done = answer.report.rows_done;
                if (shape.method == GRAPH_GRAPH_TABLE_FROM_TARGETS) {
                    // Columns are filled, so no row is whole.
                    EXPECT_EQ(rows_done, 0u);
                    continue;
                }
                // The rows held when the cancel came are finished too.
                EXPECT_GE(rows_done, log.done_when_cancelled);
                EXPECT_LE(rows_done, shape.sources);
                if (threads == 1) {
                    // One worker reports once per row, so cancelling at report 3 leaves exactly
                    // rows 0 to 2 done.
                    EXPECT_EQ(rows_done, cancel_at);
                }
                const size_t width = c.targets.size();
                // Cells are row-major: with 40 targets, cell 125 is row 125 / 40 = 3. Rows below
                // rows_done must match the reference, and all later rows must still hold the
                // guards.
                for (size_t cell = 0; cell < answer.costs.size(); ++cell) {
                    if (cell / width < rows_done) {
                        ASSERT_EQ(answer.costs[cell], expected.costs[cell]) << "complete row " << cell / width;
                        ASSERT_EQ(answer.hops[cell], expected.hops[cell]) << "complete row " << cell / width;
                    } else {
                        ASSERT_EQ(answer.costs[cell], kGuard) << "row " << cell / width << " was never started";
                        ASSERT_EQ(answer.hops[cell], kHopGuard) << "row " << cell / width << " was never started";
                    }
                }
            }
        }
    }
}

TEST_F(TableRunTest, BatchProgressAndCancelling) {
    query_test::run_spec spec;
    std::vector<uint32_t> pairs;
    // Forty pairs, source i with target i. The first is (3, 71): 1 + 2 % 144 and 1 + 70 % 144.
    const std::vector<uint32_t> sources = spread(40, 2, 13);
    const std::vector<uint32_t> targets = spread(40, 70, 23);
    for (size_t i = 0; i < sources.size(); ++i) pairs.insert(pairs.end(), {sources[i], targets[i]});
    // The same batch is run once without an index and once with one.
    for (const graph_graph_landmarks_t* landmarks : {static_cast<const graph_graph_landmarks_t*>(nullptr),
                                                     static_cast<const graph_graph_landmarks_t*>(index.get())}) {
        // The uncancelled batch on the default host is the reference for every cancelled run.
        const table_test::batch_answer whole = table_test::run_batch(graph, spec, pairs, landmarks, table_host{});
        ASSERT_EQ(whole.status, GRAPH_GRAPH_OK);
        ASSERT_EQ(whole.pairs_done, sources.size());
        // A cancel point of 0 never cancels, so that case checks progress on a full batch.
        for (const uint64_t cancel_at : {0u, 1u, 4u}) {
            for (uint32_t threads = 1; threads <= 4; ++threads) {
                SCOPED_TRACE(testing::Message()
                             << (landmarks != nullptr ? "with" : "without") << " an index, "
                             << "cancelled at report " << cancel_at << ", " << threads << " threads");
                progress_log log;
                log.cancel_at = cancel_at;
                table_host host;
                host.threads = threads;
                host.progress_fn = progress_log::fn;
                host.progress_user = &log;
                const table_test::batch_answer answer = table_test::run_batch(graph, spec, pairs, landmarks, host);
                ASSERT_TRUE(answer.made);
                expect_progress(log, sources.size(), cancel_at != 0, threads);
                if (cancel_at == 0) {
                    EXPECT_EQ(answer.status, GRAPH_GRAPH_OK);
                    EXPECT_EQ(answer.pairs_done, sources.size());
                } else {
                    EXPECT_EQ(answer.status, GRAPH_GRAPH_ERROR_CANCELLED);
                    // Pairs already reported when the cancel came must be among those done.
                    EXPECT_GE(answer.pairs_done, log.done_when_cancelled);
                    if (threads == 1) {
                        // One worker finishes one pair per report, so cancelling at report k
                        // leaves exactly k pairs.
                        EXPECT_EQ(answer.pairs_done, cancel_at);
                    }
                }
                // The pairs done are those of the whole batch, paths and all.
                ASSERT_LE(answer.pairs_done, whole.pairs_done);
                // The pairs done are the first pairs_done of the list. Their costs and path ends
                // must match the whole batch.
                for (uint64_t i = 0; i < answer.pairs_done; ++i) {
                    ASSERT_EQ(answer.costs[i], whole.costs[i]) << "pair " << i;
                    ASSERT_EQ(answer.offsets[i + 1], whole.offsets[i + 1]) << "pair " << i;
                }
                // The edges of a cancelled batch are exactly the whole batch's edges up to the end
                // offset of its last done pair.
                const std::vector<uint32_t> done_edges(
                    whole.edges.begin(),
                    whole.edges.begin() + static_cast<std::ptrdiff_t>(whole.offsets[answer.pairs_done]));
                EXPECT_EQ(answer.edges, done_edges);
            }
        }
    }
}

// ---- arguments refused ------------------------------------------------------

bool counting_progress(void* user, uint64_t, uint64_t) {
    // Counts calls and never cancels, so a nonzero count shows a refused run got as far as
    // reporting.
    ++*static_cast<uint64_t*>(user);
    return true;
}

// Counts calls and lets every edge through, so a nonzero count shows a refused run began a search.
bool counting_edge_hook(void* user, const graph_graph_edge_t*, int64_t*, const graph_graph_query_args_t*) {
    ++*static_cast<uint64_t*>(user);
    return true;
}

TEST_F(TableRunTest, RefusedTablesWriteNothing) {
    // 2^32, the smallest count that no uint32_t can hold.
    constexpr uint64_t kHuge32 = uint64_t{1} << 32;
    struct refusal {
        const char* name;
        int status;
        void (*spoil)(graph_graph_table_args_t& args, graph_graph_query_args_t& run);
    };
    // Each entry spoils one field of an otherwise valid call and names the status it must get.
    const refusal refusals[] = {
        {"null graph", GRAPH_GRAPH_ERROR_ARGUMENT, [](auto& args, auto&) { args.graph = nullptr; }},
        {"null run", GRAPH_GRAPH_ERROR_ARGUMENT, [](auto& args, auto&) { args.run = nullptr; }},
        {"size below the first published one", GRAPH_GRAPH_ERROR_ARGUMENT,
         [](auto& args, auto&) { args.size = GRAPH_GRAPH_TABLE_ARGS_FIRST_SIZE - 1; }},
        {"size 0", GRAPH_GRAPH_ERROR_ARGUMENT, [](auto& args, auto&) { args.size = 0; }},
        // Tables take no other flag, not even one a route run knows.
        {"flag STEPS_MAY_FALL", GRAPH_GRAPH_ERROR_UNSUPPORTED,
         [](auto& args, auto&) { args.flags = GRAPH_GRAPH_ROUTE_STEPS_MAY_FALL; }},
        {"flag bit 31 beside the promise", GRAPH_GRAPH_ERROR_UNSUPPORTED,
         [](auto& args, auto&) { args.flags = 0x80000000u | GRAPH_GRAPH_ROUTE_HOOKS_NEVER_LOWER; }},
        {"reserved not 0", GRAPH_GRAPH_ERROR_UNSUPPORTED, [](auto& args, auto&) { args.reserved = 1; }},
        {"null costs", GRAPH_GRAPH_ERROR_ARGUMENT, [](auto& args, auto&) { args.costs = nullptr; }},
        {"null targets with a count", GRAPH_GRAPH_ERROR_ARGUMENT,
         [](auto& args, auto&) { args.target_nodes = nullptr; }},
        {"null sources with a count", GRAPH_GRAPH_ERROR_ARGUMENT, [](auto&, auto& run) { run.start_nodes = nullptr; }},
        // Counts whose product leaves 64 bits, with arrays far shorter: they
        // must be refused before any entry past the arrays is read.
        {"2^32 x 2^32 entries", GRAPH_GRAPH_ERROR_ARGUMENT,
         [](auto& args, auto& run) {
             // 2^32 * 2^32 = 2^64 wraps to 0 in 64 bits, so a size check on the wrapped product
             // would see an empty table.
             run.start_count = kHuge32;
             args.target_count = kHuge32;
         }},
        {"2^40 x 2^30 entries", GRAPH_GRAPH_ERROR_ARGUMENT,
         [](auto& args, auto& run) {
             // 2^40 * 2^30 = 2^70 also wraps to 0, while each count alone fits comfortably.
             run.start_count = uint64_t{1} << 40;
             args.target_count = uint64_t{1} << 30;
         }},
        {"2^63 x 3 entries", GRAPH_GRAPH_ERROR_ARGUMENT, [](auto&, auto& run) { run.start_count = uint64_t{1} << 63; }},
        {"target 0", GRAPH_GRAPH_ERROR_NODE,
         [](auto& args, auto&) { const_cast<uint32_t*>(args.target_nodes)[2] = 0; }},
        {"target at the node-slot count", GRAPH_GRAPH_ERROR_NODE,
         [](auto& args, auto&) { const_cast<uint32_t*>(args.target_nodes)[1] = 145; }},
        {"target UINT32_MAX", GRAPH_GRAPH_ERROR_NODE,
         [](auto& args, auto&) { const_cast<uint32_t*>(args.target_nodes)[0] = UINT32_MAX; }},
        {"source 0", GRAPH_GRAPH_ERROR_NODE, [](auto&, auto& run) { const_cast<uint32_t*>(run.start_nodes)[1] = 0; }},
        {"source at the node-slot count", GRAPH_GRAPH_ERROR_NODE,
         [](auto&, auto& run) { const_cast<uint32_t*>(run.start_nodes)[2] = 145; }},
    };
    // Buffers are rebuilt for every case, because some spoilers write into the source and target
    // arrays through const_cast.
    for (const refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        // Three valid sources and three valid targets make a 3 x 3 table of nine cells.
        std::vector<uint32_t> sources = {1, 50, 144};
        std::vector<uint32_t> targets = {7, 8, 9};
        std::vector<int64_t> costs(9, kGuard);
        std::vector<uint16_t> hops(9, kHopGuard);
        uint64_t hook_calls = 0;
        uint64_t progress_calls = 0;
        graph_graph_query_args_t run{};
        run.start_nodes = sources.data();
        run.start_count = sources.size();
        // A counting edge hook shows whether any search ran before the refusal.
        run.edge_fn = counting_edge_hook;
        run.edge_user = &hook_calls;
        graph_graph_table_args_t args{};
        args.size = sizeof args;
        args.thread_count = 2;
        args.graph = graph.get();
        args.run = &run;
        args.target_nodes = targets.data();
        args.target_count = targets.size();
        args.costs = costs.data();
        args.hops = hops.data();
        args.progress_fn = counting_progress;
        args.progress_user = &progress_calls;
        // Spoiling comes after the valid set-up, so each call differs from a good one in just one
        // place.
        r.spoil(args, run);
        graph_graph_table_report_t report;
        // The report is filled with 0xAB apart from its size, so a single written byte shows in
        // the memcmp below.
        std::memset(&report, 0xAB, sizeof report);
        report.size = sizeof report;
        graph_graph_table_report_t untouched = report;
        EXPECT_EQ(graph_graph_table_run(&args, &report), r.status);
        EXPECT_EQ(costs, std::vector<int64_t>(9, kGuard));
        EXPECT_EQ(hops, std::vector<uint16_t>(9, kHopGuard));
        EXPECT_EQ(std::memcmp(&report, &untouched, sizeof report), 0) << "the report was written";
        EXPECT_EQ(hook_calls, 0u);
        EXPECT_EQ(progress_calls, 0u);
    }
    // A call with neither args nor report must be refused, not dereferenced.
    EXPECT_EQ(graph_graph_table_run(nullptr, nullptr), GRAPH_GRAPH_ERROR_ARGUMENT);
}

// An empty table needs no costs buffer and is done at once: every row of
// it is complete; with an index too, though it has no pair to plan for.
TEST_F(TableRunTest, EmptyTablesNeedNoBuffer) {
    struct empty_case {
        const char* name;
        std::vector<uint32_t> sources;
        std::vector<uint32_t> targets;
    };
    // One case per empty side, and one with both sides empty.
    const empty_case cases[] = {
        {"no targets", {1, 2, 3}, {}},
        {"no sources", {}, {4, 5}},
        {"neither", {}, {}},
    };
    for (const graph_graph_landmarks_t* landmarks : {static_cast<const graph_graph_landmarks_t*>(nullptr),
                                                     static_cast<const graph_graph_landmarks_t*>(index.get())}) {
        for (const empty_case& e : cases) {
            SCOPED_TRACE(e.name);
            SCOPED_TRACE(landmarks != nullptr ? "with an index" : "without an index");
            graph_graph_query_args_t run{};
            // Empty lists are passed as null with count 0, which must be accepted.
            run.start_nodes = e.sources.empty() ? nullptr : e.sources.data();
            run.start_count = e.sources.size();
            uint64_t progress_calls = 0;
            graph_graph_table_args_t args{};
            args.size = sizeof args;
            args.graph = graph.get();
            args.run = &run;
            args.target_nodes = e.targets.empty() ? nullptr : e.targets.data();
            args.target_count = e.targets.size();
            args.landmarks = landmarks;
            args.progress_fn = counting_progress;
            args.progress_user = &progress_calls;
            // args.costs stays null from zero-initialisation: a table with no cells needs no
            // buffer.
            graph_graph_table_report_t report{};
            report.size = sizeof report;
            EXPECT_EQ(graph_graph_table_run(&args, &report), GRAPH_GRAPH_OK);
            // rows_done counts sources even when there are no targets, for example 3 for "no
            // targets".
            EXPECT_EQ(report.rows_done, e.sources.size());
            // Nothing to do means no progress report at all.
            EXPECT_EQ(progress_calls, 0u);
        }
    }
}

// A report or result shorter than the library's is filled only that far.
TEST_F(TableRunTest, ShortReportsAreFilledOnlyAsFarAsTheirSize) {
    // The from-sources shape without an index, so the method below is known.
    const table_case c = make_case(kShapes[0], nullptr);
    graph_graph_query_args_t run = query_test::args_for(c.run);
    // 60 x 40 = 2400 cost cells.
    std::vector<int64_t> costs(c.run.starts.size() * c.targets.size());
    graph_graph_table_args_t args = table_test::table_args_for(graph, c, run, table_host{});
    args.costs = costs.data();
    graph_graph_table_report_t report;
    std::memset(&report, 0xAB, sizeof report);
    // A size of 8 allows the library only the first 8 bytes. method must lie within them, since it
    // is checked while every later byte must keep its 0xAB.
    report.size = 8;
    ASSERT_EQ(graph_graph_table_run(&args, &report), GRAPH_GRAPH_OK);
    EXPECT_EQ(report.size, 8u);
    EXPECT_EQ(report.method, GRAPH_GRAPH_TABLE_FROM_SOURCES);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&report);
    for (size_t i = 8; i < sizeof report; ++i) EXPECT_EQ(bytes[i], 0xAB) << "report byte " << i;

    // Two pairs: (1, 144) across the grid, and (3, 3) from a node to itself.
    const std::vector<uint32_t> pairs = {1, 144, 3, 3};
    graph_graph_batch_args_t batch_args{};
    batch_args.size = sizeof batch_args;
    batch_args.thread_count = 1;
    batch_args.graph = graph.get();
    batch_args.run = &run;
    batch_args.pairs = pairs.data();
    batch_args.pair_count = 2;
    int status = 1;
    // batch_ptr owns the batch and releases it when the test ends.
    const table_test::batch_ptr batch(graph_graph_batch_run(&batch_args, &status));
    ASSERT_NE(batch, nullptr);
    graph_graph_batch_result_t result;
    std::memset(&result, 0xAB, sizeof result);
    result.size = 8;
    graph_graph_batch_get_result(batch.get(), &result);
    EXPECT_EQ(result.size, 8u);
    // workers is checked inside the same 8 bytes, so it must lie within them.
    EXPECT_EQ(result.workers, 1u);
    bytes = reinterpret_cast<const unsigned char*>(&result);
    for (size_t i = 8; i < sizeof result; ++i) EXPECT_EQ(bytes[i], 0xAB) << "result byte " << i;
}

// A newer caller's report or result is longer: filled to its size, with
// zeros past the fields this library knows.
TEST_F(TableRunTest, LongerAnswersGetZerosPastWhatTheLibraryKnows) {
    const table_case c = make_case(kShapes[0], nullptr);
    graph_graph_query_args_t run = query_test::args_for(c.run);
    std::vector<int64_t> costs(c.run.starts.size() * c.targets.size());
    graph_graph_table_args_t args = table_test::table_args_for(graph, c, run, table_host{});
    args.costs = costs.data();
    // One buffer serves both records in turn, filled with 0xAB so bytes past the caller's size can
    // be told apart.
    uint8_t bytes[sizeof(graph_graph_batch_result_t) + 16];
    std::memset(bytes, 0xAB, sizeof bytes);
    // The caller claims 8 bytes more than the library's own report.
    const uint32_t report_size = sizeof(graph_graph_table_report_t) + 8;
    // The size sits in the first 4 bytes, where the struct's size field lies.
    std::memcpy(bytes, &report_size, sizeof report_size);
    ASSERT_EQ(graph_graph_table_run(&args, reinterpret_cast<graph_graph_table_report_t*>(bytes)), GRAPH_GRAPH_OK);
    graph_graph_table_report_t report{};
    std::memcpy(&report, bytes, sizeof report);
    EXPECT_EQ(report.method, GRAPH_GRAPH_TABLE_FROM_SOURCES);
    EXPECT_EQ(report.rows_done, c.run.starts.size());
    // Bytes between the library's record and the caller's size must come back zero.
    for (size_t b = sizeof report; b < report_size; ++b) EXPECT_EQ(bytes[b], 0) << "report byte " << b;
    // Bytes past the caller's size must keep their fill.
    for (size_t b = report_size; b < sizeof bytes; ++b) EXPECT_EQ(bytes[b], 0xAB) << "report byte " << b;

    const std::vector<uint32_t> pairs = {1, 144, 3, 3};
    graph_graph_batch_args_t batch_args{};
    batch_args.size = sizeof batch_args;
    batch_args.thread_count = 1;
    batch_args.graph = graph.get();
    batch_args.run = &run;
    batch_args.pairs = pairs.data();
    batch_args.pair_count = 2;
    int status = 1;
    const table_test::batch_ptr batch(graph_graph_batch_run(&batch_args, &status));
    ASSERT_NE(batch, nullptr);
    std::memset(bytes, 0xAB, sizeof bytes);
    const uint32_t result_size = sizeof(graph_graph_batch_result_t) + 8;
    std::memcpy(bytes, &result_size, sizeof result_size);
    graph_graph_batch_get_result(batch.get(), reinterpret_cast<graph_graph_batch_result_t*>(bytes));
    graph_graph_batch_result_t result{};
    std::memcpy(&result, bytes, sizeof result);
    EXPECT_EQ(result.pairs_done, 2u);
    // The second pair runs from node 3 to itself, so its cost is 0.
    EXPECT_EQ(result.costs[1], 0);
    for (size_t b = sizeof result; b < result_size; ++b) EXPECT_EQ(bytes[b], 0) << "result byte " << b;
    for (size_t b = result_size; b < sizeof bytes; ++b) EXPECT_EQ(bytes[b], 0xAB) << "result byte " << b;
}

TEST_F(TableRunTest, RefusedBatchesAreNotMade) {
    struct refusal {
        const char* name;
        int status;
        void (*spoil)(graph_graph_batch_args_t& args, std::vector<uint32_t>& pairs);
    };
    const refusal refusals[] = {
        {"null graph", GRAPH_GRAPH_ERROR_ARGUMENT, [](auto& args, auto&) { args.graph = nullptr; }},
        {"null run", GRAPH_GRAPH_ERROR_ARGUMENT, [](auto& args, auto&) { args.run = nullptr; }},
        {"size below the first published one", GRAPH_GRAPH_ERROR_ARGUMENT,
         [](auto& args, auto&) { args.size = GRAPH_GRAPH_BATCH_ARGS_FIRST_SIZE - 1; }},
        {"null pairs with a count", GRAPH_GRAPH_ERROR_ARGUMENT, [](auto& args, auto&) { args.pairs = nullptr; }},
        {"flag STEPS_MAY_FALL", GRAPH_GRAPH_ERROR_UNSUPPORTED,
         [](auto& args, auto&) { args.flags = GRAPH_GRAPH_ROUTE_STEPS_MAY_FALL; }},
        {"flag bit 31 beside the promise", GRAPH_GRAPH_ERROR_UNSUPPORTED,
         [](auto& args, auto&) { args.flags = 0x80000000u | GRAPH_GRAPH_ROUTE_HOOKS_NEVER_LOWER; }},
        {"reserved not 0", GRAPH_GRAPH_ERROR_UNSUPPORTED, [](auto& args, auto&) { args.reserved = 1; }},
        // A count past the limit, with an array of three pairs: refused
        // before any pair past the array is read.
        {"2^32 - 1 pairs", GRAPH_GRAPH_ERROR_TOO_LARGE, [](auto& args, auto&) { args.pair_count = UINT32_MAX; }},
        {"source 0", GRAPH_GRAPH_ERROR_NODE, [](auto&, auto& pairs) { pairs[4] = 0; }},
        {"target 0", GRAPH_GRAPH_ERROR_NODE, [](auto&, auto& pairs) { pairs[5] = 0; }},
        {"source at the node-slot count", GRAPH_GRAPH_ERROR_NODE, [](auto&, auto& pairs) { pairs[0] = 145; }},
        {"target UINT32_MAX", GRAPH_GRAPH_ERROR_NODE, [](auto&, auto& pairs) { pairs[3] = UINT32_MAX; }},
    };
    for (const refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        // Three pairs: (1, 144), (20, 30), (40, 50). The spoilers index into this, so pairs[4] is
        // the third source and pairs[3] the second target.
        std::vector<uint32_t> pairs = {1, 144, 20, 30, 40, 50};
        uint64_t hook_calls = 0;
        uint64_t progress_calls = 0;
        graph_graph_query_args_t run{};
        run.edge_fn = counting_edge_hook;
        run.edge_user = &hook_calls;
        graph_graph_batch_args_t args{};
        args.size = sizeof args;
        args.graph = graph.get();
        args.run = &run;
        args.pairs = pairs.data();
        // The count matches the array, so only the spoiled field makes a call bad.
        args.pair_count = 3;
        args.progress_fn = counting_progress;
        args.progress_user = &progress_calls;
        r.spoil(args, pairs);
        int status = 1;
        graph_graph_batch_t* batch = graph_graph_batch_run(&args, &status);
        EXPECT_EQ(batch, nullptr);
        // The refused call returned null, and destroy is handed that null here and again at the
        // end. It must accept null.
        graph_graph_batch_destroy(batch);
        EXPECT_EQ(status, r.status);
        // Without a status cell the same args must still be refused.
        EXPECT_EQ(graph_graph_batch_run(&args, nullptr), nullptr) << "without a status cell";
        EXPECT_EQ(hook_calls, 0u);
        EXPECT_EQ(progress_calls, 0u);
    }
    int status = 1;
    EXPECT_EQ(graph_graph_batch_run(nullptr, &status), nullptr);
    EXPECT_EQ(status, GRAPH_GRAPH_ERROR_ARGUMENT);
    // Destroying null must do nothing.
    graph_graph_batch_destroy(nullptr);
}

// Records of every size from the first published one: a field the caller's
// size does not reach reads as 0 whatever its bytes hold (so no promise
// below 104 bytes for tables, 88 for batches, and the table searches from
// the sources); a longer record is read only while its tail is zero.
TEST_F(TableRunTest, RecordsOfEverySizeFromTheFirstPublishedOne) {
    // Edge ids are 1-based, as the mirror update graph.edges[e - 1] shows.
    const std::vector<uint32_t> ids = {1, 2, 3, 13, 14, 25};
    const std::vector<uint32_t> values(ids.size(), 3);  // the step doubles
    // The library's copy and the test graph's mirror get the same data, so full runs agree with
    // the tables.
    graph_graph_update_edge_data(graph.get(), ids.data(), values.data(), ids.size());
    for (const uint32_t e : ids) graph.edges[e - 1].data = 3;
    table_case c;
    // Sources 1, 18, 35, 52, with an edge hook only and no start costs.
    c.run.starts = spread(4, 0, 17);
    c.run.edge_fn = query_test::rule_edge_hook;
    c.targets = {140, 77};
    // The reference costs come from full runs, row-major, one row per source.
    const auto full = table_test::full_runs(graph, c.run);
    std::vector<int64_t> want;
    for (size_t i = 0; i < c.run.starts.size(); ++i) {
        for (const uint32_t t : c.targets) want.push_back(table_test::expected_cost(full[i][t]));
    }
    std::vector<uint32_t> pairs;
    // Each source is paired with the first target, so the batch must match the table's first
    // column.
    for (const uint32_t s : c.run.starts) pairs.insert(pairs.end(), {s, c.targets[0]});

    const struct {
        uint32_t size;
        // Set on the last row only, which must then be refused.
        bool tail_set;  // a non-zero byte past the library's record
        int status;
        // Rows from 100 bytes up expect landmarks, so the promise must be read at 100. At 96 it is
        // not, and the edge hook keeps the table searching from the sources.
        uint32_t method;  // with the promise, when the size reaches it
    } sizes[] = {
        {96, false, GRAPH_GRAPH_OK, GRAPH_GRAPH_TABLE_FROM_SOURCES},
        {100, false, GRAPH_GRAPH_OK, GRAPH_GRAPH_TABLE_LANDMARKS},
        {104, false, GRAPH_GRAPH_OK, GRAPH_GRAPH_TABLE_LANDMARKS},
        {112, false, GRAPH_GRAPH_OK, GRAPH_GRAPH_TABLE_LANDMARKS},
        {120, false, GRAPH_GRAPH_OK, GRAPH_GRAPH_TABLE_LANDMARKS},
        {120, true, GRAPH_GRAPH_ERROR_UNSUPPORTED, 0},
    };
    for (const auto& sized : sizes) {
        SCOPED_TRACE(testing::Message() << "table record of " << sized.size << " bytes"
                                        << (sized.tail_set ? ", tail set" : ""));
        graph_graph_query_args_t run = query_test::args_for(c.run);
        std::vector<int64_t> costs(want.size(), kGuard);
        // The 8-byte tail makes bytes past the library's record owned memory. Zero-initialisation
        // keeps them zero unless the case sets one.
        struct {
            graph_graph_table_args_t args;
            uint8_t tail[8];
        } record{};
        record.args = table_test::table_args_for(graph, c, run, table_host{});
        record.args.landmarks = index.get();
        record.args.costs = costs.data();
        record.args.size = sized.size;
        record.args.flags = GRAPH_GRAPH_ROUTE_HOOKS_NEVER_LOWER;
        // Beyond the size given these bytes must not be read.
        if (sized.size < offsetof(graph_graph_table_args_t, flags) + 4) record.args.flags = 0xFFFFFFFF;
        // A nonzero reserved word is refused when read, so this tests the same rule for reserved.
        if (sized.size < offsetof(graph_graph_table_args_t, reserved) + 4) record.args.reserved = 0xFFFFFFFF;
        // An index pointer that would crash if it were followed.
        if (sized.size < sizeof(graph_graph_table_args_t)) {
            // Set only when the size stops short of the whole record, so the field must then read
            // as null.
            record.args.shortcuts = reinterpret_cast<const graph_graph_shortcuts_t*>(uintptr_t{8});
        }
        // The last tail byte. At 120 bytes it must lead to the unsupported refusal.
        if (sized.tail_set) record.tail[7] = 1;
        graph_graph_table_report_t report{};
        report.size = sizeof report;
        ASSERT_EQ(graph_graph_table_run(&record.args, &report), sized.status);
        if (sized.status != GRAPH_GRAPH_OK) {
            // A refused table must leave every cost cell at its guard.
            EXPECT_EQ(costs, std::vector<int64_t>(want.size(), kGuard)) << "a refused table wrote a cost";
            continue;
        }
        EXPECT_EQ(report.method, sized.method);
        EXPECT_EQ(costs, want);
    }
    // Batch records from 80 to 104 bytes, plus one with the tail set, each checked the same way.
    for (const auto& sized : {std::pair{80u, false}, std::pair{84u, false}, std::pair{88u, false},
                              std::pair{96u, false}, std::pair{104u, false}, std::pair{104u, true}}) {
        SCOPED_TRACE(testing::Message() << "batch record of " << sized.first << " bytes"
                                        << (sized.second ? ", tail set" : ""));
        graph_graph_query_args_t run = query_test::args_for(c.run);
        struct {
            graph_graph_batch_args_t args;
            uint8_t tail[8];
        } record{};
        record.args.size = sized.first;
        record.args.thread_count = 2;
        record.args.graph = graph.get();
        record.args.run = &run;
        record.args.pairs = pairs.data();
        // Four pairs, one per source.
        record.args.pair_count = pairs.size() / 2;
        record.args.landmarks = index.get();
        record.args.flags = GRAPH_GRAPH_ROUTE_HOOKS_NEVER_LOWER;
        if (sized.first < offsetof(graph_graph_batch_args_t, flags) + 4) record.args.flags = 0xFFFFFFFF;
        if (sized.first < offsetof(graph_graph_batch_args_t, reserved) + 4) record.args.reserved = 0xFFFFFFFF;
        if (sized.first < sizeof(graph_graph_batch_args_t)) {
            record.args.shortcuts = reinterpret_cast<const graph_graph_shortcuts_t*>(uintptr_t{8});
        }
        // The first byte past the library's record.
        if (sized.second) record.tail[0] = 1;
        int status = 1;
        const table_test::batch_ptr batch(graph_graph_batch_run(&record.args, &status));
        if (sized.second) {
            EXPECT_EQ(status, GRAPH_GRAPH_ERROR_UNSUPPORTED);
            EXPECT_EQ(batch, nullptr);
            continue;
        }
        ASSERT_EQ(status, GRAPH_GRAPH_OK);
        ASSERT_NE(batch, nullptr);
        graph_graph_batch_result_t result{};
        result.size = sizeof result;
        graph_graph_batch_get_result(batch.get(), &result);
        ASSERT_EQ(result.pairs_done, pairs.size() / 2);
        for (size_t i = 0; i < pairs.size() / 2; ++i) {
            // The table's sources start at cost 0 too: the first column.
            EXPECT_EQ(result.costs[i], want[i * c.targets.size()]) << "pair " << i;
        }
    }
}

// Halves the step of each edge whose data word is odd, with integer division (7 becomes 3). It
// lowers steps, so no promise may honestly come with it.
bool halve_marked_steps(void*, const graph_graph_edge_t* edge, int64_t* step, const graph_graph_query_args_t*) {
    if (edge->data % 2 == 1) *step /= 2;
    return true;
}

// A node hook only adds to a path or bars it, so landmark rows serve beside
// it; an edge hook may lower a step where a landmark search never looks,
// so they serve beside one only under the caller's promise. Tables and
// batches answer what full runs answer either way.
TEST_F(TableRunTest, LandmarkRowsTakeANodeHookAndAPromisedEdgeHook) {
    // Every fifth edge from edge 1 gets data 1 + e % 7: e = 1 gives 2, e = 6 gives 7, e = 11 gives
    // 5.
    for (uint32_t e = 1; e <= graph.edges.size(); e += 5) {
        const uint32_t value = 1 + e % 7;
        graph_graph_update_edge_data(graph.get(), &e, &value, 1);
        graph.edges[e - 1].data = value;
    }
    // Nodes 3, 14, 25, ... get a data word. n = 3 gives 3, n = 14 gives 11, n = 25 gives 7.
    for (uint32_t n = 3; n <= 144; n += 11) {
        const uint32_t value = 3 + 4 * (n % 3);  // 3, 7, 11: entering costs that much more
        graph_graph_update_node_data(graph.get(), &n, &value, 1);
        graph.nodes[n - 1].data = value;
    }
    const struct {
        const char* name;
        graph_graph_query_edge_fn edge_fn;
        graph_graph_query_node_fn node_fn;
        uint32_t flags;
        uint32_t method;
    } cases[] = {
        {"node hook", nullptr, query_test::rule_node_hook, 0, GRAPH_GRAPH_TABLE_LANDMARKS},
        {"raising edge hook, promised", query_test::rule_edge_hook, nullptr, GRAPH_GRAPH_ROUTE_HOOKS_NEVER_LOWER,
         GRAPH_GRAPH_TABLE_LANDMARKS},
        {"both hooks, promised", query_test::rule_edge_hook, query_test::rule_node_hook,
         GRAPH_GRAPH_ROUTE_HOOKS_NEVER_LOWER, GRAPH_GRAPH_TABLE_LANDMARKS},
        {"raising edge hook, no promise", query_test::rule_edge_hook, nullptr, 0, GRAPH_GRAPH_TABLE_FROM_SOURCES},
        {"lowering edge hook, no promise", halve_marked_steps, nullptr, 0, GRAPH_GRAPH_TABLE_FROM_SOURCES},
    };
    // Each case is checked as a table, then as a batch over every cell's pair.
    for (const auto& h : cases) {
        SCOPED_TRACE(h.name);
        table_case c;
        // Sources 4, 33, 62, 91, 120.
        c.run.starts = spread(5, 3, 29);
        c.run.start_costs = {0, 4, -3, 9, 1};
        c.run.edge_fn = h.edge_fn;
        c.run.node_fn = h.node_fn;
        // Two targets against five sources would search from the targets without hooks. Every case
        // here has a hook, which by expected_method leaves only landmarks or a search from the
        // sources.
        c.targets = {144, 60};
        c.landmarks = index.get();
        c.flags = h.flags;
        table_host host;
        host.threads = 2;
        const table_test::table_answer answer = table_test::run_table(graph, c, host);
        ASSERT_EQ(answer.status, GRAPH_GRAPH_OK);
        // With a node hook, or an edge hook under the promise, landmarks are taken. Without the
        // promise the table searches from the sources.
        EXPECT_EQ(answer.report.method, h.method);
        const auto full = table_test::full_runs(graph, c.run);
        std::vector<uint32_t> pairs;
        for (size_t i = 0; i < c.run.starts.size(); ++i) {
            for (size_t j = 0; j < c.targets.size(); ++j) {
                EXPECT_EQ(answer.costs[i * c.targets.size() + j], table_test::expected_cost(full[i][c.targets[j]]))
                    << "source " << i << " target " << j;
                // Ten pairs, in the table's row-major order.
                pairs.insert(pairs.end(), {c.run.starts[i], c.targets[j]});
            }
        }
        // Batch pairs start at cost 0, so each is checked against a run with no start costs.
        query_test::run_spec from_zero = c.run;
        from_zero.start_costs.clear();
        const table_test::batch_answer batch = table_test::run_batch(graph, c.run, pairs, index.get(), host, h.flags);
        ASSERT_EQ(batch.status, GRAPH_GRAPH_OK);
        ASSERT_EQ(batch.pairs_done, pairs.size() / 2);
        // One query is reused for every pair's reference run.
        auto query = query_test::make_query(graph.get());
        for (uint64_t i = 0; i < batch.pairs_done; ++i) {
            from_zero.starts = {pairs[2 * i]};
            const auto alone = query_test::run_query(query.get(), graph, from_zero);
            EXPECT_EQ(batch.costs[i], table_test::expected_cost(alone[pairs[2 * i + 1]])) << "pair " << i;
        }
    }
}

// No pairs: a batch with nothing in it, offsets {0}.
TEST_F(TableRunTest, EmptyBatch) {
    // Zero-initialised args: no pairs, a null pair pointer and a count of 0.
    graph_graph_query_args_t run{};
    graph_graph_batch_args_t args{};
    args.size = sizeof args;
    args.graph = graph.get();
    args.run = &run;
    int status = 1;
    const table_test::batch_ptr batch(graph_graph_batch_run(&args, &status));
    ASSERT_NE(batch, nullptr);
    EXPECT_EQ(status, GRAPH_GRAPH_OK);
    graph_graph_batch_result_t result{};
    result.size = sizeof result;
    graph_graph_batch_get_result(batch.get(), &result);
    EXPECT_EQ(result.pairs_done, 0u);
    EXPECT_EQ(result.path_edge_count, 0u);
    // Even with no pairs, path_offsets holds one entry, 0.
    ASSERT_NE(result.path_offsets, nullptr);
    EXPECT_EQ(result.path_offsets[0], 0u);
}

}  // namespace

// Pairs whose paths are all empty (a source that is its own target, a pair
// beyond the limit): the batch holds no path edge at all, and building its
// arrays must not hand a missing buffer to a copy.
TEST_F(TableRunTest, BatchesWithoutAnyPathEdge) {
    struct empty_paths {
        const char* name;
        std::vector<uint32_t> pairs;
        int64_t max_cost;
        std::vector<int64_t> costs;
    };
    // In the third case, 1 and 144 are 22 grid steps apart, each costing at least 1, so a limit of
    // 3 leaves the pair unreached.
    const empty_paths cases[] = {
        {"one pair, source is target", {1, 1}, 0, {0}},
        {"two such pairs", {7, 7, 30, 30}, 0, {0, 0}},
        {"a pair beyond the limit", {1, 144}, 3, {table_test::kUnreached}},
    };
    for (const empty_paths& e : cases) {
        for (const uint32_t threads : {1u, 2u}) {
            SCOPED_TRACE(testing::Message() << e.name << ", " << threads << " threads");
            query_test::run_spec spec;
            spec.max_cost = e.max_cost;
            table_host host;
            host.threads = threads;
            // Tried on one and two workers: building the arrays must handle zero path edges either
            // way.
            const table_test::batch_answer answer = table_test::run_batch(graph, spec, e.pairs, nullptr, host);
            ASSERT_TRUE(answer.made);
            EXPECT_EQ(answer.status, GRAPH_GRAPH_OK);
            EXPECT_EQ(answer.costs, e.costs);
            // One offset per pair plus one, all 0.
            EXPECT_EQ(answer.offsets, std::vector<uint64_t>(e.costs.size() + 1, 0));
            EXPECT_TRUE(answer.edges.empty());
        }
    }
}

// Paths whose costs reach past the 64-bit range, searched from the target
// with a negative start cost: the search against the edges holds such a sum
// at INT64_MAX, where the full run from the source sums from its start cost
// and lands back within the limit.
TEST(TableSumsTest, NegativeStartCostsBringPathsPastTheRangeBackWithinTheLimit) {
    // 2^62. INT64_MAX is 4 * 2^62 - 1.
    const int64_t quarter = int64_t{1} << 62;
    const struct {
        const char* name;
        std::vector<int64_t> edge_costs;  // a path 1 - 2 - ... in this order
        std::vector<int64_t> start_costs;
        int64_t max_cost;
        int64_t first_row_cost;  // the full run's, for source 0
    } cases[] = {
        {"one edge just past the default limit", {quarter}, {-1, 0, 0}, 0, quarter - 1},
        {"two edges past INT64_MAX",
         {quarter + quarter / 2, quarter + quarter / 2},
         {INT64_MIN, 0, 0},
         quarter,
         quarter},
        {"past INT64_MAX, still beyond the limit",
         {quarter + quarter / 2, quarter + quarter / 2},
         {INT64_MIN, 0, 0},
         quarter - 1,
         table_test::kUnreached},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        test_graph graph;
        // add_nodes returns the first new id, and the chain runs from it.
        const uint32_t first = graph.add_nodes(static_cast<uint32_t>(t.edge_costs.size() + 1));
        std::vector<edge_spec> edges;
        for (uint32_t i = 0; i < t.edge_costs.size(); ++i) edges.push_back({first + i, first + i + 1, t.edge_costs[i]});
        graph.add_edges(edges);
        table_case c;
        // The same node three times, each with its own start cost. Three sources against one
        // target is more than twice the targets, so the table searches from the targets.
        c.run.starts = {first, first, first};
        c.run.start_costs = t.start_costs;
        c.run.max_cost = t.max_cost;
        // The target is the far end of the chain.
        c.targets = {first + static_cast<uint32_t>(t.edge_costs.size())};
        const table_test::table_answer answer = table_test::run_table(graph, c, table_host{});
        ASSERT_EQ(answer.status, GRAPH_GRAPH_OK);
        EXPECT_EQ(answer.report.method, GRAPH_GRAPH_TABLE_FROM_TARGETS);
        const auto full = table_test::full_runs(graph, c.run);
        // Confirms the reference itself before any cell is compared.
        EXPECT_EQ(table_test::expected_cost(full[0][c.targets[0]]), t.first_row_cost);
        for (size_t i = 0; i < c.run.starts.size(); ++i) {
            EXPECT_EQ(answer.costs[i], table_test::expected_cost(full[i][c.targets[0]])) << "source " << i;
        }
    }
}

// Under a limit of INT64_MAX a pair whose sum runs past the range is held at
// INT64_MAX, the unreached marker itself: it reads as not reached, with hops
// 0 in a table and no path in a batch.
TEST(TableSumsTest, ACostHeldAtTheEndOfTheRangeReadsAsNotReached) {
    // 3 * 2^61. One step fits, but two steps sum to 3 * 2^62, past INT64_MAX.
    const int64_t step = (int64_t{1} << 62) + (int64_t{1} << 61);
    test_graph graph;
    const uint32_t first = graph.add_nodes(3);
    graph.add_edges({{first, first + 1, step}, {first + 1, first + 2, step}});
    table_case c;
    c.run.starts = {first};
    c.run.max_cost = INT64_MAX;
    // The far end first (two steps, held at INT64_MAX), then the middle (one step).
    c.targets = {first + 2, first + 1};
    const auto full = table_test::full_runs(graph, c.run);
    // A nonzero origin shows the full run reached the far end at the held sum.
    ASSERT_NE(full[0][first + 2].origin, 0u) << "the full run keeps the held sum under this limit";
    ASSERT_EQ(query_test::cost_of(full[0][first + 2]), INT64_MAX);
    const table_test::table_answer answer = table_test::run_table(graph, c, table_host{});
    ASSERT_EQ(answer.status, GRAPH_GRAPH_OK);
    // The held sum equals the unreached marker, so the table shows the far end as not reached,
    // with 0 hops.
    EXPECT_EQ(answer.costs[0], table_test::kUnreached);
    EXPECT_EQ(answer.hops[0], 0u);
    EXPECT_EQ(answer.costs[1], step);
    EXPECT_EQ(answer.hops[1], 1u);

    graph_graph_query_args_t run = query_test::args_for(c.run);
    // The same two pairs as the table's cells: far end first, then the middle.
    const uint32_t pairs[4] = {first, first + 2, first, first + 1};
    graph_graph_batch_args_t args{};
    args.size = sizeof args;
    args.thread_count = 1;
    args.graph = graph.get();
    args.run = &run;
    args.pairs = pairs;
    args.pair_count = 2;
    // A null status cell is allowed when the batch is made.
    const table_test::batch_ptr batch(graph_graph_batch_run(&args, nullptr));
    ASSERT_NE(batch, nullptr);
    graph_graph_batch_result_t result{};
    result.size = sizeof result;
    graph_graph_batch_get_result(batch.get(), &result);
    EXPECT_EQ(result.costs[0], table_test::kUnreached);
    // Path lengths come from consecutive offsets: no edge for the held pair, one edge for the
    // middle.
    EXPECT_EQ(result.path_offsets[1] - result.path_offsets[0], 0u);
    EXPECT_EQ(result.costs[1], step);
    EXPECT_EQ(result.path_offsets[2] - result.path_offsets[1], 1u);
}

// Start costs at the ends of the 64-bit range, searched from the sources
// and from the targets, with and without a limit: each row as the full run
// from its source with that start cost.
TEST_F(TableRunTest, StartCostsAtTheEndsOfTheRange) {
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    struct extreme {
        const char* name;
        std::vector<uint32_t> sources;
        std::vector<int64_t> start_costs;
        std::vector<uint32_t> targets;
        uint32_t method;
    };
    // Three sources against one target search from the targets. One source against three targets
    // searches from the sources, and there target 1 is also the source.
    const extreme cases[] = {
        {"from the targets", {1, 2, 3}, {kMin, 0, kMax}, {40}, GRAPH_GRAPH_TABLE_FROM_TARGETS},
        {"from the targets, near the ends",
         {1, 2, 3},
         {kMin + 1, -(int64_t{1} << 62), kMax - 1},
         {40},
         GRAPH_GRAPH_TABLE_FROM_TARGETS},
        {"from the sources", {1}, {kMin}, {40, 41, 1}, GRAPH_GRAPH_TABLE_FROM_SOURCES},
    };
    for (const extreme& e : cases) {
        // A limit of 0 and one of 50, so every case runs both with and without a limit.
        for (const int64_t max_cost : {int64_t{0}, int64_t{50}}) {
            SCOPED_TRACE(testing::Message() << e.name << ", limit " << max_cost);
            table_case c;
            c.run.starts = e.sources;
            c.run.start_costs = e.start_costs;
            c.run.max_cost = max_cost;
            c.targets = e.targets;
            const table_test::table_answer answer = table_test::run_table(graph, c, table_host{});
            ASSERT_EQ(answer.status, GRAPH_GRAPH_OK);
            ASSERT_EQ(answer.report.method, e.method);
            const auto full = table_test::full_runs(graph, c.run);
            for (size_t i = 0; i < e.sources.size(); ++i) {
                for (size_t j = 0; j < e.targets.size(); ++j) {
                    // Each row must equal the full run from its source with its own start cost.
                    EXPECT_EQ(answer.costs[i * e.targets.size() + j], table_test::expected_cost(full[i][e.targets[j]]))
                        << "source " << i << " target " << j;
                }
            }
        }
    }
}
