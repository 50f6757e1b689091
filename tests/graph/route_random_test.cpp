// Route runs of every method on random graphs that change between runs,
// each compared with a full run of the same record on the graph as it is
// then. The landmark index is built now and then, not after every change,
// so runs meet indexes that are current, stale after added edges and
// merges, or still valid after removals; a run must either use the bound
// soundly or fall back, and say which it did.
//
// GRAPH_ROUTE_SEEDS=N runs N seeds instead of the default.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>

#include "route_test_support.h"
#include "splitmix.h"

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

void add_plain_nodes(rng& random, test_graph& graph, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) graph.add_nodes(1, random_node_data(random));
}

// A grid whose horizontal and vertical neighbours are joined; a fifth of the
// edges one-way.
void build_grid(rng& random, test_graph& graph) {
    const uint32_t width = 3 + static_cast<uint32_t>(random.below(14));
    const uint32_t height = 2 + static_cast<uint32_t>(random.below(12));
    add_plain_nodes(random, graph, width * height);
    std::vector<edge_spec> edges;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t n = 1 + y * width + x;
            if (x + 1 < width) edges.push_back(make_edge(random, n, n + 1, random_cost(random, 9)));
            if (y + 1 < height) edges.push_back(make_edge(random, n, n + width, random_cost(random, 9)));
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

// ---- changes ----------------------------------------------------------------

std::vector<uint32_t> draw(rng& random, std::vector<uint32_t> ids, uint64_t most) {
    for (size_t i = ids.size(); i > 1; --i) std::swap(ids[i - 1], ids[random.below(i)]);
    ids.resize(std::min<uint64_t>(ids.size(), random.below(most + 1)));
    return ids;
}

uint32_t pick_live(rng& random, const test_graph& graph) {
    const std::vector<uint32_t> live = graph.live_nodes();
    return live.empty() ? 0 : live[random.below(live.size())];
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
};

void on_recycle(uint64_t user, const graph_graph_recycle_info_t* info) {
    auto* watch = reinterpret_cast<recycle_watch*>(static_cast<uintptr_t>(user));
    ++watch->calls;
    if (info->graph != watch->graph) ++watch->wrong_graph;
    graph_graph_query_refresh(watch->query, info->removed_nodes, info->removed_node_count, info->removed_edges,
                              info->removed_edge_count, info->touched_nodes, info->touched_node_count);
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
    uint64_t built_at = 0;  // shortening count at the build
    size_t scale = 0;       // into index_scales()
};

// What the generator produced, so that the end of the test can tell that
// the comparison was not trivial: runs where the bound was due to be used,
// runs where a fallback was due, targets found and missed.
struct tallies {
    uint64_t runs = 0;
    uint64_t bound_due[5] = {};  // by method: nothing stood against its bound
    uint64_t stale_due = 0;
    uint64_t scale_due = 0;
    uint64_t declared_due = 0;
    uint64_t lowered_seen = 0;  // goal-directed runs whose hook lowered a step
    uint64_t reached_targets = 0;
    uint64_t unreached_targets = 0;
};

const char* method_name(uint32_t method) {
    static const char* const kNames[] = {"AUTO", "DIJKSTRA", "POTENTIAL", "LANDMARKS", "BIDIRECTIONAL"};
    return method < 5 ? kNames[method] : "unknown";
}

std::string describe(const route_case& c, const std::string& scale_name, const std::string& index_note) {
    std::ostringstream text;
    text << method_name(c.method) << (c.flags != 0 ? " STEPS_MAY_FALL" : "") << ", starts";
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

// The fallbacks a run may report: the reasons that hold before it starts;
// else none, STEP_FELL when the run met a step its hook lowered, or SCALE
// for a barred type (which a library may count as lower). For POTENTIAL the
// caller's bound already covers the hooks, so a lowered step may pass.
std::set<uint32_t> allowed_fallbacks(const route_case& c, bool stale, scale_relation scales, bool lowered) {
    const bool declared = c.flags != 0;
    if (c.method == GRAPH_GRAPH_ROUTE_DIJKSTRA) return {GRAPH_GRAPH_FALLBACK_NONE};
    if (c.method == GRAPH_GRAPH_ROUTE_POTENTIAL) {
        if (declared) return {GRAPH_GRAPH_FALLBACK_DECLARED};
        if (lowered) return {GRAPH_GRAPH_FALLBACK_NONE, GRAPH_GRAPH_FALLBACK_STEP_FELL};
        return {GRAPH_GRAPH_FALLBACK_NONE};
    }
    std::set<uint32_t> reasons;
    if (declared) reasons.insert(GRAPH_GRAPH_FALLBACK_DECLARED);
    if (stale) reasons.insert(GRAPH_GRAPH_FALLBACK_STALE_INDEX);
    if (scales.strictly) reasons.insert(GRAPH_GRAPH_FALLBACK_SCALE);
    if (!reasons.empty()) return reasons;
    if (scales.barred) reasons.insert(GRAPH_GRAPH_FALLBACK_SCALE);
    reasons.insert(lowered ? GRAPH_GRAPH_FALLBACK_STEP_FELL : GRAPH_GRAPH_FALLBACK_NONE);
    return reasons;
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

// Runs the case as a route and as a full run and compares them. Returns
// false after the first failure it reports.
bool check_case(const test_graph& graph, graph_graph_query_t* route_query, graph_graph_query_t* full_query,
                const route_case& c, const index_state& index, route_test::potential* potential, tallies& tally) {
    const bool stale = graph_graph_get_shortening_count(graph.get()) != index.built_at;
    const scale_relation scales = compare_scales(c.run.scale, index_scales()[index.scale].factors);
    const std::vector<graph_graph_query_node_t> full = route_test::full_run(full_query, graph, c);
    // The test's own potential must be admissible, or a wrong route would be
    // the test's fault: from each origin it may not exceed the cost found.
    if (potential != nullptr) {
        for (const uint32_t t : c.targets) {
            const uint32_t o = full[t].origin;
            if (o == 0) continue;
            if (potential->bound[o] > full[t].cost - full[o].cost) {
                ADD_FAILURE() << "the test's potential overestimates at node " << o;
                return false;
            }
        }
    }

    route_test::route_call call(c, index.index.get(), potential ? route_test::potential_fn : nullptr, potential);
    call.tape.record = c.rules == edge_rules::lowering;
    graph_graph_route_report_t report{};
    report.size = sizeof report;
    graph_graph_query_node_t* table = nullptr;
    const int status = graph_graph_query_run_route(route_query, &call.route, &report, &table);
    EXPECT_EQ(status, GRAPH_GRAPH_OK);
    if (status != GRAPH_GRAPH_OK || table == nullptr) {
        ADD_FAILURE() << "no result table";
        return false;
    }
    const std::vector<graph_graph_query_node_t> route(table, table + graph.node_slots());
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
    if (report.method < GRAPH_GRAPH_ROUTE_DIJKSTRA || report.method > GRAPH_GRAPH_ROUTE_BIDIRECTIONAL) {
        fail("reported method is not one that runs");
    }
    const bool lowered = met_lowered_step(graph, c, call.tape);
    if (c.method != GRAPH_GRAPH_ROUTE_AUTO) {
        const std::set<uint32_t> allowed = allowed_fallbacks(c, stale, scales, lowered);
        if (allowed.count(report.fallback) == 0) {
            std::ostringstream text;
            text << "fallback " << report.fallback << " where one of";
            for (const uint32_t a : allowed) text << ' ' << a;
            text << " was due";
            fail(text.str());
        }
        const uint32_t want = report.fallback == GRAPH_GRAPH_FALLBACK_NONE ? c.method : GRAPH_GRAPH_ROUTE_DIJKSTRA;
        if (report.method != want) fail(std::string("method reported: expected ") + method_name(want));
    } else if (report.fallback == GRAPH_GRAPH_FALLBACK_NONE) {
        // AUTO's choice, when nothing made it fall back.
        const bool current = !stale;
        const bool hooks = c.rules != edge_rules::none || c.node_hook;
        uint32_t want = GRAPH_GRAPH_ROUTE_DIJKSTRA;
        if (current && c.targets.size() == 1 && c.run.starts.size() == 1 && !hooks) {
            want = GRAPH_GRAPH_ROUTE_BIDIRECTIONAL;
        } else if (current && std::set<uint32_t>(c.targets.begin(), c.targets.end()).size() <= 8) {
            want = GRAPH_GRAPH_ROUTE_LANDMARKS;
        } else if (potential != nullptr) {
            want = GRAPH_GRAPH_ROUTE_POTENTIAL;
        }
        if (report.method != want) fail(std::string("AUTO chose another method than ") + method_name(want));
    }
    if (c.method == GRAPH_GRAPH_ROUTE_LANDMARKS || c.method == GRAPH_GRAPH_ROUTE_BIDIRECTIONAL) {
        if (c.flags != 0) {
            ++tally.declared_due;
        } else if (stale) {
            ++tally.stale_due;
        } else if (scales.strictly) {
            ++tally.scale_due;
        } else {
            ++tally.bound_due[c.method];
            tally.lowered_seen += lowered ? 1 : 0;
        }
    } else if (c.method == GRAPH_GRAPH_ROUTE_POTENTIAL && c.flags == 0) {
        ++tally.bound_due[c.method];
    }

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
    if (c.targets.size() == distinct.size() && report.targets_reached != reached_count) {
        fail("targets_reached " + std::to_string(report.targets_reached) + ", expected " +
             std::to_string(reached_count));
    }
    if (report.fallback == GRAPH_GRAPH_FALLBACK_NONE && report.settled > report.reached) {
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
    } else if (hooks == 2) {
        c.rules = edge_rules::lowering;
    }
    c.node_hook = random.one_in(4);
    c.flags = random.one_in(12) ? GRAPH_GRAPH_ROUTE_STEPS_MAY_FALL : 0;
    c.method = static_cast<uint32_t>(random.below(5));
    const bool hooked = c.rules != edge_rules::none || c.node_hook;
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

uint64_t seed_count() {
    const char* text = std::getenv("GRAPH_ROUTE_SEEDS");
    return text != nullptr ? std::strtoull(text, nullptr, 10) : 150;
}

TEST(RouteRandomTest, EveryMethodMatchesTheFullRunThroughChanges) {
    tallies tally;
    int failing_seeds = 0;
    const uint64_t seeds = seed_count();
    for (uint64_t seed = 1; seed <= seeds && failing_seeds < 5; ++seed) {
        rng random{seed * 0x9E3779B97F4A7C15ull};
        const uint64_t shape = seed % 3;
        SCOPED_TRACE(testing::Message() << "seed " << seed << ", " << kShapes[shape]);
        test_graph graph;
        const int64_t typical = shape == 0 ? 9 : shape == 1 ? 40 : 60;
        if (shape == 0) {
            build_grid(random, graph);
        } else if (shape == 1) {
            build_sparse(random, graph);
        } else {
            build_roads(random, graph);
        }
        auto route_query = query_test::make_query(graph.get());
        auto full_query = query_test::make_query(graph.get());
        recycle_watch watch{graph.get(), route_query.get()};
        const graph_graph_recycle_callback_t callback{on_recycle, reinterpret_cast<uintptr_t>(&watch)};
        graph_graph_add_recycle_callbacks(graph.get(), &callback, 1);

        index_state index;
        const auto rebuild = [&] {
            index.index.reset();
            index.scale = random.below(index_scales().size());
            int status = 1;
            index.index = route_test::build_landmarks(graph, index_scales()[index.scale].factors,
                                                      static_cast<uint32_t>(random.below(9)), 1,
                                                      static_cast<uint32_t>(random()), &status);
            index.built_at = graph_graph_get_shortening_count(graph.get());
            EXPECT_EQ(status, GRAPH_GRAPH_OK);
            return index.index != nullptr;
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
            } else if (what < 39) {
                if (!rebuild()) {
                    ADD_FAILURE() << "no landmark index";
                    seed_ok = false;
                }
            } else {
                if (graph.live_nodes().empty()) continue;
                const route_case c = random_case(random, graph, typical);
                const size_t scale = random.below(run_scales().size());
                route_case scaled = c;
                scaled.run.scale = run_scales()[scale].factors;
                std::optional<route_test::potential> potential;
                if (scaled.method == GRAPH_GRAPH_ROUTE_POTENTIAL || random.one_in(3)) {
                    const uint64_t looseness = random.below(3);
                    potential = route_test::make_potential(graph, scaled, looseness == 2 ? 0 : 1, looseness + 1);
                }
                const bool stale = graph_graph_get_shortening_count(graph.get()) != index.built_at;
                const std::string index_note = std::string("index of ") + index_scales()[index.scale].name +
                                               (stale ? ", stale" : ", current") +
                                               (potential ? ", with potential" : "");
                SCOPED_TRACE(describe(scaled, run_scales()[scale].name, index_note));
                seed_ok = check_case(graph, route_query.get(), full_query.get(), scaled, index,
                                     potential ? &*potential : nullptr, tally);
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
        EXPECT_GT(tally.stale_due, 1200u);
        EXPECT_GT(tally.scale_due, 300u);
        EXPECT_GT(tally.declared_due, 140u);
        EXPECT_GT(tally.lowered_seen, 10u);
        EXPECT_GT(tally.reached_targets, 8000u);
        EXPECT_GT(tally.unreached_targets, 5000u);
    }
}

}  // namespace
