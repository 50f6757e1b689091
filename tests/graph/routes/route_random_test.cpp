// Route runs of every method on random graphs that change between runs,
// each compared with a full run of the same record on the graph as it is
// then. The landmark index is built now and then, not after every change,
// so runs meet indexes that are current, stale after added edges and
// merges, or still valid after removals; a run must either use the bound
// soundly or fall back, and say which it did. Some graphs hold edges far
// dearer than the rest, so that the index's cells drop low bits; some runs
// have edge hooks that lower steps, which must keep the index out unless the
// caller promises otherwise, and caller bounds that go below zero. Now and
// then the same run is asked of a table and a batch.
//
// GRAPH_ROUTE_SEEDS=N runs N seeds instead of the default.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>

#include "tests/graph/support/route_test_support.h"
#include "tests/graph/support/splitmix.h"

namespace {

using query_test::edge_spec;
using query_test::test_graph;
using route_test::edge_rules;
using route_test::route_case;

struct rng {
    uint64_t state;
    uint64_t operator()() { return graph_test::splitmix(state); }
    uint64_t below(uint64_t n) { return n == 0 ? 0 : (*this)() % n; }
    bool one_in(uint64_t n) { return below(n) == 0; }
};

// ---- graphs ---------------------------------------------------------------

uint32_t random_edge_data(rng& random) { return random.one_in(3) ? 1 + static_cast<uint32_t>(random.below(40)) : 0; }
uint32_t random_node_data(rng& random) { return random.one_in(4) ? 1 + static_cast<uint32_t>(random.below(30)) : 0; }

// A zero now and then: ties between paths, and nodes at the cost of their
// neighbour.
int64_t random_cost(rng& random, int64_t typical) {
    return random.one_in(10) ? 0 : 1 + static_cast<int64_t>(random.below(static_cast<uint64_t>(typical)));
}

edge_spec make_edge(rng& random, uint32_t from, uint32_t to, int64_t cost) {
    edge_spec edge;
    edge.from = from;
    edge.to = to;
    edge.cost = cost;
    edge.type = static_cast<uint32_t>(random.below(4));
    edge.data = random_edge_data(random);
    edge.directed = random.one_in(5);
    if (edge.directed && random.one_in(2)) std::swap(edge.from, edge.to);
    return edge;
}

uint32_t pick_live(rng& random, const test_graph& graph) {
    const std::vector<uint32_t> live = graph.live_nodes();
    return live.empty() ? 0 : live[random.below(live.size())];
}

void add_plain_nodes(rng& random, test_graph& graph, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) graph.add_nodes(1, random_node_data(random));
}

// A grid whose horizontal and vertical neighbours are joined; a fifth of the
// edges one-way.
void build_grid(rng& random, test_graph& graph, int64_t typical) {
    const uint32_t width = 3 + static_cast<uint32_t>(random.below(14));
    const uint32_t height = 2 + static_cast<uint32_t>(random.below(12));
    add_plain_nodes(random, graph, width * height);
    std::vector<edge_spec> edges;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t n = 1 + y * width + x;
            if (x + 1 < width) edges.push_back(make_edge(random, n, n + 1, random_cost(random, typical)));
            if (y + 1 < height) edges.push_back(make_edge(random, n, n + width, random_cost(random, typical)));
        }
    }
    graph.add_edges(edges);
}

// Random endpoints: several components, loops and parallel edges.
void build_sparse(rng& random, test_graph& graph) {
    const uint32_t count = 2 + static_cast<uint32_t>(random.below(200));
    add_plain_nodes(random, graph, count);
    std::vector<edge_spec> edges;
    const uint32_t edge_count = static_cast<uint32_t>(random.below(2 * count));
    for (uint32_t i = 0; i < edge_count; ++i) {
        const auto from = 1 + static_cast<uint32_t>(random.below(count));
        const uint32_t to = random.one_in(20) ? from : 1 + static_cast<uint32_t>(random.below(count));
        edges.push_back(make_edge(random, from, to, random_cost(random, 40)));
        if (random.one_in(10)) edges.push_back(edges.back());
    }
    // A hub now and then, with more edges than the search reads at once.
    if (random.one_in(3)) {
        const auto hub = 1 + static_cast<uint32_t>(random.below(count));
        for (uint64_t i = 17 + random.below(32); i > 0; --i) {
            const auto to = 1 + static_cast<uint32_t>(random.below(count));
            edges.push_back(make_edge(random, hub, to, random_cost(random, 40)));
        }
    }
    if (!edges.empty()) graph.add_edges(edges);
}

// Points in a square, each joined to its three nearest: the costs follow the
// distances, as on roads, so that landmarks give tight bounds.
void build_roads(rng& random, test_graph& graph) {
    const uint32_t count = 20 + static_cast<uint32_t>(random.below(300));
    std::vector<std::pair<int64_t, int64_t>> at(count);
    for (auto& point : at) point = {static_cast<int64_t>(random.below(1000)), static_cast<int64_t>(random.below(1000))};
    add_plain_nodes(random, graph, count);
    std::set<std::pair<uint32_t, uint32_t>> joined;
    std::vector<edge_spec> edges;
    for (uint32_t i = 0; i < count; ++i) {
        std::vector<std::pair<int64_t, uint32_t>> by_distance;
        for (uint32_t j = 0; j < count; ++j) {
            if (j == i) continue;
            const int64_t dx = at[i].first - at[j].first;
            const int64_t dy = at[i].second - at[j].second;
            by_distance.push_back({static_cast<int64_t>(std::sqrt(static_cast<double>(dx * dx + dy * dy))), j});
        }
        std::partial_sort(by_distance.begin(), by_distance.begin() + std::min<size_t>(3, by_distance.size()),
                          by_distance.end());
        for (size_t k = 0; k < std::min<size_t>(3, by_distance.size()); ++k) {
            const uint32_t j = by_distance[k].second;
            if (!joined.insert({std::min(i, j), std::max(i, j)}).second) continue;
            const int64_t cost = random.one_in(30) ? 0 : by_distance[k].first + static_cast<int64_t>(random.below(6));
            edges.push_back(make_edge(random, i + 1, j + 1, cost));
        }
    }
    graph.add_edges(edges);
}

const char* const kShapes[] = {"grid", "sparse", "roads"};

// Costs far beyond 32 bits among the small ones: nodes hung off the graph by
// one dear edge, which farthest selection takes as landmarks, so that the
// index's cells drop low bits; a few dear edges inside the graph. With
// `huge` one edge passes 2^60, where goal-directed sums could wrap.
void add_dear_edges(rng& random, test_graph& graph, bool huge, uint64_t least_bits) {
    // Mostly 2^least_bits or twice that, where the low bits the cells drop
    // are worth a step or a few; now and then up to 2^44.
    const auto dear = [&] {
        const uint64_t bits = random.one_in(3) ? 38 + random.below(7) : least_bits + random.below(2);
        return (int64_t{1} << bits) + static_cast<int64_t>(random.below(1000));
    };
    // One draw per statement: the order of arguments is the compiler's.
    std::vector<edge_spec> edges;
    for (uint64_t i = 1 + random.below(3); i > 0; --i) {
        const uint32_t at = pick_live(random, graph);
        const uint32_t hung = graph.add_nodes(1, random_node_data(random));
        const int64_t cost = dear();
        edges.push_back(make_edge(random, at, hung, cost));
    }
    for (uint64_t i = random.below(3); i > 0; --i) {
        const uint32_t from = pick_live(random, graph);
        const uint32_t to = pick_live(random, graph);
        const int64_t cost = dear();
        edges.push_back(make_edge(random, from, to, cost));
    }
    if (huge) {
        const uint32_t at = pick_live(random, graph);
        edges.push_back(make_edge(random, at, graph.add_nodes(1), (int64_t{1} << 60) + 12345));
    }
    graph.add_edges(edges);
}

// ---- changes ----------------------------------------------------------------

std::vector<uint32_t> draw(rng& random, std::vector<uint32_t> ids, uint64_t most) {
    for (size_t i = ids.size(); i > 1; --i) std::swap(ids[i - 1], ids[random.below(i)]);
    ids.resize(std::min<uint64_t>(ids.size(), random.below(most + 1)));
    return ids;
}

