// Tables and batches on random graphs, each answer checked against single
// full runs from its sources: grids and sparse multigraphs, directed and
// undirected edges, hooks (edge hooks with and without the promise that they
// never lower a step), scales, reverse runs, limits, start costs of any
// sign, bad and repeated sources, and one to four workers, which must all
// give the same bytes. The shapes are chosen so that every way of searching
// a table (from the sources, from the targets, by landmarks) is taken.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "tests/graph/support/splitmix.h"
#include "tests/graph/support/table_test_support.h"

namespace {

using query_test::edge_spec;
using query_test::run_spec;
using query_test::test_graph;
using table_test::kUnreached;
using table_test::table_case;

struct rng {
    uint64_t state;
    uint64_t operator()() { return graph_test::splitmix(state); }
    uint32_t below(uint64_t n) { return static_cast<uint32_t>((*this)() % n); }
    bool one_in(uint64_t n) { return below(n) == 0; }
};

enum class shape { grid, sparse, negative };
const char* const kShapeNames[] = {"grid", "sparse", "sparse with negative costs"};

edge_spec random_edge(rng& random, uint32_t from, uint32_t to, uint32_t directed_one_in, bool negative) {
    edge_spec edge;
    edge.from = from;
    edge.to = to;
    edge.cost = static_cast<int64_t>(random.below(30));
    if (negative && random.one_in(8)) edge.cost = -1 - static_cast<int64_t>(random.below(10));
    edge.type = random.below(4);
    edge.data = random.one_in(2) ? 1 + random.below(40) : 0;
    edge.directed = directed_one_in != 0 && random.one_in(directed_one_in);
    return edge;
}

// A grid with a few shortcuts, or a sparse multigraph with loops and
// parallel edges; some nodes carry a data word for the node hook. Now and
// then a few nodes are removed, leaving empty slots inside the table.
std::unique_ptr<test_graph> build(rng& random, shape kind) {
    auto graph = std::make_unique<test_graph>();
    // All undirected, all directed, or a mix.
    const uint32_t directed_one_in = std::array<uint32_t, 3>{0, 1, 3}[random.below(3)];
    const bool negative = kind == shape::negative;
    std::vector<edge_spec> edges;
    uint32_t nodes = 0;
    if (kind == shape::grid) {
        const uint32_t width = 2 + random.below(7);
        const uint32_t height = 2 + random.below(7);
        nodes = width * height;
        for (uint32_t i = 0; i < nodes; ++i) graph->add_nodes(1, random.one_in(3) ? 1 + random.below(30) : 0);
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                const uint32_t n = 1 + y * width + x;
                if (x + 1 < width) edges.push_back(random_edge(random, n, n + 1, directed_one_in, negative));
                if (y + 1 < height) edges.push_back(random_edge(random, n, n + width, directed_one_in, negative));
            }
        }
        for (uint32_t i = random.below(4); i > 0; --i) {
            edges.push_back(random_edge(random, 1 + random.below(nodes), 1 + random.below(nodes), 2, negative));
        }
    } else {
        nodes = 2 + random.below(70);
        for (uint32_t i = 0; i < nodes; ++i) graph->add_nodes(1, random.one_in(3) ? 1 + random.below(30) : 0);
        const uint32_t count = random.below(3 * nodes);
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t from = 1 + random.below(nodes);
            const uint32_t to = random.one_in(16) ? from : 1 + random.below(nodes);
            edges.push_back(random_edge(random, from, to, directed_one_in, negative));
            if (random.one_in(10)) edges.push_back(edges.back());
        }
    }
    if (!edges.empty()) graph->add_edges(edges);
    if (random.one_in(3) && nodes > 4) {
        std::vector<uint32_t> gone;
        for (uint32_t i = 1 + random.below(3); i > 0; --i) {
            const uint32_t n = 1 + random.below(nodes);
            if (std::find(gone.begin(), gone.end(), n) == gone.end()) gone.push_back(n);
        }
        graph->remove_nodes(gone, false);
    }
    return graph;
}

// The factors the landmark index is built with: 1.0, 0.5, 3.0, barred.
std::vector<int64_t> index_scale() {
    std::vector<int64_t> scale(256, 65536);
    scale[1] = 32768;
    scale[2] = 196608;
    scale[3] = 0;
    return scale;
}

