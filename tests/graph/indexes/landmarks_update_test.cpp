// Keeping a landmark index current: refusals that leave it as it was, an
// update with nothing to do, a repair whose report can be worked out by
// hand, the changes that make it build the index again, and random graphs
// changed round after round where every update must leave cells the
// searches can trust: each exact column is checked edge by edge against
// the graph as the test keeps it, and routes over the index cost what a
// full run finds.
//
// GRAPH_LANDMARK_UPDATE_SEEDS=N runs N seeds instead of the default.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "graph/indexes/landmarks/landmarks.h"
#include "tests/graph/support/route_test_support.h"
#include "tests/graph/support/splitmix.h"

namespace {

using query_test::edge_spec;
using query_test::test_graph;
using route_test::route_call;
using route_test::route_case;

graph_graph_index_update_args_t update_args(const test_graph& graph) {
    graph_graph_index_update_args_t args{};
    args.size = sizeof args;
    args.thread_count = 1;
    args.graph = graph.get();
    return args;
}

// Updates the index and insists on OK.
graph_graph_index_update_report_t update(graph_graph_landmarks_t* index, const test_graph& graph) {
    const graph_graph_index_update_args_t args = update_args(graph);
    graph_graph_index_update_report_t report{};
    report.size = sizeof report;
    EXPECT_EQ(graph_graph_landmarks_update(index, &args, &report), GRAPH_GRAPH_OK);
    return report;
}

// A path 1 - 2 - ... - count of undirected edges of `cost`.
void build_path(test_graph& graph, uint32_t count, int64_t cost) {
    graph.add_nodes(count);
    std::vector<edge_spec> edges;
    for (uint32_t n = 1; n < count; ++n) edges.push_back({n, n + 1, cost});
    graph.add_edges(edges);
}

struct route_answer {
    int status = 0;
    graph_graph_route_report_t report{};
    bool reached = false;
    int64_t cost = 0;
};

route_answer run_route(graph_graph_query_t* query, const graph_graph_landmarks_t* index, const route_case& c) {
    route_call call(c, index, nullptr, nullptr);
    route_answer answer;
    answer.report.size = sizeof answer.report;
    graph_graph_query_node_t* table = nullptr;
    answer.status = graph_graph_query_run_route(query, &call.route, &answer.report, &table);
    if (answer.status != GRAPH_GRAPH_OK || c.targets.empty()) return answer;
    // The cheapest target, as the route's search leaves it.
    for (const uint32_t t : c.targets) {
        const graph_graph_query_node_t& record = table[t];
        if (record.origin == 0) continue;
        if (!answer.reached || query_test::cost_of(record) < answer.cost) answer.cost = query_test::cost_of(record);
        answer.reached = true;
    }
    return answer;
}

// The cheapest target of the case by a full run, as run_route reads it.
route_answer full_answer(graph_graph_query_t* query, const test_graph& graph, const route_case& c) {
    const std::vector<graph_graph_query_node_t> full = route_test::full_run(query, graph, c);
    route_answer answer;
    for (const uint32_t t : c.targets) {
        if (full[t].origin == 0) continue;
        if (!answer.reached || query_test::cost_of(full[t]) < answer.cost) answer.cost = query_test::cost_of(full[t]);
        answer.reached = true;
    }
    return answer;
}

bool landmark_method(uint32_t method) {
    return method == GRAPH_GRAPH_ROUTE_LANDMARKS || method == GRAPH_GRAPH_ROUTE_BIDIRECTIONAL;
}

// ---- refusals, nothing to do, a repair worked out by hand ---------------

TEST(LandmarksUpdateTest, RefusalsLeaveTheIndexStale) {
    test_graph graph;
    build_path(graph, 5, 10);
    test_graph other;
    build_path(other, 5, 10);
    auto index = route_test::build_landmarks(graph, {}, 2);
    ASSERT_NE(index, nullptr);
    graph.add_edge({1, 5, 1});
    ASSERT_EQ(route_test::info_of(index.get()).current, 0u);

    struct refusal {
        const char* what;
        bool null_index;
        bool null_args;
        uint32_t args_size;
        graph_graph_t* graph;
        uint32_t report_size;
        int status;
    };
    const uint32_t full = sizeof(graph_graph_index_update_args_t);
    const uint32_t answer = sizeof(graph_graph_index_update_report_t);
    const refusal cases[] = {
        {"no index", true, false, full, graph.get(), answer, GRAPH_GRAPH_ERROR_ARGUMENT},
        {"no args", false, true, full, graph.get(), answer, GRAPH_GRAPH_ERROR_ARGUMENT},
        {"short record", false, false, GRAPH_GRAPH_INDEX_UPDATE_ARGS_FIRST_SIZE - 1, graph.get(), answer,
         GRAPH_GRAPH_ERROR_ARGUMENT},
        {"no graph", false, false, full, nullptr, answer, GRAPH_GRAPH_ERROR_ARGUMENT},
        {"another graph", false, false, full, other.get(), answer, GRAPH_GRAPH_ERROR_ARGUMENT},
        {"short report", false, false, full, graph.get(), GRAPH_GRAPH_ANSWER_MINIMUM_SIZE - 1,
         GRAPH_GRAPH_ERROR_ARGUMENT},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.what);
        graph_graph_index_update_args_t args = update_args(graph);
        args.size = c.args_size;
        args.graph = c.graph;
        graph_graph_index_update_report_t report{};
        report.size = c.report_size;
        report.outcome = 77;
        EXPECT_EQ(
            graph_graph_landmarks_update(c.null_index ? nullptr : index.get(), c.null_args ? nullptr : &args, &report),
            c.status);
        EXPECT_EQ(report.outcome, 77u) << "a refusal wrote the report";
        EXPECT_EQ(route_test::info_of(index.get()).current, 0u);
    }