void add_random_edges(rng& random, test_graph& graph, int64_t typical) {
    std::vector<edge_spec> edges;
    for (uint64_t i = 1 + random.below(6); i > 0; --i) {
        const uint32_t from = pick_live(random, graph);
        const uint32_t to = pick_live(random, graph);
        if (from == 0) return;
        edges.push_back(make_edge(random, from, to, random_cost(random, typical)));
    }
    graph.add_edges(edges);
}

// A merge of a small piece: new nodes under source identifiers that no node
// of the graph has, joined among themselves and to live nodes of the graph.
void merge_piece(rng& random, test_graph& graph, int64_t typical) {
    constexpr uint32_t kSource = 0x40000000;
    const auto count = static_cast<uint32_t>(1 + random.below(6));
    std::vector<graph_graph_node_t> nodes(count);
    for (uint32_t i = 0; i < count; ++i) {
        nodes[i].data = random_node_data(random);
        nodes[i].id = kSource + i;
    }
    std::vector<edge_spec> planned;
    for (uint64_t i = random.below(3 * count + 1); i > 0; --i) {
        const auto a = kSource + static_cast<uint32_t>(random.below(count));
        const uint32_t b =
            random.one_in(2) ? pick_live(random, graph) : kSource + static_cast<uint32_t>(random.below(count));
        if (b == 0) continue;
        planned.push_back(make_edge(random, a, b, random_cost(random, typical)));
    }
    std::vector<graph_graph_edge_t> records(planned.size());
    for (size_t i = 0; i < planned.size(); ++i) {
        records[i].type = planned[i].type;
        records[i].data = planned[i].data;
        records[i].directed = planned[i].directed ? 1 : 0;
        records[i].from = planned[i].from;
        records[i].to = planned[i].to;
        records[i].cost = planned[i].cost;
    }
    std::vector<uint32_t> node_ids(count);
    std::vector<uint32_t> edge_ids(planned.size());
    graph_graph_add_graph(graph.get(), nodes.data(), count, node_ids.data(), sizeof(uint32_t), records.data(),
                          records.size(), edge_ids.data(), sizeof(uint32_t));
    const auto mapped = [&](uint32_t value) { return value >= kSource ? node_ids[value - kSource] : value; };
    for (uint32_t i = 0; i < count; ++i) {
        if (node_ids[i] > graph.nodes.size()) graph.nodes.resize(node_ids[i]);
        graph.nodes[node_ids[i] - 1] = query_test::node_spec{nodes[i].data};
    }
    for (size_t i = 0; i < planned.size(); ++i) {
        edge_spec edge = planned[i];
        edge.from = mapped(edge.from);
        edge.to = mapped(edge.to);
        if (edge_ids[i] > graph.edges.size()) graph.edges.resize(edge_ids[i]);
        graph.edges[edge_ids[i] - 1] = edge;
    }
}

// New data words switch hooks on and off: the costs of later runs change,
// never below what the index assumed, since these hooks only raise.
void update_data(rng& random, test_graph& graph) {
    const std::vector<uint32_t> nodes = draw(random, graph.live_nodes(), 6);
    std::vector<uint32_t> values;
    for (const uint32_t n : nodes) {
        values.push_back(random_node_data(random));
        graph.nodes[n - 1].data = values.back();
    }
    graph_graph_update_node_data(graph.get(), nodes.data(), values.data(), nodes.size());
    const std::vector<uint32_t> edges = draw(random, graph.live_edges(), 6);
    values.clear();
    for (const uint32_t e : edges) {
        values.push_back(random_edge_data(random));
        graph.edges[e - 1].data = values.back();
    }
    graph_graph_update_edge_data(graph.get(), edges.data(), values.data(), edges.size());
}

// The recycle callback of a host that keeps a query: it refreshes the query
// from the record, as the header suggests, before the next run.
struct recycle_watch {
    graph_graph_t* graph = nullptr;
    graph_graph_query_t* query = nullptr;
    uint64_t calls = 0;
    uint64_t wrong_graph = 0;
    uint64_t table_records = 0;  // records in the query's table: node slots at its last run or refresh
};

void on_recycle(uint64_t user, const graph_graph_recycle_info_t* info) {
    auto* watch = reinterpret_cast<recycle_watch*>(static_cast<uintptr_t>(user));
    ++watch->calls;
    if (info->graph != watch->graph) ++watch->wrong_graph;
    graph_graph_query_refresh(watch->query, info->removed_nodes, info->removed_node_count, info->removed_edges,
                              info->removed_edge_count, info->touched_nodes, info->touched_node_count);
    graph_graph_get_graph_data(info->graph, nullptr, &watch->table_records, nullptr, nullptr, nullptr);
}

// ---- scales -------------------------------------------------------------------

std::vector<int64_t> scale_of(std::initializer_list<int64_t> first_types) {
    std::vector<int64_t> scale(256, 65536);
    std::copy(first_types.begin(), first_types.end(), scale.begin());
    return scale;
}

struct named_scale {
    const char* name;
    std::vector<int64_t> factors;  // empty: null
};

// What indexes are built with; all factors positive.
const std::vector<named_scale>& index_scales() {
    static const std::vector<named_scale> scales = {
        {"stored costs", {}},
        {"type 1 at half", scale_of({65536, 32768})},
        {"all doubled", std::vector<int64_t>(256, 131072)},
    };
    return scales;
}

// What runs use: the index's factors, higher ones, lower ones, and a type
// that is never followed.
const std::vector<named_scale>& run_scales() {
    static const std::vector<named_scale> scales = {
        {"stored costs", {}},
        {"type 1 at half", scale_of({65536, 32768})},
        {"all doubled", std::vector<int64_t>(256, 131072)},
        {"mixed, type 3 barred", scale_of({65536, 32768, 196608, 0})},
        {"type 2 at a third", scale_of({65536, 65536, 21845})},
    };
    return scales;
}

int64_t factor(const std::vector<int64_t>& scale, uint32_t type) { return scale.empty() ? 65536 : scale[type]; }

// Whether some type's factor in the run is below the index's: `strictly`
// for a positive one, `barred` for one that keeps the type's edges out of
// the run (lower as a number, though it only makes routes dearer).
struct scale_relation {
    bool strictly = false;
    bool barred = false;
};

scale_relation compare_scales(const std::vector<int64_t>& run, const std::vector<int64_t>& index) {
    scale_relation relation;
    for (uint32_t t = 0; t < 256; ++t) {
        const int64_t r = factor(run, t);
        const int64_t i = factor(index, t);
        if (r < i) (r > 0 ? relation.strictly : relation.barred) = true;
    }
    return relation;
}

// ---- the check ------------------------------------------------------------------

struct index_state {
    route_test::landmarks_ptr index;
    uint64_t built_at = 0;        // shortening count at the build
    size_t scale = 0;             // into index_scales()
    uint32_t landmark_count = 0;  // 0: the index serves no run
    // Some edge at the build was dear enough that a landmark's costs may
    // pass 32 bits, so that cells may have dropped low bits.
    bool cells_may_drop = false;
};

// What a graph holds beyond the usual costs.
struct graph_notes {
    bool huge = false;  // an edge past 2^60: LARGE_COST may end a goal-directed search
};

// A caller's bound: the exact cost to the nearest target under the run's
// rules, loosened or lowered below it, INT64_MAX where no target can be
// reached. Never above it, but at a target, where it counts as 0.
enum class bound_kind {
    exact,
    half,
    zero,
    lowered,         // exact less up to a few steps: below 0 at targets and near them
    far_below,       // a third of the nodes, targets first, at INT64_MIN, -2^62 or -2^40
    any_at_targets,  // exact, but anything at a target, which the library takes as 0
};
const char* const kBoundNames[] = {"exact", "half", "zero", "lowered", "far below", "anything at targets"};

// Bounds that fall along an edge by more than its cost: A* must settle
// nodes again.
bool consistent(bound_kind kind) { return kind != bound_kind::lowered && kind != bound_kind::far_below; }