// A run's scale: none, the index's, one at or above it everywhere, one
// below it for a type, or one with barred and negative factors.
std::vector<int64_t> random_scale(rng& random) {
    std::vector<int64_t> scale;
    switch (random.below(6)) {
        case 0:
            scale = index_scale();
            break;
        case 1:
            scale = index_scale();
            scale[1] = 40000;
            scale[2] = 300000;
            break;
        case 2:
            scale = index_scale();
            scale[2] = 65536;
            break;
        case 3: {
            const int64_t factors[] = {65536, 32768, 100000, 0, -65536, 1};
            scale.resize(256);
            for (int64_t& factor : scale) factor = factors[random.below(6)];
            break;
        }
        default:
            break;
    }
    return scale;
}

// Hooks that only read their records: the rules of query_test.
void random_hooks(rng& random, run_spec& spec) {
    switch (random.below(3)) {
        case 0:
            spec.edge_fn = query_test::rule_edge_hook;
            break;
        case 1:
            spec.node_fn = query_test::rule_node_hook;
            break;
        default:
            spec.edge_fn = query_test::rule_edge_hook;
            spec.node_fn = query_test::rule_node_hook;
            break;
    }
}

int64_t random_start_cost(rng& random) {
    switch (random.below(16)) {
        case 0:
            return std::numeric_limits<int64_t>::min();
        case 1:
            return std::numeric_limits<int64_t>::max();
        case 2:
            return -(int64_t{1} << 62);
        case 3:
            return GRAPH_GRAPH_QUERY_NO_LIMIT;
        default:
            return static_cast<int64_t>(random.below(80)) - 30;
    }
}

struct graph_facts {
    std::vector<uint32_t> live;
    std::vector<uint32_t> dead;  // empty slots inside the table
};

graph_facts facts_of(const test_graph& graph) {
    graph_facts facts;
    for (uint32_t n = 1; n < graph.node_slots(); ++n) (graph.nodes[n - 1].live ? facts.live : facts.dead).push_back(n);
    return facts;
}

uint32_t random_source(rng& random, const graph_facts& facts) { return facts.live[random.below(facts.live.size())]; }

// A source with no slot, which the table must refuse.
uint32_t slotless_source(rng& random, const test_graph& graph) {
    switch (random.below(3)) {
        case 0:
            return 0;
        case 1:
            return graph.node_slots() + random.below(3);
        default:
            return std::numeric_limits<uint32_t>::max();
    }
}

uint32_t random_target(rng& random, const graph_facts& facts) {
    if (!facts.dead.empty() && random.one_in(8)) return facts.dead[random.below(facts.dead.size())];
    return facts.live[random.below(facts.live.size())];
}

// Repeats an entry now and then, so that lists name nodes twice.
void maybe_repeat(rng& random, std::vector<uint32_t>& list, std::vector<int64_t>* costs) {
    if (list.size() < 2 || !random.one_in(3)) return;
    const size_t from = random.below(list.size());
    const size_t to = random.below(list.size());
    list[to] = list[from];
    if (costs != nullptr && !costs->empty() && random.one_in(2)) (*costs)[to] = (*costs)[from];
}

bool has_negative_step(const test_graph& graph, const run_spec& spec) {
    for (const edge_spec& edge : graph.edges) {
        if (!edge.live) continue;
        const int64_t factor = spec.scale.empty() ? 65536 : spec.scale[edge.type];
        if (factor > 0 && edge.cost * factor / 65536 < 0) return true;
    }
    return false;
}

// Kinds of case, each leaning towards one way of searching a table.
enum class lean { from_targets, landmarks, hooks, anything };

