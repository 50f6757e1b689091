// Searches on random graphs checked against an independent reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>

#include "graph/search/query_object.h"
#include "tests/graph/support/query_test_support.h"

namespace {

using query_test::edge_spec;
using query_test::run_spec;
using query_test::test_graph;

// A random edge between two nodes that `endpoint` picks: a loop now and
// then, directed or not, with a data word for the hooks and a few types.
edge_spec random_edge(std::mt19937_64& random, const std::function<uint32_t()>& endpoint) {
    edge_spec edge;
    edge.from = endpoint();
    edge.to = random() % 16 == 0 ? edge.from : endpoint();
    edge.cost = static_cast<int64_t>(random() % 50);
    edge.type = static_cast<uint32_t>(random() % 4);
    edge.data = random() % 3 == 0 ? static_cast<uint32_t>(random() % 40) : 0;
    edge.directed = random() % 3 == 0;
    return edge;
}

// Random multigraph with loops, parallel edges, directed and undirected
// edges, data words for the hooks and a few types.
std::unique_ptr<test_graph> build(std::mt19937_64& random, uint32_t node_count, uint32_t edge_count) {
    auto graph = std::make_unique<test_graph>();
    for (uint32_t i = 0; i < node_count; ++i) {
        graph->add_nodes(1, random() % 3 == 0 ? static_cast<uint32_t>(random() % 30) : 0);
    }
    std::uniform_int_distribution<uint32_t> node(1, node_count);
    std::vector<edge_spec> edges;
    for (uint32_t i = 0; i < edge_count; ++i) {
        const edge_spec edge = random_edge(random, [&] { return node(random); });
        edges.push_back(edge);
        if (random() % 8 == 0) edges.push_back(edge);  // parallel edge
    }
    if (!edges.empty()) graph->add_edges(edges);
    return graph;
}

// Up to four edges per node on average.
std::unique_ptr<test_graph> build_small(std::mt19937_64& random, uint32_t node_count) {
    return build(random, node_count, static_cast<uint32_t>(random() % (node_count * 4)));
}

// Up to `most` distinct identifiers of `ids`, drawn at random.
std::vector<uint32_t> draw(std::mt19937_64& random, std::vector<uint32_t> ids, uint64_t most) {
    std::shuffle(ids.begin(), ids.end(), random);
    ids.resize(std::min<uint64_t>(ids.size(), random() % (most + 1)));
    return ids;
}

// Takes the graph through what a long-lived one goes through: removals of
// nodes and edges (with and without remove_isolated), mostly a recycle, and
// additions that take the freed identifiers again, with new edges between
// live nodes. Its tables then have holes, lists hold their entries out of
// insertion order, blocks come from the pool's free lists, and a query that
// ran before finds a graph of another shape.
void churn(std::mt19937_64& random, test_graph& graph) {
    for (int round = 0; round < 3; ++round) {
        const std::vector<uint32_t> live_nodes = graph.live_nodes();
        graph.remove_nodes(draw(random, live_nodes, live_nodes.size() / 4), random() % 2 == 0);
        const std::vector<uint32_t> live_edges = graph.live_edges();
        graph.remove_edges(draw(random, live_edges, live_edges.size() / 3), random() % 2 == 0);
        if (random() % 4 != 0) graph.recycle();
        const uint32_t added = static_cast<uint32_t>(random() % 12);
        for (uint32_t i = 0; i < added; ++i) {
            graph.add_nodes(1, random() % 3 == 0 ? static_cast<uint32_t>(random() % 30) : 0);
        }
        const std::vector<uint32_t> ends = graph.live_nodes();
        if (ends.empty()) continue;
        std::vector<edge_spec> edges(random() % (2 * ends.size() + 1));
        for (edge_spec& edge : edges) edge = random_edge(random, [&] { return ends[random() % ends.size()]; });
        graph.add_edges(edges);
    }
}

// Start nodes are drawn from `candidates`.
run_spec random_run(std::mt19937_64& random, const std::vector<uint32_t>& candidates) {
    run_spec spec;
    const uint32_t starts = static_cast<uint32_t>(random() % 5);
    for (uint32_t i = 0; i < starts && !candidates.empty(); ++i) {
        spec.starts.push_back(candidates[random() % candidates.size()]);
    }
    // Half of the runs have no start costs: all start nodes then tie on
    // cost 0 and via_edge 0, where the order is easiest to get wrong.
    if (random() % 2 == 0) {
        for (uint32_t i = 0; i < starts; ++i) spec.start_costs.push_back(static_cast<int64_t>(random() % 120) - 20);
    }
    spec.max_cost = random() % 3 == 0 ? static_cast<int64_t>(random() % 150) - 10 : 0;
    if (random() % 2 == 0) {
        const int64_t factors[] = {65536, 32768, 100000, 0, -65536, 1, 196608};
        spec.scale.resize(256);
        for (auto& factor : spec.scale) factor = factors[random() % 7];
    }
    if (random() % 2 == 0) spec.edge_fn = query_test::rule_edge_hook;
    if (random() % 2 == 0) spec.node_fn = query_test::rule_node_hook;
    spec.reverse = random() % 2 == 0;
    return spec;
}

// The graph of each seed is searched as built, then again after churn().
const char* const kPhases[] = {"as built", "after removals, recycles and additions"};

TEST(QueryRandomTest, EveryRunMatchesTheReference) {
    uint64_t reached[2] = {};
    for (uint64_t seed = 1; seed <= 200; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937_64 random(seed);
        const uint32_t node_count = 1 + static_cast<uint32_t>(random() % 120);
        auto graph = build_small(random, node_count);
        // Several runs on one query, before and after the graph changed:
        // each must stand on its own.
        auto query = query_test::make_query(graph->get());
        for (int phase = 0; phase < 2; ++phase) {
            SCOPED_TRACE(kPhases[phase]);
            if (phase == 1) churn(random, *graph);
            const std::vector<uint32_t> starts = graph->live_nodes();
            for (int run = 0; run < 8; ++run) {
                SCOPED_TRACE(testing::Message() << "run " << run);
                const run_spec spec = random_run(random, starts);
                const auto table = query_test::run_query(query.get(), *graph, spec);
                query_test::expect_cheapest_paths(*graph, spec, table);
                for (const auto& record : table) reached[phase] += record.origin != 0 ? 1 : 0;
                ASSERT_EQ(query->ahead.frontier.count, 1u) << "a run drains the frontier";
                // A reused query clears only what its last run wrote; the
                // table must still be byte for byte that of a fresh query.
                auto fresh = query_test::make_query(graph->get());
                const auto fresh_table = query_test::run_query(fresh.get(), *graph, spec);
                ASSERT_EQ(std::memcmp(table.data(), fresh_table.data(), table.size() * sizeof(table[0])), 0);
                if (HasFatalFailure()) return;
            }
        }
    }
    // Guards against a generator that leaves the searches trivial.
    EXPECT_GT(reached[0], 20000u);
    EXPECT_GT(reached[1], 20000u);
}

// ---- the search written down literally -----------------------------------
//
// A binary heap of record pointers, ordered by the five keys as the records
// hold them (cost, via_edge, origin, hops, heap_index), with swaps that set
// heap_index at every step, seeded and drained check by check. Slow, but it
// leaves nothing to interpretation: the library's table must match it byte
// for byte, stale heap_index values included, and its hooks must see the
// same calls with the same table. Steps are never negative here, where the
// library deliberately departs from it.
class literal_search {
  public:
    // Like a run, stores the table's address in `result` before seeding.
    literal_search(graph_graph_t* graph, const graph_graph_query_args_t& args, graph_graph_query_node_t** result)
        : args_(args) {
        uint64_t node_slots = 0;
        uint64_t edge_slots = 0;
        graph_graph_get_graph_data(graph, &nodes_, &node_slots, &edges_, &edge_slots, &adjacency_);
        records.assign(node_slots, graph_graph_query_node_t{});
        *result = records.data();
        max_cost_ = args.max_cost > 0 ? args.max_cost : GRAPH_GRAPH_QUERY_NO_LIMIT;
        for (uint64_t i = 0; i < args.start_count; ++i) {
            int64_t cost = args.start_costs != nullptr ? args.start_costs[i] : 0;
            const uint32_t n = args.start_nodes[i];
            if (args.node_fn != nullptr && nodes_[n].data != 0) {
                int64_t extra = 0;
                if (args.node_fn(args.node_user, &nodes_[n], nullptr, &extra, &args)) {
                    if (extra < 0) continue;
                    cost += extra;
                }
            }
            if (cost > max_cost_) continue;
            offer(n, cost, 0, n, 0);
        }
        while (heap_.size() > 1) relax_all(pop());
    }