route_test::potential make_bound(rng& random, const test_graph& graph, const route_case& c, bound_kind kind,
                                 int64_t typical) {
    constexpr int64_t kNone = std::numeric_limits<int64_t>::max();
    const int64_t numerator = kind == bound_kind::zero ? 0 : 1;
    const int64_t denominator = kind == bound_kind::half ? 2 : 1;
    route_test::potential p = route_test::make_potential(graph, c, numerator, denominator);
    const std::set<uint32_t> targets(c.targets.begin(), c.targets.end());
    for (uint32_t v = 1; v < p.bound.size(); ++v) {
        int64_t& b = p.bound[v];
        if (b == kNone) continue;
        if (kind == bound_kind::lowered) {
            b -= static_cast<int64_t>(random.below(3 * static_cast<uint64_t>(typical) + 1));
            if (targets.count(v) != 0) b = -1 - static_cast<int64_t>(random.below(static_cast<uint64_t>(typical)));
        } else if (kind == bound_kind::far_below && (targets.count(v) != 0 || random.one_in(3))) {
            const int64_t far[] = {std::numeric_limits<int64_t>::min(), -(int64_t{1} << 62),
                                   -(int64_t{1} << 40) - static_cast<int64_t>(random.below(1000))};
            b = far[random.below(3)];
        }
    }
    if (kind == bound_kind::any_at_targets) {
        for (const uint32_t t : targets) {
            const int64_t any[] = {kNone, int64_t{1} << 40, 1 + static_cast<int64_t>(random.below(1000)),
                                   -static_cast<int64_t>(random.below(1000))};
            if (t < p.bound.size()) p.bound[t] = any[random.below(4)];
        }
    }
    return p;
}

// What the generator produced, so that the end of the test can tell that
// the comparison was not trivial: runs where the bound was due to be used,
// runs where a fallback was due, targets found and missed.
struct tallies {
    uint64_t runs = 0;
    uint64_t bound_due[5] = {};  // by method: nothing stood against its bound
    uint64_t stale_due = 0;
    uint64_t scale_due = 0;
    uint64_t declared_due = 0;
    uint64_t refused_for_hooks = 0;   // LANDMARKS with an edge hook and no promise
    uint64_t kept_out_for_hooks = 0;  // AUTO: the index would have served but for the edge hook
    uint64_t lowered_kept_out = 0;    // ... and the hook lowered a step the run met
    uint64_t promised_ran = 0;        // an edge hook under the promise, beside the index
    uint64_t dropped_cells_ran = 0;   // LANDMARKS or BIDIRECTIONAL over cells that may have dropped bits
    uint64_t large_cost_seen = 0;
    uint64_t below_zero_bound_ran = 0;  // POTENTIAL with a bound below 0 somewhere
    uint64_t settled_compared = 0;      // LANDMARKS against DIJKSTRA on the same run
    uint64_t reached_targets = 0;
    uint64_t unreached_targets = 0;
    uint64_t table_landmarks = 0;
    uint64_t table_kept_out = 0;  // an edge hook without the promise where landmark rows would fit
    uint64_t batch_pairs = 0;
};

const char* method_name(uint32_t method) {
    static const char* const kNames[] = {"AUTO", "DIJKSTRA", "POTENTIAL", "LANDMARKS", "BIDIRECTIONAL"};
    return method < 5 ? kNames[method] : "unknown";
}

bool promised(const route_case& c) { return (c.flags & GRAPH_GRAPH_ROUTE_HOOKS_NEVER_LOWER) != 0; }
bool declared(const route_case& c) { return (c.flags & GRAPH_GRAPH_ROUTE_STEPS_MAY_FALL) != 0; }
bool any_hook(const route_case& c) { return c.rules != edge_rules::none || c.node_hook; }
// An edge hook keeps the index out unless the caller promises it never
// lowers a step; a node hook only adds or bars.
bool hooks_keep_bounds(const route_case& c) { return c.rules == edge_rules::none || promised(c); }

std::string describe(const route_case& c, const std::string& scale_name, const std::string& index_note) {
    std::ostringstream text;
    text << method_name(c.method) << (declared(c) ? " STEPS_MAY_FALL" : "") << (promised(c) ? " HOOKS_NEVER_LOWER" : "")
         << ", starts";
    for (size_t i = 0; i < c.run.starts.size(); ++i) {
        text << ' ' << c.run.starts[i];
        if (!c.run.start_costs.empty()) text << '@' << c.run.start_costs[i];
    }
    text << ", targets";
    for (const uint32_t t : c.targets) text << ' ' << t;
    text << ", limit " << c.run.max_cost << ", scale " << scale_name << ", edge hook "
         << (c.rules == edge_rules::none      ? "none"
             : c.rules == edge_rules::raising ? "raising"
                                              : "lowering")
         << ", node hook " << (c.node_hook ? "on" : "off") << (c.run.reverse ? ", reverse" : "") << ", " << index_note;
    return text.str();
}

// Whether the hook was asked about an edge whose step it lowers.
bool met_lowered_step(const test_graph& graph, const route_case& c, const route_test::hook_tape& tape) {
    if (c.rules != edge_rules::lowering) return false;
    for (const uint64_t call : tape.calls) {
        if ((call >> 63) != 0) continue;
        const edge_spec& edge = graph.edges[call - 1];
        int64_t step = 0;
        if (edge.data % 4 == 1 && route_test::scaled(c.run, edge, step) && step >= 1) return true;
    }
    return false;
}

// Everything that decides what a route run may report, beside the case.
struct run_facts {
    bool stale = false;
    scale_relation scales;
    const index_state* index = nullptr;
    bool potential = false;
    bool lowered = false;  // the run met a step its hook lowered
    bool huge = false;
};

using outcome = std::pair<uint32_t, uint32_t>;  // method that ran, fallback reported

// The outcomes a run may report. Reasons known before the search keep the
// index out (any of them may be the one named); without them the planned
// method runs, and may still start over as DIJKSTRA: LARGE_COST past 2^60,
// STEP_FELL when the caller's bound met a step the hook lowered (for
// POTENTIAL the bound already covers the hooks, so it may also pass).
std::set<outcome> allowed_outcomes(const route_case& c, const run_facts& f) {
    const auto mid_run = [&](uint32_t method, std::set<outcome>& out) {
        out.insert({method, GRAPH_GRAPH_FALLBACK_NONE});
        if (f.huge) out.insert({GRAPH_GRAPH_ROUTE_DIJKSTRA, GRAPH_GRAPH_FALLBACK_LARGE_COST});
        if (method == GRAPH_GRAPH_ROUTE_POTENTIAL && f.lowered) {
            out.insert({GRAPH_GRAPH_ROUTE_DIJKSTRA, GRAPH_GRAPH_FALLBACK_STEP_FELL});
        }
    };
    std::set<outcome> out;
    if (c.method == GRAPH_GRAPH_ROUTE_DIJKSTRA) return {{GRAPH_GRAPH_ROUTE_DIJKSTRA, GRAPH_GRAPH_FALLBACK_NONE}};
    if (c.method == GRAPH_GRAPH_ROUTE_POTENTIAL) {
        if (declared(c)) return {{GRAPH_GRAPH_ROUTE_DIJKSTRA, GRAPH_GRAPH_FALLBACK_DECLARED}};
        mid_run(GRAPH_GRAPH_ROUTE_POTENTIAL, out);
        return out;
    }
    // Why the index cannot serve: any reason that holds may be named. A
    // barred type is lower as a number, though it only makes routes dearer.
    std::set<uint32_t> problems;
    if (declared(c)) problems.insert(GRAPH_GRAPH_FALLBACK_DECLARED);
    if (f.stale) problems.insert(GRAPH_GRAPH_FALLBACK_STALE_INDEX);
    if (f.index->landmark_count == 0) problems.insert(GRAPH_GRAPH_FALLBACK_STEP_FELL);
    if (f.scales.strictly) problems.insert(GRAPH_GRAPH_FALLBACK_SCALE);
    if (problems.empty()) {
        if (f.scales.barred) problems.insert(GRAPH_GRAPH_FALLBACK_SCALE);
        problems.insert(hooks_keep_bounds(c) ? GRAPH_GRAPH_FALLBACK_NONE : GRAPH_GRAPH_FALLBACK_HOOKS);
    }
    if (c.method != GRAPH_GRAPH_ROUTE_AUTO) {
        for (const uint32_t problem : problems) {
            if (problem == GRAPH_GRAPH_FALLBACK_NONE) {
                mid_run(c.method, out);
            } else {
                out.insert({GRAPH_GRAPH_ROUTE_DIJKSTRA, problem});
            }
        }
        return out;
    }
    // AUTO names a reason only when the index could have served the shape.
    const std::set<uint32_t> distinct(c.targets.begin(), c.targets.end());
    const bool shape_fits = !c.targets.empty() && distinct.size() <= 8;
    const bool bidirectional_fits = c.targets.size() == 1 && c.run.starts.size() == 1 && !any_hook(c);
    for (const uint32_t problem : problems) {
        if (shape_fits && problem == GRAPH_GRAPH_FALLBACK_NONE) {
            // Bidirectional search needs exact cells; over cells that
            // dropped low bits A* serves.
            if (!bidirectional_fits || f.index->cells_may_drop) mid_run(GRAPH_GRAPH_ROUTE_LANDMARKS, out);
            if (bidirectional_fits) mid_run(GRAPH_GRAPH_ROUTE_BIDIRECTIONAL, out);
            continue;
        }
        uint32_t fallback = shape_fits ? problem : GRAPH_GRAPH_FALLBACK_NONE;
        if (f.potential && !declared(c)) {
            if (fallback == GRAPH_GRAPH_FALLBACK_NONE) {
                mid_run(GRAPH_GRAPH_ROUTE_POTENTIAL, out);
            } else {
                // The index's reason stands, unless the search itself ends
                // in one of its own.
                std::set<outcome> potential_run;
                mid_run(GRAPH_GRAPH_ROUTE_POTENTIAL, potential_run);
                for (outcome o : potential_run) {
                    if (o.second == GRAPH_GRAPH_FALLBACK_NONE) o.second = fallback;
                    out.insert(o);
                }
            }
            continue;
        }
        if (f.potential && fallback == GRAPH_GRAPH_FALLBACK_NONE) fallback = GRAPH_GRAPH_FALLBACK_DECLARED;
        out.insert({GRAPH_GRAPH_ROUTE_DIJKSTRA, fallback});
    }
    return out;
}