    // The same address with another graph's serial: a graph made where the
    // index's graph was destroyed.
    index->built_on.serial += 1;
    const graph_graph_index_update_args_t args = update_args(graph);
    EXPECT_EQ(graph_graph_landmarks_update(index.get(), &args, nullptr), GRAPH_GRAPH_ERROR_ARGUMENT);
    index->built_on.serial -= 1;

    // The report may be left out.
    EXPECT_EQ(graph_graph_landmarks_update(index.get(), &args, nullptr), GRAPH_GRAPH_OK);
    EXPECT_EQ(route_test::info_of(index.get()).current, 1u);
}

TEST(LandmarksUpdateTest, RemovalsAndDataChangesLeaveItCurrent) {
    test_graph graph;
    build_path(graph, 6, 10);
    auto index = route_test::build_landmarks(graph, {}, 2);
    const std::vector<uint32_t> before(index->cells.data, index->cells.data + index->cells.count);

    graph_graph_index_update_report_t report = update(index.get(), graph);
    EXPECT_EQ(report.outcome, GRAPH_GRAPH_UPDATE_CURRENT);
    EXPECT_EQ(report.edges_read, 0u);
    EXPECT_EQ(report.touched, 0u);

    graph.remove_edges({2}, false);
    const uint32_t node = 3;
    const uint32_t value = 9;
    graph_graph_update_node_data(graph.get(), &node, &value, 1);
    graph.add_nodes(2);
    graph.recycle();
    report = update(index.get(), graph);
    EXPECT_EQ(report.outcome, GRAPH_GRAPH_UPDATE_CURRENT);
    EXPECT_EQ(report.touched, 0u);
    EXPECT_EQ(std::vector<uint32_t>(index->cells.data, index->cells.data + index->cells.count), before);

    // The removal's entries are behind the index now: an edge added next is
    // all the next update reads.
    graph.add_edge({1, 6, 3});
    report = update(index.get(), graph);
    EXPECT_EQ(report.outcome, GRAPH_GRAPH_UPDATE_REPAIRED);
    EXPECT_EQ(report.edges_read, 1u);
}