table_case random_case(rng& random, const test_graph& graph, const graph_facts& facts, lean kind,
                       const graph_graph_landmarks_t* landmarks) {
    table_case c;
    uint32_t sources = 0;
    uint32_t targets = 0;
    switch (kind) {
        case lean::from_targets:
            targets = 1 + random.below(3);
            sources = 2 * targets + 1 + random.below(20);
            break;
        case lean::landmarks:
            targets = 1 + random.below(2);
            sources = 1 + random.below(2 * targets);
            if (!random.one_in(3)) random_hooks(random, c.run);
            break;
        case lean::hooks:
            sources = 1 + random.below(8);
            targets = 1 + random.below(8);
            random_hooks(random, c.run);
            break;
        case lean::anything:
            sources = random.below(10);
            targets = random.below(10);
            if (random.one_in(2)) random_hooks(random, c.run);
            break;
    }
    for (uint32_t i = 0; i < sources; ++i) c.run.starts.push_back(random_source(random, facts));
    if (!c.run.starts.empty() && random.one_in(12)) {
        c.run.starts[random.below(c.run.starts.size())] = slotless_source(random, graph);
    }
    for (uint32_t i = 0; i < targets; ++i) c.targets.push_back(random_target(random, facts));
    if (random.one_in(2)) {
        for (uint32_t i = 0; i < sources; ++i) c.run.start_costs.push_back(random_start_cost(random));
    }
    maybe_repeat(random, c.run.starts, &c.run.start_costs);
    maybe_repeat(random, c.targets, nullptr);
    if (random.one_in(3)) c.run.max_cost = static_cast<int64_t>(random.below(160)) - 10;
    c.run.scale = random_scale(random);
    c.run.reverse = random.one_in(2);
    if (kind == lean::landmarks || random.one_in(3)) c.landmarks = landmarks;
    // The edge hook only raises steps or bars edges, unless a step is
    // negative (doubling lowers it): the promise is given only when honest,
    // and held back now and then.
    if (c.run.edge_fn != nullptr && !has_negative_step(graph, c.run) && !random.one_in(4)) {
        c.flags = GRAPH_GRAPH_ROUTE_HOOKS_NEVER_LOWER;
    }
    return c;
}

// No step of the run is cheaper than the index was built for.
bool scale_fits_index(const run_spec& spec) {
    const std::vector<int64_t> built = index_scale();
    for (uint32_t type = 0; type < 256; ++type) {
        const int64_t factor = spec.scale.empty() ? 65536 : spec.scale[type];
        if (factor > 0 && (built[type] <= 0 || factor < built[type])) return false;
    }
    return true;
}

// The method the table must pick, from the shape as documented. A node hook
// only adds or bars, so landmarks may serve beside it; an edge hook only
// under the promise that it never lowers a step.
uint32_t expected_method(const test_graph& graph, const table_case& c, bool index_current) {
    const bool hooks = c.run.edge_fn != nullptr || c.run.node_fn != nullptr;
    if (!hooks && c.targets.size() * 2 < c.run.starts.size() && !has_negative_step(graph, c.run)) {
        return GRAPH_GRAPH_TABLE_FROM_TARGETS;
    }
    const bool hooks_keep_bounds = c.run.edge_fn == nullptr || (c.flags & GRAPH_GRAPH_ROUTE_HOOKS_NEVER_LOWER) != 0;
    if (c.landmarks != nullptr && index_current && c.targets.size() <= 2 && hooks_keep_bounds &&
        scale_fits_index(c.run)) {
        return GRAPH_GRAPH_TABLE_LANDMARKS;
    }
    return GRAPH_GRAPH_TABLE_FROM_SOURCES;
}

struct tally {
    std::array<uint64_t, 4> methods{};
    uint64_t landmarks_with_node_hook = 0;
    uint64_t landmarks_with_edge_hook = 0;
    uint64_t edge_hook_kept_out = 0;  // index fit, no promise: searched from the sources
    uint64_t reached_cells = 0;
    uint64_t unreached_cells = 0;
    uint64_t batch_paths = 0;
};

// Every cell against the full run from its source; hops exactly the full
// run's when the rows were searched from the sources, else the length of
// some cheapest path.
void expect_table(const test_graph& graph, const table_case& c, const table_test::table_answer& answer,
                  const std::vector<std::vector<graph_graph_query_node_t>>& full, tally& counts) {
    const size_t targets = c.targets.size();
    for (size_t i = 0; i < c.run.starts.size(); ++i) {
        const uint32_t source = c.run.starts[i];
        std::vector<std::vector<bool>> walks;
        if (answer.report.method != GRAPH_GRAPH_TABLE_FROM_SOURCES) {
            walks = table_test::tight_walks(graph, c.run, source, full[i]);
        }
        for (size_t j = 0; j < targets; ++j) {
            SCOPED_TRACE(testing::Message()
                         << "source " << i << " (" << source << ") target " << j << " (" << c.targets[j] << ")");
            const graph_graph_query_node_t& record = full[i][c.targets[j]];
            const int64_t want = table_test::expected_cost(record);
            ASSERT_EQ(answer.costs[i * targets + j], want);
            const uint16_t hops = answer.hops[i * targets + j];
            if (want == kUnreached) {
                ++counts.unreached_cells;
                ASSERT_EQ(hops, 0);
                continue;
            }
            ++counts.reached_cells;
            if (answer.report.method == GRAPH_GRAPH_TABLE_FROM_SOURCES) {
                ASSERT_EQ(hops, record.hops);
            } else {
                ASSERT_LT(hops, walks.size()) << "no cheapest path has that many hops";
                ASSERT_TRUE(walks[hops][c.targets[j]]) << "no cheapest path has " << hops << " hops";
            }
        }
    }
}