std::string describe(const std::set<outcome>& outcomes) {
    std::ostringstream text;
    for (const outcome& o : outcomes) text << ' ' << method_name(o.first) << '/' << o.second;
    return text.str();
}

// ---- tables and batches of the same run ---------------------------------------

// Walks a batch path forward from `source` under the case's rules: it must
// end at `target` and its steps and entries add up to `cost`.
std::string walk_forward(const test_graph& graph, const route_case& c, uint32_t source, uint32_t target, int64_t cost,
                         const uint32_t* path, uint64_t length) {
    const std::optional<int64_t> seed = route_test::model_entry(graph, c, source, 0);
    if (!seed) return "the path starts at a node its hook bars";
    int64_t sum = *seed;
    uint32_t at = source;
    for (uint64_t i = 0; i < length; ++i) {
        const uint32_t e = path[i];
        if (e == 0 || e > graph.edges.size()) return "path edge " + std::to_string(e) + " does not exist";
        uint32_t to = 0;
        const std::optional<int64_t> step = route_test::model_step(graph, c, e, at, to);
        if (!step) return "path edge " + std::to_string(e) + " cannot be taken from node " + std::to_string(at);
        const std::optional<int64_t> extra = route_test::model_entry(graph, c, to, e);
        if (!extra) return "path edge " + std::to_string(e) + " enters a node its hook bars";
        sum += *step + *extra;
        at = to;
    }
    if (at != target) return "the path ends at " + std::to_string(at);
    if (sum != cost) return "the path adds up to " + std::to_string(sum) + ", not " + std::to_string(cost);
    return {};
}

// The run's starts as the sources of a table, and a few of its targets; the
// same pairs as a batch. Each cell is what a full run from that source alone
// leaves at the target, whatever the table chose. Landmark rows only where
// the index could serve, and never beside an edge hook without the promise.
bool check_table_and_batch(rng& random, const test_graph& graph, const route_case& c, const run_facts& f,
                           tallies& tally) {
    route_case shape = c;
    const size_t kept = std::min<size_t>(c.targets.size(), 1 + random.below(3));
    shape.targets.erase(shape.targets.begin() + static_cast<std::ptrdiff_t>(kept), shape.targets.end());
    if (shape.targets.empty() || shape.run.starts.empty()) return true;
    route_test::route_call call(shape, f.index->index.get(), nullptr, nullptr);
    const uint32_t table_flags = c.flags & GRAPH_GRAPH_ROUTE_HOOKS_NEVER_LOWER;
    const size_t sources = shape.run.starts.size();
    const size_t targets = shape.targets.size();
    std::vector<int64_t> costs(sources * targets, -7);
    std::vector<uint16_t> hops(sources * targets, 0xBEEF);
    graph_graph_table_args_t table{};
    table.size = sizeof table;
    table.thread_count = 1;
    table.graph = graph.get();
    table.run = &call.run;
    table.target_nodes = shape.targets.data();
    table.target_count = targets;
    table.landmarks = f.index->index.get();
    table.costs = costs.data();
    table.hops = hops.data();
    table.flags = table_flags;
    graph_graph_table_report_t report{};
    report.size = sizeof report;
    const int status = graph_graph_table_run(&table, &report);
    if (status != GRAPH_GRAPH_OK) {
        ADD_FAILURE() << "table refused: " << status;
        return false;
    }
    // The method, by shape: no negative step ever comes up here.
    const bool landmark_rows_fit = !f.stale && f.index->landmark_count != 0 && targets <= 2 && !f.scales.strictly;
    uint32_t want = GRAPH_GRAPH_TABLE_FROM_SOURCES;
    if (!any_hook(shape) && targets * 2 < sources) {
        want = GRAPH_GRAPH_TABLE_FROM_TARGETS;
    } else if (landmark_rows_fit && hooks_keep_bounds(shape)) {
        want = GRAPH_GRAPH_TABLE_LANDMARKS;
    } else if (landmark_rows_fit) {
        ++tally.table_kept_out;
    }
    tally.table_landmarks += report.method == GRAPH_GRAPH_TABLE_LANDMARKS ? 1 : 0;
    bool ok = true;
    const auto fail = [&](const std::string& what) {
        ADD_FAILURE() << what;
        ok = false;
    };
    if (report.method != want) {
        fail("table searched by method " + std::to_string(report.method) + ", expected " + std::to_string(want));
    }
    auto query = query_test::make_query(graph.get());
    std::vector<uint32_t> pairs;
    for (size_t i = 0; i < sources && ok; ++i) {
        route_case alone = shape;
        alone.run.starts = {shape.run.starts[i]};
        alone.run.start_costs.clear();
        if (!shape.run.start_costs.empty()) alone.run.start_costs = {shape.run.start_costs[i]};
        const std::vector<graph_graph_query_node_t> full = route_test::full_run(query.get(), graph, alone);
        for (size_t j = 0; j < targets; ++j) {
            const graph_graph_query_node_t& record = full[shape.targets[j]];
            const int64_t cost = record.origin != 0 ? query_test::cost_of(record) : GRAPH_GRAPH_TABLE_UNREACHED;
            if (costs[i * targets + j] != cost) {
                fail("table cell " + std::to_string(i) + ", " + std::to_string(j) + ": " +
                     std::to_string(costs[i * targets + j]) + ", full run " + std::to_string(cost));
            }
            if (report.method == GRAPH_GRAPH_TABLE_FROM_SOURCES &&
                hops[i * targets + j] != (cost == GRAPH_GRAPH_TABLE_UNREACHED ? 0 : record.hops)) {
                fail("table hops " + std::to_string(i) + ", " + std::to_string(j) + " are not the full run's");
            }
            pairs.insert(pairs.end(), {shape.run.starts[i], shape.targets[j]});
        }
    }
    if (!ok) return false;

    graph_graph_batch_args_t batch_args{};
    batch_args.size = sizeof batch_args;
    batch_args.thread_count = 1;
    batch_args.graph = graph.get();
    batch_args.run = &call.run;
    batch_args.pairs = pairs.data();
    batch_args.pair_count = pairs.size() / 2;
    batch_args.landmarks = f.index->index.get();
    batch_args.flags = table_flags;
    int batch_status = 1;
    graph_graph_batch_t* batch = graph_graph_batch_run(&batch_args, &batch_status);
    if (batch == nullptr || batch_status != GRAPH_GRAPH_OK) {
        ADD_FAILURE() << "batch refused: " << batch_status;
        graph_graph_batch_destroy(batch);
        return false;
    }
    graph_graph_batch_result_t result{};
    result.size = sizeof result;
    graph_graph_batch_get_result(batch, &result);
    for (uint64_t i = 0; i < pairs.size() / 2 && ok; ++i) {
        // Each pair starts at its source with cost 0.
        route_case alone = shape;
        alone.run.starts = {pairs[2 * i]};
        alone.run.start_costs.clear();
        const std::vector<graph_graph_query_node_t> full = route_test::full_run(query.get(), graph, alone);
        const graph_graph_query_node_t& record = full[pairs[2 * i + 1]];
        const int64_t cost = record.origin != 0 ? query_test::cost_of(record) : GRAPH_GRAPH_TABLE_UNREACHED;
        if (result.costs[i] != cost) {
            fail("batch pair " + std::to_string(i) + ": " + std::to_string(result.costs[i]) + ", full run " +
                 std::to_string(cost));
            break;
        }
        const uint64_t length = result.path_offsets[i + 1] - result.path_offsets[i];
        if (cost == GRAPH_GRAPH_TABLE_UNREACHED) {
            if (length != 0) fail("batch pair " + std::to_string(i) + " is not reached but has a path");
            continue;
        }
        const std::string path = walk_forward(graph, alone, pairs[2 * i], pairs[2 * i + 1], cost,
                                              result.path_edges + result.path_offsets[i], length);
        if (!path.empty()) fail("batch pair " + std::to_string(i) + ": " + path);
        ++tally.batch_pairs;
    }
    graph_graph_batch_destroy(batch);
    return ok;
}