// A path 1 - ... - 5 of cost 10 per edge holds one landmark at an end
// (farthest selection); an edge of cost 1 between the ends brings the two
// nodes at the other end nearer to it (40 -> 1, 30 -> 11), and no other.
TEST(LandmarksUpdateTest, TheReportCountsEntriesAndLoweredCells) {
    test_graph graph;
    build_path(graph, 5, 10);
    auto index = route_test::build_landmarks(graph, {}, 1);
    ASSERT_EQ(index->directions, 1u);
    const uint32_t landmark = index->landmarks.data[0];
    ASSERT_TRUE(landmark == 1 || landmark == 5);
    const uint32_t far = 6 - landmark;

    graph.add_edge({1, 5, 1});
    graph_graph_index_update_report_t report = update(index.get(), graph);
    EXPECT_EQ(report.outcome, GRAPH_GRAPH_UPDATE_REPAIRED);
    EXPECT_EQ(report.edges_read, 1u);
    EXPECT_EQ(report.touched, 2u);
    EXPECT_EQ(report.shortcuts_added, 0u);
    EXPECT_EQ(report.reserved, 0u);
    EXPECT_NE(report.nanoseconds, 0u);
    EXPECT_EQ(index->cells.data[far * index->columns], 1u);
    const uint32_t next = landmark == 1 ? far - 1 : far + 1;
    EXPECT_EQ(index->cells.data[next * index->columns], 11u);
    EXPECT_EQ(route_test::info_of(index.get()).current, 1u);

    // A removal and an add: two entries. The new edge is dearer than the
    // path it joins, so no cell falls.
    graph.remove_edges({1}, false);
    graph.add_edge({2, 4, 50});
    report = update(index.get(), graph);
    EXPECT_EQ(report.outcome, GRAPH_GRAPH_UPDATE_REPAIRED);
    EXPECT_EQ(report.edges_read, 2u);
    EXPECT_EQ(report.touched, 0u);
}

// ---- builds again -------------------------------------------------------

// Changes after which the cells cannot be repaired exactly, each on its own
// graph: the update builds the index again, which is then current and
// serves routes as a full run does.
struct rebuild_case {
    const char* what;
    std::vector<int64_t> scale;  // the index's and the runs'
    void (*build)(test_graph&);
    void (*change)(test_graph&);
    bool reads_entries;  // false: the journal forgot them
};

void path_of_ten(test_graph& graph) { build_path(graph, 10, 7); }

// Costs of 2^14 per edge under a factor of 2^20: path costs pass 2^32 and
// the cells drop low bits.
std::vector<int64_t> large_factor() { return std::vector<int64_t>(256, int64_t{65536} << 20); }
void dear_path(test_graph& graph) { build_path(graph, 10, int64_t{1} << 14); }

const rebuild_case kRebuilds[] = {
    {"a directed edge into one table",
     {},
     path_of_ten,
     [](test_graph& graph) {
         graph.add_edge({2, 9, 1, 0, 0, true});
     },
     true},
    {"a step below 0",
     {},
     path_of_ten,
     [](test_graph& graph) {
         graph.add_edge({3, 4, -2});
     },
     true},
    {"a cost past 32 bits",
     {},
     path_of_ten,
     [](test_graph& graph) {
         const uint32_t hung = graph.add_nodes(1);
         graph.add_edge({5, hung, int64_t{1} << 33});
     },
     true},
    {"cells that dropped bits", large_factor(), dear_path,
     [](test_graph& graph) {
         graph.add_edge({1, 10, 0});
     },
     true},
    {"more lowering than cells",
     {},
     path_of_ten,
     [](test_graph& graph) {
         // Every node joined to both ends twice, dearer then cheaper: each
         // cell falls twice, whichever end the landmark is.
         std::vector<edge_spec> edges;
         for (const int64_t cost : {3, 1}) {
             for (uint32_t n = 2; n < 10; ++n) edges.insert(edges.end(), {{1, n, cost}, {10, n, cost}});
         }
         graph.add_edges(edges);
     },
     true},
    {"a journal that forgot",
     {},
     path_of_ten,
     [](test_graph& graph) {
         for (int round = 0; round < 5; ++round) {
             std::vector<edge_spec> edges;
             for (uint32_t k = 0; k < 1000; ++k) edges.push_back({1 + k % 10, 1 + (k * 7 + 3) % 10, 20});
             graph.add_edges(edges);
         }
     },
     false},
};

void PrintTo(const rebuild_case& c, std::ostream* out) { *out << c.what; }