void check_tables(const test_graph& graph, const table_case& c, bool index_current, tally& counts) {
    // A source with no slot is refused before anything is written.
    const bool bad_source = std::any_of(c.run.starts.begin(), c.run.starts.end(),
                                        [&](uint32_t s) { return s == 0 || s >= graph.node_slots(); });
    if (bad_source) {
        const table_test::table_answer refused = table_test::run_table(graph, c, table_test::table_host{});
        EXPECT_EQ(refused.status, GRAPH_GRAPH_ERROR_NODE);
        for (const int64_t cost : refused.costs) EXPECT_EQ(cost, -7) << "a refused table wrote a cost";
        return;
    }
    const auto full = table_test::full_runs(graph, c.run);
    const uint32_t method = expected_method(graph, c, index_current);
    ++counts.methods[method];
    if (method == GRAPH_GRAPH_TABLE_LANDMARKS) {
        counts.landmarks_with_node_hook += c.run.node_fn != nullptr ? 1 : 0;
        counts.landmarks_with_edge_hook += c.run.edge_fn != nullptr ? 1 : 0;
    }
    if (c.run.edge_fn != nullptr && c.flags == 0) {
        table_case promised = c;
        promised.flags = GRAPH_GRAPH_ROUTE_HOOKS_NEVER_LOWER;
        counts.edge_hook_kept_out += expected_method(graph, promised, index_current) == GRAPH_GRAPH_TABLE_LANDMARKS;
    }
    table_test::table_answer first;
    // 0 asks for one worker per processor.
    for (const uint32_t threads : {1u, 2u, 3u, 4u, 0u}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        table_test::table_host host;
        host.threads = threads;
        const table_test::table_answer answer = table_test::run_table(graph, c, host);
        ASSERT_EQ(answer.status, GRAPH_GRAPH_OK);
        ASSERT_EQ(answer.report.method, method);
        EXPECT_EQ(answer.report.rows_done, c.run.starts.size());
        EXPECT_GE(answer.report.workers, 1u);
        if (threads != 0) {
            EXPECT_LE(answer.report.workers, threads);
        }
        if (threads == 1) {
            expect_table(graph, c, answer, full, counts);
            if (testing::Test::HasFatalFailure()) return;
            first = answer;
            continue;
        }
        // The same bytes whatever the number of workers.
        ASSERT_EQ(answer.costs, first.costs);
        ASSERT_EQ(answer.hops, first.hops);
    }
}

// Pairs among the case's live sources and its targets, some of them a
// source paired with itself.
std::vector<uint32_t> batch_pairs(rng& random, const test_graph& graph, const table_case& c) {
    std::vector<uint32_t> sources;
    for (const uint32_t s : c.run.starts) {
        if (s != 0 && s < graph.node_slots()) sources.push_back(s);
    }
    std::vector<uint32_t> pairs;
    if (sources.empty()) return pairs;
    const uint32_t count = random.below(12);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t source = sources[random.below(sources.size())];
        uint32_t target = source;
        if (!c.targets.empty() && !random.one_in(5)) target = c.targets[random.below(c.targets.size())];
        pairs.insert(pairs.end(), {source, target});
    }
    return pairs;
}

void check_batches(rng& random, const test_graph& graph, const table_case& c, tally& counts) {
    const std::vector<uint32_t> pairs = batch_pairs(random, graph, c);
    // Each pair starts at its source with cost 0.
    run_spec from_zero = c.run;
    from_zero.start_costs.clear();
    table_test::batch_answer first;
    for (const uint32_t threads : {1u, 2u, 3u, 4u, 0u}) {
        SCOPED_TRACE(testing::Message() << "batch of " << pairs.size() / 2 << " pairs, " << threads << " threads");
        table_test::table_host host;
        host.threads = threads;
        const table_test::batch_answer answer = table_test::run_batch(graph, c.run, pairs, c.landmarks, host, c.flags);
        ASSERT_TRUE(answer.made);
        ASSERT_EQ(answer.status, GRAPH_GRAPH_OK);
        ASSERT_EQ(answer.pairs_done, pairs.size() / 2);
        if (threads == 1) {
            auto query = query_test::make_query(graph.get());
            for (uint64_t i = 0; i < answer.pairs_done; ++i) {
                from_zero.starts = {pairs[2 * i]};
                const auto full = query_test::run_query(query.get(), graph, from_zero);
                table_test::expect_batch_pair(graph, c.run, answer, pairs[2 * i], pairs[2 * i + 1], i, full);
                if (testing::Test::HasFatalFailure()) return;
                counts.batch_paths += answer.offsets[i + 1] - answer.offsets[i];
            }
            first = answer;
            continue;
        }
        ASSERT_EQ(answer.costs, first.costs);
        ASSERT_EQ(answer.offsets, first.offsets);
        ASSERT_EQ(answer.edges, first.edges);
    }
}