// ---- one route run -------------------------------------------------------------

// Runs the case as a route and as a full run and compares them. Returns
// false after the first failure it reports.
bool check_case(rng& random, const test_graph& graph, recycle_watch& watch, graph_graph_query_t* full_query,
                graph_graph_query_t* plain_query, const route_case& c, const index_state& index,
                route_test::potential* potential, bool potential_consistent, const graph_notes& notes, tallies& tally) {
    graph_graph_query_t* const route_query = watch.query;
    run_facts facts;
    facts.stale = graph_graph_get_shortening_count(graph.get()) != index.built_at;
    facts.scales = compare_scales(c.run.scale, index_scales()[index.scale].factors);
    facts.index = &index;
    facts.potential = potential != nullptr;
    facts.huge = notes.huge;
    const std::vector<graph_graph_query_node_t> full = route_test::full_run(full_query, graph, c);
    // The test's own potential must be admissible, or a wrong route would be
    // the test's fault: from each origin it may not exceed the cost found
    // (at a target it is taken as 0, whatever it says).
    const std::set<uint32_t> target_set(c.targets.begin(), c.targets.end());
    if (potential != nullptr) {
        for (const uint32_t t : c.targets) {
            const uint32_t o = full[t].origin;
            if (o == 0 || target_set.count(o) != 0) continue;
            if (potential->bound[o] > full[t].cost - full[o].cost) {
                ADD_FAILURE() << "the test's potential overestimates at node " << o;
                return false;
            }
        }
    }

    // The table as it stands, which a refused call must leave.
    graph_graph_query_node_t* before_table = nullptr;
    graph_graph_query_get_result(route_query, &before_table);
    std::vector<graph_graph_query_node_t> before;
    if (before_table != nullptr) before.assign(before_table, before_table + watch.table_records);

    route_test::route_call call(c, index.index.get(), potential ? route_test::potential_fn : nullptr, potential);
    call.tape.record = any_hook(c);
    graph_graph_route_report_t report{};
    report.size = sizeof report;
    graph_graph_query_node_t* table = nullptr;
    const int status = graph_graph_query_run_route(route_query, &call.route, &report, &table);

    // A named goal-directed run beside an edge hook that may lower a step
    // is refused before anything is searched.
    if (c.method == GRAPH_GRAPH_ROUTE_LANDMARKS && !hooks_keep_bounds(c)) {
        ++tally.refused_for_hooks;
        graph_graph_query_node_t* after = nullptr;
        graph_graph_query_get_result(route_query, &after);
        std::string wrong;
        if (status != GRAPH_GRAPH_ERROR_METHOD) {
            wrong = "status " + std::to_string(status) + " where ERROR_METHOD was due";
        } else if (!call.tape.calls.empty()) {
            wrong = "a refused run called a hook";
        } else if (potential != nullptr && std::any_of(potential->calls.begin(), potential->calls.end(),
                                                       [](uint32_t calls) { return calls != 0; })) {
            wrong = "a refused run asked for a bound";
        } else if (after != before_table ||
                   (after != nullptr && std::memcmp(after, before.data(), before.size() * sizeof before[0]) != 0)) {
            wrong = "a refused run changed the table";
        }
        if (!wrong.empty()) ADD_FAILURE() << wrong;
        return wrong.empty();
    }
    EXPECT_EQ(status, GRAPH_GRAPH_OK);
    if (status != GRAPH_GRAPH_OK || table == nullptr) {
        ADD_FAILURE() << "no result table";
        return false;
    }
    const std::vector<graph_graph_query_node_t> route(table, table + graph.node_slots());
    watch.table_records = graph.node_slots();
    ++tally.runs;

    bool ok = true;
    const auto fail = [&](const std::string& what) {
        ADD_FAILURE() << what;
        ok = false;
    };
    // The report.
    std::ostringstream reported;
    reported << "reported " << method_name(report.method) << ", fallback " << report.fallback;
    SCOPED_TRACE(reported.str());
    facts.lowered = met_lowered_step(graph, c, call.tape);
    const std::set<outcome> allowed = allowed_outcomes(c, facts);
    if (allowed.count({report.method, report.fallback}) == 0) fail("expected one of" + describe(allowed));

    const bool ran_bound = report.fallback == GRAPH_GRAPH_FALLBACK_NONE && report.method != GRAPH_GRAPH_ROUTE_DIJKSTRA;
    if (c.method == GRAPH_GRAPH_ROUTE_LANDMARKS || c.method == GRAPH_GRAPH_ROUTE_BIDIRECTIONAL) {
        if (declared(c)) {
            ++tally.declared_due;
        } else if (facts.stale) {
            ++tally.stale_due;
        } else if (facts.scales.strictly) {
            ++tally.scale_due;
        } else {
            ++tally.bound_due[c.method];
        }
    } else if (c.method == GRAPH_GRAPH_ROUTE_POTENTIAL && !declared(c)) {
        ++tally.bound_due[c.method];
    }
    if (report.fallback == GRAPH_GRAPH_FALLBACK_HOOKS) {
        ++tally.kept_out_for_hooks;
        tally.lowered_kept_out += facts.lowered ? 1 : 0;
    }
    if (ran_bound && c.rules != edge_rules::none &&
        (report.method == GRAPH_GRAPH_ROUTE_LANDMARKS || report.method == GRAPH_GRAPH_ROUTE_BIDIRECTIONAL)) {
        ++tally.promised_ran;
    }
    if (ran_bound && index.cells_may_drop && report.method != GRAPH_GRAPH_ROUTE_POTENTIAL) ++tally.dropped_cells_ran;
    if (ran_bound && report.method == GRAPH_GRAPH_ROUTE_POTENTIAL && !potential_consistent)
        ++tally.below_zero_bound_ran;
    tally.large_cost_seen += report.fallback == GRAPH_GRAPH_FALLBACK_LARGE_COST ? 1 : 0;

    // Targets: the cost of the full run, or unreached in both; for DIJKSTRA
    // the record itself.
    const bool exact = report.method == GRAPH_GRAPH_ROUTE_DIJKSTRA;
    std::set<uint32_t> distinct(c.targets.begin(), c.targets.end());
    int64_t highest = std::numeric_limits<int64_t>::min();
    bool all_reached = true;
    uint32_t reached_count = 0;
    for (const uint32_t t : distinct) {
        const graph_graph_query_node_t& want = full[t];
        const graph_graph_query_node_t& got = route[t];
        if (want.origin == 0) {
            all_reached = false;
            ++tally.unreached_targets;
        } else {
            highest = std::max(highest, query_test::cost_of(want));
            ++reached_count;
            ++tally.reached_targets;
        }
        if ((want.origin == 0) != (got.origin == 0) || (want.origin != 0 && want.cost != got.cost)) {
            fail("target " + std::to_string(t) + ": full run " + route_test::describe(want) + ", route " +
                 route_test::describe(got));
            continue;
        }
        if (exact && !route_test::same_path_fields(want, got)) {
            fail("target " + std::to_string(t) + " after DIJKSTRA: full run " + route_test::describe(want) +
                 ", route " + route_test::describe(got));
        }
        const std::string full_path = route_test::walk_back(graph, c, full, t);
        if (!full_path.empty()) fail("full run's path to target " + std::to_string(t) + ": " + full_path);
        const std::string path = route_test::walk_back(graph, c, route, t);
        if (!path.empty()) fail("route to target " + std::to_string(t) + ": " + path);
    }
    // Each distinct target counts once, however often it is listed.
    if (report.targets_reached != reached_count) {
        fail("targets_reached " + std::to_string(report.targets_reached) + ", expected " +
             std::to_string(reached_count));
    }
    // A bound that is not consistent may take a node off the frontier again.
    const bool may_settle_again = (report.method == GRAPH_GRAPH_ROUTE_POTENTIAL && !potential_consistent) ||
                                  (report.method == GRAPH_GRAPH_ROUTE_LANDMARKS && index.cells_may_drop);
    if (report.fallback == GRAPH_GRAPH_FALLBACK_NONE && !may_settle_again && report.settled > report.reached) {
        fail("more nodes settled than reached");
    }

    // Other records: never cheaper than the optimum, never reached where the
    // full run reaches nothing, within the limit, from a start; after
    // DIJKSTRA final below the highest target cost (everywhere when a target
    // stays unreached, for the run then drains the frontier).
    const int64_t limit = query_test::reference_limit(c.run);
    const std::set<uint32_t> starts(c.run.starts.begin(), c.run.starts.end());
    for (uint32_t v = 1; v < route.size() && ok; ++v) {
        const graph_graph_query_node_t& got = route[v];
        const graph_graph_query_node_t& want = full[v];
        if (got.origin == 0) {
            if (got.cost != 0 || got.via_edge != 0 || got.hops != 0)
                fail("node " + std::to_string(v) + " unreached but not cleared");
            if (exact && want.origin != 0 && (!all_reached || want.cost < highest)) {
                fail("node " + std::to_string(v) + " settled by the full run before the last target, left unreached");
            }
            continue;
        }
        if (want.origin == 0) fail("node " + std::to_string(v) + " reached, the full run does not reach it");
        if (got.cost < want.cost) {
            fail("node " + std::to_string(v) + " below its cheapest cost: " + route_test::describe(got) + " vs " +
                 route_test::describe(want));
        }
        if (got.cost > limit) fail("node " + std::to_string(v) + " beyond the limit");
        if (starts.count(got.origin) == 0) fail("node " + std::to_string(v) + " has an origin that is no start");
        if (exact && (!all_reached || want.cost < highest) && !route_test::same_path_fields(want, got)) {
            fail("node " + std::to_string(v) + " settled before the last target: full run " +
                 route_test::describe(want) + ", route " + route_test::describe(got));
        }
    }

    // The potential is asked at most once per node.
    if (potential != nullptr) {
        if (potential->bad_nodes != 0) fail("potential asked about node 0 or beyond the table");
        for (uint32_t v = 1; v < potential->calls.size(); ++v) {
            if (potential->calls[v] > 1) {
                fail("potential asked " + std::to_string(potential->calls[v]) + " times about node " +
                     std::to_string(v));
                break;
            }
        }
    }

    // Goal direction: with exact cells and no hooks, A* over the index
    // settles only nodes whose cost plus bound is at most the highest
    // target's cost, all of which DIJKSTRA settles on the same run but for
    // those at exactly that cost, where either stops among ties in an order
    // of its own.
    if (ok && ran_bound && report.method == GRAPH_GRAPH_ROUTE_LANDMARKS && !any_hook(c) && !index.cells_may_drop) {
        route_case plain = c;
        plain.method = GRAPH_GRAPH_ROUTE_DIJKSTRA;
        route_test::route_call plain_call(plain, nullptr, nullptr, nullptr);
        graph_graph_route_report_t plain_report{};
        plain_report.size = sizeof plain_report;
        EXPECT_EQ(graph_graph_query_run_route(plain_query, &plain_call.route, &plain_report, nullptr), GRAPH_GRAPH_OK);
        uint64_t ties = 0;
        for (uint32_t v = 1; v < full.size() && all_reached; ++v) {
            ties += full[v].origin != 0 && query_test::cost_of(full[v]) == highest ? 1 : 0;
        }
        if (report.settled > plain_report.settled + ties) {
            fail("LANDMARKS settled " + std::to_string(report.settled) + " nodes, DIJKSTRA " +
                 std::to_string(plain_report.settled) + ", with " + std::to_string(ties) +
                 " at the highest target's cost");
        }
        ++tally.settled_compared;
    }

    if (ok && random.one_in(4)) ok = check_table_and_batch(random, graph, c, facts, tally);
    return ok;
}