    std::vector<graph_graph_query_node_t> records;

  private:
    bool before(const graph_graph_query_node_t* a, const graph_graph_query_node_t* b) const {
        if (a->cost != b->cost) return a->cost < b->cost;
        if (a->via_edge != b->via_edge) return a->via_edge < b->via_edge;
        if (a->origin != b->origin) return a->origin < b->origin;
        if (a->hops != b->hops) return a->hops < b->hops;
        return a->heap_index < b->heap_index;
    }
    void swap_slots(size_t i, size_t j) {
        std::swap(heap_[i], heap_[j]);
        heap_[i]->heap_index = static_cast<uint16_t>(i);
        heap_[j]->heap_index = static_cast<uint16_t>(j);
    }
    void climb(size_t i) {
        while (i > 1 && before(heap_[i], heap_[i / 2])) {
            swap_slots(i, i / 2);
            i /= 2;
        }
        heap_[i]->heap_index = static_cast<uint16_t>(i);
    }
    void sink(size_t i) {
        while (2 * i + 1 < heap_.size()) {
            const size_t child = before(heap_[2 * i], heap_[2 * i + 1]) ? 2 * i : 2 * i + 1;
            if (!before(heap_[child], heap_[i])) return;
            swap_slots(i, child);
            i = child;
        }
        if (2 * i + 1 == heap_.size() && before(heap_[2 * i], heap_[i])) swap_slots(i, 2 * i);
    }
    void reposition(graph_graph_query_node_t* record) {
        const size_t i = record->heap_index;
        if (i >= 2 && before(record, heap_[i / 2])) {
            climb(i);
        } else {
            sink(i);
        }
    }
    uint32_t pop() {
        graph_graph_query_node_t* top = heap_[1];
        top->heap_index = static_cast<uint16_t>(heap_.size() - 1);
        heap_.back()->heap_index = 1;
        std::swap(heap_[1], heap_.back());
        heap_.pop_back();
        if (heap_.size() > 1) sink(1);
        return static_cast<uint32_t>(top - records.data());
    }
    void offer(uint32_t n, int64_t cost, uint32_t via, uint32_t origin, uint16_t hops) {
        graph_graph_query_node_t& record = records[n];
        const bool unreached = record.origin == 0;
        if (!unreached && cost >= record.cost) return;
        record.cost = cost;
        record.via_edge = via;
        record.origin = origin;
        record.hops = hops;
        if (unreached) {
            heap_.push_back(&record);
            climb(heap_.size() - 1);
        } else {
            reposition(&record);
        }
    }
    void relax_all(uint32_t n) {
        const graph_graph_query_node_t popped = records[n];
        const graph_graph_adjacency_t& list = adjacency_[n];
        for (uint32_t k = 0; k < list.count; ++k) {
            const graph_graph_edge_t& edge = edges_[list.edges[k]];
            int64_t step = edge.cost;
            if (args_.type_cost_scale != nullptr) {
                const int64_t factor = args_.type_cost_scale[edge.type];
                if (factor <= 0) continue;
                step = step * factor / 65536;
            }
            if (edge.data != 0 && args_.edge_fn != nullptr) {
                if (args_.edge_fn(args_.edge_user, &edge, &step, &args_) && step < 0) continue;
            }
            uint32_t far;
            if (edge.directed == 0) {
                far = edge.from == n ? edge.to : edge.from;
            } else {
                if ((args_.reverse != 0 ? edge.to : edge.from) != n) continue;
                far = args_.reverse != 0 ? edge.from : edge.to;
            }
            int64_t total = popped.cost + step;
            if (args_.node_fn != nullptr && nodes_[far].data != 0) {
                int64_t extra = 0;
                if (args_.node_fn(args_.node_user, &nodes_[far], &edge, &extra, &args_)) {
                    if (extra < 0) continue;
                    total += extra;
                }
            }
            if (total > max_cost_) continue;
            offer(far, total, edge.id, popped.origin, static_cast<uint16_t>(popped.hops + 1));
        }
    }