struct landmarks_deleter {
    void operator()(graph_graph_landmarks_t* index) const { graph_graph_landmarks_destroy(index); }
};

TEST(TableRandomTest, TablesAndBatchesMatchFullRunsFromEachSource) {
    tally counts;
    for (uint64_t seed = 1; seed <= 90; ++seed) {
        rng random{seed * 0x9E3779B97F4A7C15ull};
        const auto kind = static_cast<shape>(seed % 3);
        SCOPED_TRACE(testing::Message() << "seed " << seed << ", " << kShapeNames[seed % 3]);
        auto graph = build(random, kind);
        // An index over the graph as it is now; a third of the seeds then
        // add an edge, after which no table may use it.
        graph_graph_landmarks_args_t index_args{};
        index_args.size = sizeof index_args;
        index_args.landmark_count = 1 + random.below(4);
        index_args.graph = graph->get();
        const std::vector<int64_t> built_scale = index_scale();
        index_args.type_cost_scale = built_scale.data();
        index_args.thread_count = 1;
        index_args.seed = static_cast<uint32_t>(seed);
        int status = 1;
        const std::unique_ptr<graph_graph_landmarks_t, landmarks_deleter> index(
            graph_graph_landmarks_create(&index_args, &status));
        ASSERT_EQ(status, GRAPH_GRAPH_OK);
        const graph_facts facts = facts_of(*graph);
        const bool stale = random.one_in(3);
        if (stale) {
            const uint32_t a = facts.live[random.below(facts.live.size())];
            const uint32_t b = facts.live[random.below(facts.live.size())];
            graph->add_edge(edge_spec{a, b, 1, 0, 0, false});
        }
        // A negative step under the index's scale leaves it without
        // landmarks, which no table may use either.
        graph_graph_landmarks_info_t info{};
        info.size = sizeof info;
        graph_graph_landmarks_get_info(index.get(), &info);
        if (stale) {
            ASSERT_EQ(info.current, 0u);
        }
        const bool index_current = info.current != 0 && info.landmark_count != 0;

        for (uint32_t k = 0; k < 8; ++k) {
            const auto lean_kind = static_cast<lean>(k % 4);
            const table_case c = random_case(random, *graph, facts, lean_kind, index.get());
            SCOPED_TRACE(testing::Message()
                         << "case " << k << ": " << c.run.starts.size() << " sources, " << c.targets.size()
                         << " targets, reverse " << c.run.reverse << ", limit " << c.run.max_cost << ", scale "
                         << (c.run.scale.empty() ? "none" : "given") << ", hooks " << (c.run.edge_fn != nullptr)
                         << (c.run.node_fn != nullptr) << ", flags " << c.flags << ", start costs "
                         << !c.run.start_costs.empty() << ", index " << (c.landmarks != nullptr));
            check_tables(*graph, c, index_current, counts);
            if (HasFatalFailure()) return;
            check_batches(random, *graph, c, counts);
            if (HasFatalFailure()) return;
        }
    }
    // Every way of searching a table was taken, and the answers were not
    // all one kind.
    EXPECT_GT(counts.methods[GRAPH_GRAPH_TABLE_FROM_SOURCES], 50u);
    EXPECT_GT(counts.methods[GRAPH_GRAPH_TABLE_FROM_TARGETS], 50u);
    EXPECT_GT(counts.methods[GRAPH_GRAPH_TABLE_LANDMARKS], 20u);
    EXPECT_GT(counts.landmarks_with_node_hook, 6u);
    EXPECT_GT(counts.landmarks_with_edge_hook, 3u);
    EXPECT_GT(counts.edge_hook_kept_out, 0u);
    EXPECT_GT(counts.reached_cells, 2000u);
    EXPECT_GT(counts.unreached_cells, 200u);
    EXPECT_GT(counts.batch_paths, 500u);
}

}  // namespace