// ---- the generator ----------------------------------------------------------------

route_case random_case(rng& random, const test_graph& graph, int64_t typical) {
    route_case c;
    const std::vector<uint32_t> live = graph.live_nodes();
    for (uint64_t i = 1 + random.below(3); i > 0 && !live.empty(); --i)
        c.run.starts.push_back(live[random.below(live.size())]);
    if (random.one_in(2)) {
        for (size_t i = 0; i < c.run.starts.size(); ++i)
            c.run.start_costs.push_back(static_cast<int64_t>(random.below(3 * static_cast<uint64_t>(typical))));
    }
    // Targets: live nodes mostly, any slot (empty ones included) now and
    // then, a start, a repeat.
    const uint64_t target_count = random.one_in(3) ? 1 : 1 + random.below(random.one_in(4) ? 12 : 5);
    for (uint64_t i = 0; i < target_count; ++i) {
        if (random.one_in(8) || live.empty()) {
            c.targets.push_back(1 + static_cast<uint32_t>(random.below(graph.node_slots() - 1)));
        } else if (random.one_in(10) && !c.run.starts.empty()) {
            c.targets.push_back(c.run.starts[random.below(c.run.starts.size())]);
        } else if (random.one_in(12) && !c.targets.empty()) {
            c.targets.push_back(c.targets[random.below(c.targets.size())]);
        } else {
            c.targets.push_back(live[random.below(live.size())]);
        }
    }
    if (random.one_in(4)) c.run.max_cost = 1 + static_cast<int64_t>(random.below(static_cast<uint64_t>(typical) * 12));
    c.run.reverse = random.one_in(2);
    const uint64_t hooks = random.below(10);
    if (hooks < 2) {
        c.rules = edge_rules::raising;
    } else if (hooks < 4) {
        c.rules = edge_rules::lowering;
    }
    c.node_hook = random.one_in(4);
    c.flags = random.one_in(12) ? GRAPH_GRAPH_ROUTE_STEPS_MAY_FALL : 0;
    // The promise, when it is true: mostly beside a hook that only raises,
    // now and then with no edge hook at all.
    if ((c.rules == edge_rules::raising && !random.one_in(3)) || (c.rules == edge_rules::none && random.one_in(8))) {
        c.flags |= GRAPH_GRAPH_ROUTE_HOOKS_NEVER_LOWER;
    }
    c.method = static_cast<uint32_t>(random.below(5));
    // An edge hook without the promise: AUTO must see it and keep the index
    // out, so it is asked for more often.
    if (!hooks_keep_bounds(c) && random.one_in(2)) c.method = GRAPH_GRAPH_ROUTE_AUTO;
    const bool hooked = any_hook(c);
    if (c.method == GRAPH_GRAPH_ROUTE_BIDIRECTIONAL && (hooked || c.targets.size() != 1)) {
        if (random.one_in(2)) {
            c.method = GRAPH_GRAPH_ROUTE_LANDMARKS;
        } else {
            c.rules = edge_rules::none;
            c.node_hook = false;
            c.targets.resize(1);
        }
    }
    // BIDIRECTIONAL takes one start, LANDMARKS up to eight targets; their
    // refusals are cases of route_run_test.
    // Shrunk by erasing: GCC 12 at -O3 misreads resize() as writing past a
    // one-element buffer.
    if (c.method == GRAPH_GRAPH_ROUTE_BIDIRECTIONAL) {
        if (c.run.starts.empty()) c.run.starts.push_back(0);
        c.run.starts.erase(c.run.starts.begin() + 1, c.run.starts.end());
        if (c.run.start_costs.size() > 1)
            c.run.start_costs.erase(c.run.start_costs.begin() + 1, c.run.start_costs.end());
    }
    if (c.method == GRAPH_GRAPH_ROUTE_LANDMARKS && c.targets.size() > 8) {
        c.targets.erase(c.targets.begin() + 8, c.targets.end());
    }
    return c;
}