    const graph_graph_query_args_t& args_;
    graph_graph_node_t* nodes_ = nullptr;
    graph_graph_edge_t* edges_ = nullptr;
    graph_graph_adjacency_t* adjacency_ = nullptr;
    std::vector<graph_graph_query_node_t*> heap_{nullptr};
    int64_t max_cost_ = 0;
};

// The hooks of the comparison apply the shared rules and note what they
// were asked and what the table looked like at that moment: a fold of every
// record, heap_index included, which a difference in the frontier's
// arrangement at any hook call would change.
struct hook_watch {
    graph_graph_query_node_t* table = nullptr;  // the run's result cell
    uint32_t slots = 0;
    std::vector<uint64_t> seen;

    void note(uint64_t what) {
        uint64_t fold = what;
        for (uint32_t n = 0; n < slots; ++n) {
            uint64_t bytes[3] = {};
            std::memcpy(bytes, &table[n], sizeof table[n]);
            fold = fold * 1000003u ^ bytes[0] ^ (bytes[1] << 1) ^ (bytes[2] << 2);
        }
        seen.push_back(fold);
    }
};
hook_watch* watching = nullptr;

bool watched_edge_hook(void* user, const graph_graph_edge_t* edge, int64_t* step,
                       const graph_graph_query_args_t* args) {
    watching->note(edge->id);
    return query_test::rule_edge_hook(user, edge, step, args);
}

bool watched_node_hook(void* user, const graph_graph_node_t* node, const graph_graph_edge_t* edge, int64_t* extra,
                       const graph_graph_query_args_t* args) {
    watching->note((uint64_t{node->id} << 32) | (edge != nullptr ? edge->id : 0));
    return query_test::rule_node_hook(user, node, edge, extra, args);
}

TEST(QueryRandomTest, EveryRunMatchesTheLiteralAlgorithm) {
    uint64_t hook_calls = 0;
    for (uint64_t seed = 1; seed <= 150; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937_64 random(seed * 7919);
        const uint32_t node_count = 1 + static_cast<uint32_t>(random() % 120);
        auto graph = build_small(random, node_count);
        auto query = query_test::make_query(graph->get());
        for (int run = 0; run < 12; ++run) {
            SCOPED_TRACE(testing::Message() << "run " << run << ", " << kPhases[run / 6]);
            if (run == 6) churn(random, *graph);
            run_spec spec = random_run(random, graph->live_nodes());
            if (spec.edge_fn != nullptr) spec.edge_fn = watched_edge_hook;
            if (spec.node_fn != nullptr) spec.node_fn = watched_node_hook;
            const graph_graph_query_args_t args = query_test::args_for(spec);

            hook_watch library_watch;
            library_watch.slots = graph->node_slots();
            watching = &library_watch;
            graph_graph_query_run(query.get(), &args, &library_watch.table);

            hook_watch model_watch;
            model_watch.slots = graph->node_slots();
            watching = &model_watch;
            const literal_search model(graph->get(), args, &model_watch.table);
            watching = nullptr;
            const graph_graph_query_node_t* table = library_watch.table;

            ASSERT_EQ(model.records.size(), graph->node_slots());
            EXPECT_EQ(std::memcmp(table, model.records.data(), model.records.size() * sizeof(*table)), 0);
            EXPECT_EQ(library_watch.seen, model_watch.seen);
            hook_calls += library_watch.seen.size();
            if (HasFailure()) return;
        }
    }
    EXPECT_GT(hook_calls, 1000u);
}

// A root with `mids` children at cost 1, each with `per_mid` leaves. Every
// leaf edge costs more than 1, so all middle nodes leave the frontier before
// any leaf does and all leaves wait at once. (A single hub with that many
// leaves would be simpler, but one list that long is costly for the store.)
// Leaf i (0-based) is node first_leaf + i and hangs on edge first_leaf_edge + i.
struct tree_ids {
    uint32_t root;
    uint32_t first_leaf;
};
tree_ids add_tree(test_graph& graph, uint32_t mids, uint32_t per_mid, uint32_t leaf_data,
                  const std::function<int64_t(uint32_t)>& leaf_cost) {
    const uint32_t root = graph.add_nodes(1);
    const uint32_t first_mid = graph.add_nodes(mids);
    const uint32_t first_leaf = graph.add_nodes(mids * per_mid, leaf_data);
    std::vector<edge_spec> edges;
    for (uint32_t m = 0; m < mids; ++m) edges.push_back({root, first_mid + m, 1});
    for (uint32_t i = 0; i < mids * per_mid; ++i)
        edges.push_back({first_mid + i / per_mid, first_leaf + i, leaf_cost(i)});
    graph.add_edges(edges);
    return {root, first_leaf};
}

// A frontier of more than 65,535 waiting records: positions no longer fit
// heap_index, and decrease-key must still find each record.
int observed_frontier = 0;
bool frontier_watch(void* user, const graph_graph_node_t*, const graph_graph_edge_t*, int64_t*,
                    const graph_graph_query_args_t*) {
    const auto* query = static_cast<const graph_graph_query_t*>(user);
    observed_frontier = std::max(observed_frontier, static_cast<int>(query->ahead.frontier.count) - 1);
    return false;
}

TEST(QueryRandomTest, FrontierBeyondSixteenBitPositions) {
    std::mt19937_64 random(7);
    constexpr uint32_t kMids = 400;
    constexpr uint32_t kPerMid = 250;
    constexpr uint32_t kLeaves = kMids * kPerMid;
    test_graph graph;
    // Data words on the leaves make the watching node hook run; it returns
    // false, so it changes nothing.
    const tree_ids tree =
        add_tree(graph, kMids, kPerMid, 1, [&](uint32_t) { return 1000 + static_cast<int64_t>(random() % 1000000); });
    // Cheap edges among the leaves lower records wherever they wait.
    std::vector<edge_spec> shortcuts;
    for (uint32_t i = 0; i < kLeaves; ++i) {
        shortcuts.push_back({tree.first_leaf + static_cast<uint32_t>(random() % kLeaves),
                             tree.first_leaf + static_cast<uint32_t>(random() % kLeaves),
                             static_cast<int64_t>(random() % 2000)});
    }
    graph.add_edges(shortcuts);
    auto query = query_test::make_query(graph.get());

    run_spec spec;
    spec.starts = {tree.root};
    spec.node_fn = frontier_watch;
    graph_graph_query_args_t args = query_test::args_for(spec);
    args.node_user = query.get();
    graph_graph_query_node_t* table = nullptr;
    graph_graph_query_run(query.get(), &args, &table);
    EXPECT_GT(observed_frontier, 65535);

    // The watching hook returns false, which is the same as no hook.
    spec.node_fn = nullptr;
    const std::vector<graph_graph_query_node_t> watched(table, table + graph.node_slots());
    query_test::expect_cheapest_paths(graph, spec, watched);

    // Without a hook the run keeps positions out of the records; the table,
    // stale heap_index values included, must come out the same byte for byte.
    auto unwatched = query_test::make_query(graph.get());
    const auto plain = query_test::run_query(unwatched.get(), graph, spec);
    ASSERT_EQ(plain.size(), watched.size());
    EXPECT_EQ(std::memcmp(plain.data(), watched.data(), watched.size() * sizeof(watched[0])), 0);
}

// Once the middle nodes are gone all leaves wait together, so the k-th leaf
// popped (in cost order) leaves at frontier size kLeaves - k, and its
// heap_index keeps the low 16 bits of that.
TEST(QueryRandomTest, PoppedRecordsKeepTheLowBitsOfTheLastPosition) {
    constexpr uint32_t kMids = 280;
    constexpr uint32_t kPerMid = 250;
    constexpr uint32_t kLeaves = kMids * kPerMid;
    test_graph graph;
    // Leaf edge costs are 2 + a permutation of 0..kLeaves-1.
    const tree_ids tree =
        add_tree(graph, kMids, kPerMid, 0, [](uint32_t i) { return 2 + static_cast<int64_t>((i * 7919u) % kLeaves); });
    auto query = query_test::make_query(graph.get());
    const auto table = query_test::run_query(query.get(), graph, run_spec{{tree.root}});
    EXPECT_EQ(table[tree.root].heap_index, 1);
    for (uint32_t i = 0; i < kLeaves; ++i) {
        const auto rank = static_cast<uint32_t>(table[tree.first_leaf + i].cost - 3);
        ASSERT_EQ(table[tree.first_leaf + i].heap_index, static_cast<uint16_t>(kLeaves - rank)) << "leaf " << i;
    }
}

}  // namespace