class LandmarksRebuildTest : public testing::TestWithParam<rebuild_case> {};

TEST_P(LandmarksRebuildTest, BuildsAgainAndServesRoutes) {
    const rebuild_case& c = GetParam();
    test_graph graph;
    c.build(graph);
    auto index = route_test::build_landmarks(graph, c.scale, 1);
    ASSERT_NE(index, nullptr);
    const uint32_t kept = index->landmarks.data[0];
    c.change(graph);

    const graph_graph_index_update_report_t report = update(index.get(), graph);
    EXPECT_EQ(report.outcome, GRAPH_GRAPH_UPDATE_REBUILT);
    EXPECT_EQ(report.touched, 0u);
    EXPECT_EQ(report.edges_read != 0, c.reads_entries);
    const graph_graph_landmarks_info_t info = route_test::info_of(index.get());
    EXPECT_EQ(info.current, 1u);
    EXPECT_EQ(info.node_slots, graph.node_slots());
    const bool negative = std::string(c.what) == "a step below 0";
    ASSERT_EQ(info.landmark_count, negative ? 0u : 1u);
    if (negative) return;
    EXPECT_EQ(index->landmarks.data[0], kept) << "a live landmark was not kept";

    auto query = query_test::make_query(graph.get());
    for (const uint32_t method : {GRAPH_GRAPH_ROUTE_LANDMARKS, GRAPH_GRAPH_ROUTE_AUTO}) {
        for (uint32_t from = 1; from < graph.node_slots(); ++from) {
            route_case rc;
            rc.run.starts = {from};
            rc.run.scale = c.scale;
            rc.targets = {graph.node_slots() - from};
            rc.method = method;
            const route_answer got = run_route(query.get(), index.get(), rc);
            ASSERT_EQ(got.status, GRAPH_GRAPH_OK);
            EXPECT_TRUE(landmark_method(got.report.method)) << "from " << from;
            EXPECT_EQ(got.report.fallback, GRAPH_GRAPH_FALLBACK_NONE);
            const route_answer want = full_answer(query.get(), graph, rc);
            EXPECT_EQ(got.reached, want.reached) << "from " << from;
            EXPECT_EQ(got.cost, want.cost) << "from " << from;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Changes, LandmarksRebuildTest, testing::ValuesIn(kRebuilds),
                         [](const testing::TestParamInfo<rebuild_case>& param) {
                             std::string name = param.param.what;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

// ---- random graphs changed round after round -----------------------------

struct rng {
    uint64_t state;
    uint64_t operator()() { return graph_test::splitmix(state); }
    uint64_t below(uint64_t n) { return n == 0 ? 0 : (*this)() % n; }
    bool one_in(uint64_t n) { return below(n) == 0; }
};

int64_t random_cost(rng& random) { return random.one_in(8) ? 0 : 1 + static_cast<int64_t>(random.below(30)); }

edge_spec random_edge(rng& random, uint32_t from, uint32_t to, bool one_way) {
    edge_spec edge{from, to, random_cost(random), static_cast<uint32_t>(random.below(3))};
    edge.directed = one_way && random.one_in(4);
    return edge;
}

uint32_t pick_live(rng& random, const test_graph& graph) {
    const std::vector<uint32_t> live = graph.live_nodes();
    return live.empty() ? 0 : live[random.below(live.size())];
}

// A grid, or sparse random edges over several components; one-way edges
// only when `one_way`, so that some indexes keep one table.
void build_random(rng& random, test_graph& graph, bool one_way) {
    std::vector<edge_spec> edges;
    if (random.one_in(2)) {
        const auto width = 2 + static_cast<uint32_t>(random.below(8));
        const auto height = 2 + static_cast<uint32_t>(random.below(8));
        graph.add_nodes(width * height);
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                const uint32_t n = 1 + y * width + x;
                if (x + 1 < width) edges.push_back(random_edge(random, n, n + 1, one_way));
                if (y + 1 < height) edges.push_back(random_edge(random, n, n + width, one_way));
            }
        }
    } else {
        const auto count = 3 + static_cast<uint32_t>(random.below(60));
        graph.add_nodes(count);
        for (uint64_t k = random.below(count + count / 2); k > 0; --k) {
            const auto from = 1 + static_cast<uint32_t>(random.below(count));
            const auto to = 1 + static_cast<uint32_t>(random.below(count));
            edges.push_back(random_edge(random, from, to, one_way));
        }
    }
    if (!edges.empty()) graph.add_edges(edges);
}

// One round of changes: edges added (now and then one far dearer than the
// rest, whose costs may pass 32 bits), edges and nodes removed, nodes
// added with or without edges, sometimes a recycle so that identifiers
// come back. Returns whether an edge was added.
bool change(rng& random, test_graph& graph, bool one_way) {
    bool added = false;
    for (uint64_t step = 1 + random.below(4); step > 0; --step) {
        switch (random.below(6)) {
            case 0:
            case 1: {
                std::vector<edge_spec> edges;
                for (uint64_t k = 1 + random.below(5); k > 0; --k) {
                    const uint32_t from = pick_live(random, graph);
                    const uint32_t to = pick_live(random, graph);
                    if (from == 0) break;
                    edges.push_back(random_edge(random, from, to, one_way || random.one_in(12)));
                    if (random.one_in(25)) edges.back().cost = (int64_t{1} << 32) + 5;
                }
                if (!edges.empty()) {
                    graph.add_edges(edges);
                    added = true;
                }
                break;
            }
            case 2: {
                std::vector<uint32_t> live = graph.live_edges();
                std::vector<uint32_t> gone;
                for (uint64_t k = random.below(4); k > 0 && !live.empty(); --k) {
                    const size_t at = random.below(live.size());
                    gone.push_back(live[at]);
                    live.erase(live.begin() + static_cast<std::ptrdiff_t>(at));
                }
                if (!gone.empty()) graph.remove_edges(gone, random.one_in(3));
                break;
            }
            case 3: {
                const uint32_t n = pick_live(random, graph);
                if (n != 0 && graph.live_nodes().size() > 2) graph.remove_nodes({n}, false);
                break;
            }
            case 4: {
                const uint32_t first = graph.add_nodes(1 + static_cast<uint32_t>(random.below(3)));
                if (random.one_in(2)) {
                    const uint32_t at = pick_live(random, graph);
                    graph.add_edge(random_edge(random, at, first, one_way));
                    added = true;
                }
                break;
            }
            default:
                graph.recycle();
                break;
        }
    }
    return added;
}

// Every exact column is a consistent potential over the live edges, worked
// out from the test's own lists: along the edges for a "from" column,
// against them for a "to" column, an unreached cell counting as infinite.
void expect_consistent(const graph_graph_landmarks_t& index, const test_graph& graph,
                       const std::vector<int64_t>& scale) {
    // Node slots added without edges get rows only when an edge comes.
    ASSERT_LE(index.node_slots, graph.node_slots());
    query_test::run_spec run;
    run.scale = scale;
    for (uint32_t column = 0; column < index.landmark_count * index.directions; ++column) {
        if (index.shifts.data[column] != 0) continue;
        const bool against = index.directions == 2 && column % 2 == 1;
        const auto cell = [&](uint32_t n) -> int64_t {
            const uint32_t value = index.cells.data[uint64_t{n} * index.columns + column];
            return value == graph::kUnreachedCell ? INT64_MAX : value;
        };
        for (uint32_t e = 1; e <= graph.edges.size(); ++e) {
            const edge_spec& edge = graph.edges[e - 1];
            int64_t step = 0;
            if (!edge.live || !route_test::scaled(run, edge, step)) continue;
            ASSERT_LT(std::max(edge.from, edge.to), index.node_slots) << "edge " << e << " ends beyond the rows";
            for (int way = 0; way < (edge.directed ? 1 : 2); ++way) {
                uint32_t tail = way == 0 ? edge.from : edge.to;
                uint32_t head = way == 0 ? edge.to : edge.from;
                if (against) std::swap(tail, head);
                if (cell(tail) == INT64_MAX) continue;
                ASSERT_LE(cell(head), cell(tail) + step) << "column " << column << ", edge " << e << " (" << edge.from
                                                         << " -> " << edge.to << ", step " << step << ")";
            }
        }
    }
}

struct tallies {
    uint64_t outcomes[3] = {};
    uint64_t lowered = 0;
    uint64_t served = 0;     // routes the updated index led
    uint64_t fell_back = 0;  // routes over an index left stale
};

void run_seed(uint64_t seed, tallies& tally) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    rng random{seed * 0x9E3779B97F4A7C15ull + 5};
    test_graph graph;
    const bool one_way = random.one_in(2);
    build_random(random, graph, one_way);
    std::vector<int64_t> scale;
    if (random.one_in(3)) {
        scale.assign(256, 65536);
        scale[1] = 32768;
        scale[2] = 196608;
    }
    auto index = route_test::build_landmarks(graph, scale, 1 + static_cast<uint32_t>(random.below(5)), 1,
                                             static_cast<uint32_t>(seed));
    ASSERT_NE(index, nullptr);
    auto query = query_test::make_query(graph.get());
    bool stale = false;
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        stale |= change(random, graph, one_way);
        const bool updating = !random.one_in(4);
        if (updating) {
            const graph_graph_index_update_report_t report = update(index.get(), graph);
            ASSERT_LE(report.outcome, GRAPH_GRAPH_UPDATE_REBUILT);
            EXPECT_EQ(report.outcome == GRAPH_GRAPH_UPDATE_CURRENT, !stale) << "outcome " << report.outcome;
            ++tally.outcomes[report.outcome];
            tally.lowered += report.touched;
            stale = false;
            ASSERT_EQ(route_test::info_of(index.get()).current, 1u);
            expect_consistent(*index, graph, scale);
            if (testing::Test::HasFailure()) return;
        }
        if (index->landmark_count == 0) continue;
        for (int k = 0; k < 4; ++k) {
            const uint32_t start = pick_live(random, graph);
            if (start == 0) break;
            route_case c;
            c.run.starts = {start};
            c.run.scale = scale;
            for (uint64_t t = 1 + random.below(3); t > 0; --t) c.targets.push_back(pick_live(random, graph));
            c.method = random.one_in(2) ? GRAPH_GRAPH_ROUTE_LANDMARKS : GRAPH_GRAPH_ROUTE_AUTO;
            const route_answer got = run_route(query.get(), index.get(), c);
            ASSERT_EQ(got.status, GRAPH_GRAPH_OK);
            if (stale) {
                EXPECT_EQ(got.report.fallback, GRAPH_GRAPH_FALLBACK_STALE_INDEX);
                ++tally.fell_back;
            } else {
                EXPECT_TRUE(landmark_method(got.report.method)) << "method " << got.report.method;
                EXPECT_EQ(got.report.fallback, GRAPH_GRAPH_FALLBACK_NONE);
                ++tally.served;
            }
            const route_answer want = full_answer(query.get(), graph, c);
            ASSERT_EQ(got.reached, want.reached) << "from " << c.run.starts[0];
            ASSERT_EQ(got.cost, want.cost) << "from " << c.run.starts[0];
        }
    }
}

TEST(LandmarksUpdateTest, RandomChangesKeepRoutesExact) {
    uint64_t seeds = 300;
    if (const char* text = std::getenv("GRAPH_LANDMARK_UPDATE_SEEDS")) seeds = std::strtoull(text, nullptr, 10);
    tallies tally;
    for (uint64_t seed = 0; seed < seeds && !testing::Test::HasFailure(); ++seed) run_seed(seed, tally);
    if (seeds >= 100) {
        // Each kind of outcome came up often enough to mean something.
        EXPECT_GT(tally.outcomes[GRAPH_GRAPH_UPDATE_CURRENT], seeds / 4);
        EXPECT_GT(tally.outcomes[GRAPH_GRAPH_UPDATE_REPAIRED], seeds);
        EXPECT_GT(tally.outcomes[GRAPH_GRAPH_UPDATE_REBUILT], seeds / 10);
        EXPECT_GT(tally.lowered, seeds);
        EXPECT_GT(tally.served, 4 * seeds);
        EXPECT_GT(tally.fell_back, seeds / 4);
    }
}

}  // namespace