// Makes the case one the index serves: AUTO, LANDMARKS or BIDIRECTIONAL
// (one start, one target, no hooks), up to eight targets, no step declared
// to fall, and an edge hook only under the promise (one that lowers steps
// is dropped).
void aim_at_index(rng& random, route_case& c) {
    const uint32_t methods[] = {GRAPH_GRAPH_ROUTE_AUTO, GRAPH_GRAPH_ROUTE_LANDMARKS, GRAPH_GRAPH_ROUTE_BIDIRECTIONAL};
    c.method = methods[random.below(3)];
    c.flags &= ~GRAPH_GRAPH_ROUTE_STEPS_MAY_FALL;
    if (c.rules == edge_rules::lowering) c.rules = edge_rules::none;
    if (c.rules == edge_rules::raising) c.flags |= GRAPH_GRAPH_ROUTE_HOOKS_NEVER_LOWER;
    if (c.targets.size() > 8) c.targets.erase(c.targets.begin() + 8, c.targets.end());
    if (c.method == GRAPH_GRAPH_ROUTE_BIDIRECTIONAL) {
        c.rules = edge_rules::none;
        c.node_hook = false;
        c.flags = 0;
        c.targets.erase(c.targets.begin() + 1, c.targets.end());
        c.run.starts.erase(c.run.starts.begin() + 1, c.run.starts.end());
        if (!c.run.start_costs.empty()) c.run.start_costs.erase(c.run.start_costs.begin() + 1, c.run.start_costs.end());
    }
}

uint64_t seed_count() {
    const char* text = std::getenv("GRAPH_ROUTE_SEEDS");
    return text != nullptr ? std::strtoull(text, nullptr, 10) : 150;
}

// Whether some live edge is dear enough that a landmark's costs under any
// index scale (factors up to 2) may pass 32 bits.
bool has_dear_edge(const test_graph& graph) {
    return std::any_of(graph.edges.begin(), graph.edges.end(),
                       [](const edge_spec& e) { return e.live && e.cost >= (int64_t{1} << 30); });
}

TEST(RouteRandomTest, EveryMethodMatchesTheFullRunThroughChanges) {
    tallies tally;
    int failing_seeds = 0;
    const uint64_t seeds = seed_count();
    for (uint64_t seed = 1; seed <= seeds && failing_seeds < 5; ++seed) {
        rng random{seed * 0x9E3779B97F4A7C15ull};
        const uint64_t shape = seed % 3;
        test_graph graph;
        // Dear edges make the cells drop 5 to 8 low bits, a few steps' worth
        // of roads: roads get them most often, and a grid that gets them has
        // steps of their size.
        const bool dear = shape == 2 ? !random.one_in(4) : random.one_in(2);
        const int64_t typical = shape == 0 ? (dear ? 60 : 9) : shape == 1 ? 40 : 60;
        if (shape == 0) {
            build_grid(random, graph, typical);
        } else if (shape == 1) {
            build_sparse(random, graph);
        } else {
            build_roads(random, graph);
        }
        graph_notes notes;
        if (dear) {
            notes.huge = random.one_in(5);
            add_dear_edges(random, graph, notes.huge, shape == 2 ? 38 : 36);
        }
        SCOPED_TRACE(testing::Message() << "seed " << seed << ", " << kShapes[shape]
                                        << (notes.huge ? ", an edge past 2^60"
                                            : dear     ? ", dear edges"
                                                       : ""));
        auto route_query = query_test::make_query(graph.get());
        auto full_query = query_test::make_query(graph.get());
        auto plain_query = query_test::make_query(graph.get());
        recycle_watch watch{graph.get(), route_query.get()};
        const graph_graph_recycle_callback_t callback{on_recycle, reinterpret_cast<uintptr_t>(&watch)};
        graph_graph_add_recycle_callbacks(graph.get(), &callback, 1);

        index_state index;
        const auto rebuild = [&] {
            index.index.reset();
            index.scale = random.below(index_scales().size());
            int status = 1;
            // Over dear edges, few landmarks now and then: farthest
            // selection takes the nodes hung off the graph first, and their
            // bounds, from cells that dropped low bits, then lead.
            const uint64_t landmarks = dear && !random.one_in(4) ? 1 + random.below(4) : random.below(9);
            index.index = route_test::build_landmarks(graph, index_scales()[index.scale].factors,
                                                      static_cast<uint32_t>(landmarks), 1,
                                                      static_cast<uint32_t>(random()), &status);
            index.built_at = graph_graph_get_shortening_count(graph.get());
            index.cells_may_drop = has_dear_edge(graph);
            EXPECT_EQ(status, GRAPH_GRAPH_OK);
            if (index.index == nullptr) return false;
            index.landmark_count = route_test::info_of(index.index.get()).landmark_count;
            return true;
        };
        if (!rebuild()) {
            ADD_FAILURE() << "no landmark index";
            ++failing_seeds;
            continue;
        }

        bool seed_ok = true;
        for (int step = 0; step < 120 && seed_ok; ++step) {
            SCOPED_TRACE(testing::Message() << "step " << step);
            const uint64_t what = random.below(100);
            if (what < 6) {
                add_random_edges(random, graph, typical);
            } else if (what < 11) {
                const std::vector<uint32_t> live = graph.live_nodes();
                graph.remove_nodes(draw(random, live, std::max<size_t>(1, live.size() / 20)), random.one_in(2));
            } else if (what < 17) {
                const std::vector<uint32_t> live = graph.live_edges();
                graph.remove_edges(draw(random, live, std::max<size_t>(1, live.size() / 10)), random.one_in(2));
            } else if (what < 21) {
                merge_piece(random, graph, typical);
            } else if (what < 25) {
                update_data(random, graph);
            } else if (what < 30) {
                graph.recycle();
            } else if (what < 33) {
                // Slots the index has no bound for: isolated until an edge
                // joins them, which makes the index stale.
                add_plain_nodes(random, graph, 1 + static_cast<uint32_t>(random.below(3)));
            } else if (what < 43) {
                if (!rebuild()) {
                    ADD_FAILURE() << "no landmark index";
                    seed_ok = false;
                }
            } else {
                if (graph.live_nodes().empty()) continue;
                route_case c = random_case(random, graph, typical);
                // Over cells that may have dropped low bits, half the runs
                // with a current index ask for it.
                const bool current = graph_graph_get_shortening_count(graph.get()) == index.built_at;
                if (index.cells_may_drop && current && random.one_in(2)) aim_at_index(random, c);
                const size_t scale = random.below(run_scales().size());
                route_case scaled = c;
                scaled.run.scale = run_scales()[scale].factors;
                std::optional<route_test::potential> potential;
                auto kind = bound_kind::exact;
                if (scaled.method == GRAPH_GRAPH_ROUTE_POTENTIAL || random.one_in(3)) {
                    kind = static_cast<bound_kind>(random.below(6));
                    potential = make_bound(random, graph, scaled, kind, typical);
                }
                const bool stale = graph_graph_get_shortening_count(graph.get()) != index.built_at;
                const std::string index_note =
                    std::string("index of ") + index_scales()[index.scale].name + (stale ? ", stale" : ", current") +
                    (index.cells_may_drop ? ", cells may drop bits" : "") +
                    (potential ? std::string(", bound ") + kBoundNames[static_cast<int>(kind)] : "");
                SCOPED_TRACE(describe(scaled, run_scales()[scale].name, index_note));
                seed_ok = check_case(random, graph, watch, full_query.get(), plain_query.get(), scaled, index,
                                     potential ? &*potential : nullptr, consistent(kind), notes, tally);
            }
        }
        EXPECT_EQ(watch.wrong_graph, 0u);
        if (!seed_ok) ++failing_seeds;
        index.index.reset();
    }
    // Guards against a generator that leaves the comparison trivial: bounds
    // must have been used, fallbacks met, targets found and missed.
    if (failing_seeds == 0 && seeds >= 150) {
        EXPECT_GT(tally.bound_due[GRAPH_GRAPH_ROUTE_LANDMARKS], 250u);
        EXPECT_GT(tally.bound_due[GRAPH_GRAPH_ROUTE_BIDIRECTIONAL], 90u);
        EXPECT_GT(tally.bound_due[GRAPH_GRAPH_ROUTE_POTENTIAL], 1000u);
        EXPECT_GT(tally.stale_due, 700u);
        EXPECT_GT(tally.scale_due, 300u);
        EXPECT_GT(tally.declared_due, 140u);
        EXPECT_GT(tally.refused_for_hooks, 250u);
        EXPECT_GT(tally.kept_out_for_hooks, 150u);
        EXPECT_GT(tally.lowered_kept_out, 60u);
        EXPECT_GT(tally.promised_ran, 100u);
        EXPECT_GT(tally.dropped_cells_ran, 250u);
        EXPECT_GT(tally.large_cost_seen, 15u);
        EXPECT_GT(tally.below_zero_bound_ran, 300u);
        EXPECT_GT(tally.settled_compared, 80u);
        EXPECT_GT(tally.reached_targets, 8000u);
        EXPECT_GT(tally.unreached_targets, 5000u);
        EXPECT_GT(tally.table_landmarks, 150u);
        EXPECT_GT(tally.table_kept_out, 40u);
        EXPECT_GT(tally.batch_pairs, 2000u);
    }
}

// ---- goal direction on long routes ------------------------------------------------

// A 400 x 20 grid whose column 200 is a single node, S, so that every route
// from one end to the other crosses it; S also holds 40,000 leaves, so that
// a search that takes S off the frontier puts them all on it at once. Thirty
// hubs of 17 to 40 edges each, dearer than the grid's own paths, so that
// popped nodes hold more edges than the search reads at once and routes keep
// to the grid: several hundred hops.
struct long_routes {
    static constexpr uint32_t kWidth = 400;
    static constexpr uint32_t kHeight = 20;
    static constexpr uint32_t kCut = 200;
    static constexpr uint32_t kLeaves = 40000;
    test_graph graph;

    static uint32_t at(uint32_t x, uint32_t y) { return 1 + y * kWidth + x; }

    long_routes() {
        uint64_t state = 2024;
        const auto next = [&](uint64_t n) { return graph_test::splitmix(state) % n; };
        graph.add_nodes(kWidth * kHeight);
        const auto open = [](uint32_t x, uint32_t y) { return x != kCut || y == kHeight / 2; };
        std::vector<edge_spec> edges;
        for (uint32_t y = 0; y < kHeight; ++y) {
            for (uint32_t x = 0; x < kWidth; ++x) {
                if (!open(x, y)) continue;
                if (x + 1 < kWidth && open(x + 1, y)) edges.push_back({at(x, y), at(x + 1, y), 1 + int64_t(next(9))});
                if (y + 1 < kHeight && open(x, y + 1)) edges.push_back({at(x, y), at(x, y + 1), 1 + int64_t(next(9))});
            }
        }
        for (int hub = 0; hub < 30; ++hub) {
            uint32_t x = static_cast<uint32_t>(next(kWidth));
            if (x == kCut) ++x;
            const auto y = static_cast<uint32_t>(next(kHeight));
            for (uint64_t k = 17 + next(24); k > 0; --k) {
                // A partner on the same side of the cut, within 20 columns.
                const int64_t dx = static_cast<int64_t>(next(41)) - 20;
                const int64_t px =
                    std::clamp<int64_t>(int64_t{x} + dx, x < kCut ? 0 : kCut + 1, x < kCut ? kCut - 1 : kWidth - 1);
                const auto py = static_cast<uint32_t>(next(kHeight));
                const int64_t steps = std::abs(px - int64_t{x}) + std::abs(int64_t{py} - int64_t{y});
                edges.push_back({at(x, y), at(static_cast<uint32_t>(px), py), 10 * steps + 1});
            }
        }
        const uint32_t first_leaf = graph.add_nodes(kLeaves);
        for (uint32_t i = 0; i < kLeaves; ++i) edges.push_back({star(), first_leaf + i, 1 + int64_t(next(5))});
        graph.add_edges(edges);
    }

    static uint32_t star() { return at(kCut, kHeight / 2); }
};

TEST(RouteRandomTest, GoalDirectedSearchesSettleFewerNodesThanDijkstraOnLongRoutes) {
    long_routes fixture;
    const test_graph& graph = fixture.graph;
    auto index = route_test::build_landmarks(graph, {}, 8, 2, 3);
    ASSERT_NE(index, nullptr);
    auto query = query_test::make_query(graph.get());
    auto full_query = query_test::make_query(graph.get());
    const struct {
        const char* name;
        uint32_t from;
        uint32_t to;
        bool reverse;
    } routes[] = {
        {"along the middle row", long_routes::at(0, 10), long_routes::at(399, 10), false},
        {"corner to corner, reverse", long_routes::at(399, 19), long_routes::at(0, 0), true},
    };
    for (const auto& r : routes) {
        SCOPED_TRACE(r.name);
        route_case c;
        c.run.starts = {r.from};
        c.run.reverse = r.reverse;
        c.targets = {r.to};
        const std::vector<graph_graph_query_node_t> full = route_test::full_run(full_query.get(), graph, c);
        ASSERT_NE(full[r.to].origin, 0u);
        ASSERT_GE(full[r.to].hops, 400) << "the route is shorter than the fixture means it to be";
        route_test::potential exact = route_test::make_potential(graph, c, 1, 1);
        uint64_t dijkstra_settled = 0;
        for (const uint32_t method : {GRAPH_GRAPH_ROUTE_DIJKSTRA, GRAPH_GRAPH_ROUTE_LANDMARKS,
                                      GRAPH_GRAPH_ROUTE_BIDIRECTIONAL, GRAPH_GRAPH_ROUTE_POTENTIAL}) {
            SCOPED_TRACE(method_name(method));
            c.method = method;
            exact.reset_calls();
            route_test::route_call call(c, index.get(), route_test::potential_fn, &exact);
            graph_graph_route_report_t report{};
            report.size = sizeof report;
            graph_graph_query_node_t* table = nullptr;
            ASSERT_EQ(graph_graph_query_run_route(query.get(), &call.route, &report, &table), GRAPH_GRAPH_OK);
            EXPECT_EQ(report.method, method);
            EXPECT_EQ(report.fallback, GRAPH_GRAPH_FALLBACK_NONE);
            EXPECT_EQ(query_test::cost_of(table[r.to]), query_test::cost_of(full[r.to]));
            const std::vector<graph_graph_query_node_t> copy(table, table + graph.node_slots());
            EXPECT_EQ(route_test::walk_back(graph, c, copy, r.to), "");
            // Every one-way search takes S off the frontier and puts its
            // leaves on it.
            if (method != GRAPH_GRAPH_ROUTE_BIDIRECTIONAL) {
                EXPECT_GT(report.reached, uint64_t{long_routes::kLeaves});
            }
            if (method == GRAPH_GRAPH_ROUTE_DIJKSTRA) {
                dijkstra_settled = report.settled;
                EXPECT_GT(dijkstra_settled, uint64_t{long_routes::kLeaves});
                continue;
            }
            // A bound that still steers settles a small part of what the
            // plain search settles; one lost on the way settles as much.
            EXPECT_LT(report.settled * 4, dijkstra_settled)
                << "settled " << report.settled << ", DIJKSTRA " << dijkstra_settled;
        }
    }
}

}  // namespace
