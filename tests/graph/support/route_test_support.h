// Helpers shared by the route tests: hooks whose effect is a plain rule of
// the data words (one family only raises steps or bars, the other also
// lowers some), a check that a target's via_edge chain is a real path of the
// recorded cost under those rules, and an admissible potential computed
// from the plain lists, sharing no code with the library.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <queue>
#include <sstream>
#include <string>
#include <vector>

#include "graph/graph.h"
#include "tests/graph/support/query_test_support.h"

namespace route_test {

using query_test::edge_spec;
using query_test::run_spec;
using query_test::test_graph;

// What the edge hook does with a step.
enum class edge_rules {
    none,     // no edge hook
    raising,  // query_test::edge_rule: keeps, bars, or makes the step dearer
    lowering  // lowering_rule: may also halve a step
};

// data % 4: 0 keeps, 1 halves (true), 2 adds 3 after returning false,
// 3 bars. Case 1 takes any step of 1 or more below its scaled cost.
inline std::optional<int64_t> lowering_rule(uint32_t data, int64_t step) {
    switch (data % 4) {
        case 0:
            return step;
        case 1:
            return step / 2;
        case 2:
            return step + 3;
        default:
            return std::nullopt;
    }
}

// The hooks' user: which rules apply, and, when asked, every call in order
// (edge calls as the edge id, node calls as node id << 32 | edge id, with
// bit 63 set to tell them apart).
struct hook_tape {
    edge_rules rules = edge_rules::none;
    bool record = false;
    std::vector<uint64_t> calls;
};

inline bool taped_edge_hook(void* user, const graph_graph_edge_t* edge, int64_t* step,
                            const graph_graph_query_args_t* args) {
    auto* tape = static_cast<hook_tape*>(user);
    if (tape->record) tape->calls.push_back(edge->id);
    if (tape->rules != edge_rules::lowering) return query_test::rule_edge_hook(nullptr, edge, step, args);
    switch (edge->data % 4) {
        case 0:
            return true;
        case 1:
            *step /= 2;
            return true;
        case 2:
            *step += 3;
            return false;
        default:
            *step = -1;
            return true;
    }
}

inline bool taped_node_hook(void* user, const graph_graph_node_t* node, const graph_graph_edge_t* edge, int64_t* extra,
                            const graph_graph_query_args_t* args) {
    auto* tape = static_cast<hook_tape*>(user);
    if (tape->record) tape->calls.push_back(uint64_t{1} << 63 | uint64_t{node->id} << 32 | (edge ? edge->id : 0));
    return query_test::rule_node_hook(nullptr, node, edge, extra, args);
}

// A run: the query record's inputs, which hook rules apply, and the route's
// own inputs.
struct route_case {
    run_spec run;
    edge_rules rules = edge_rules::none;
    bool node_hook = false;
    uint32_t method = GRAPH_GRAPH_ROUTE_DIJKSTRA;
    uint32_t flags = 0;
    std::vector<uint32_t> targets;
};

// The records one run needs, kept together so that their pointers stay put.
struct route_call {
    hook_tape tape;
    graph_graph_query_args_t run{};
    graph_graph_route_args_t route{};

    route_call(const route_case& c, const graph_graph_landmarks_t* landmarks, graph_graph_potential_fn potential_fn,
               void* potential_user) {
        run_spec hooked = c.run;
        hooked.edge_fn = c.rules == edge_rules::none ? nullptr : taped_edge_hook;
        hooked.node_fn = c.node_hook ? taped_node_hook : nullptr;
        run = query_test::args_for(hooked);
        // args_for points into `hooked`, which dies here: point into the case.
        run.start_nodes = c.run.starts.data();
        run.start_costs = c.run.start_costs.empty() ? nullptr : c.run.start_costs.data();
        run.type_cost_scale = c.run.scale.empty() ? nullptr : c.run.scale.data();
        tape.rules = c.rules;
        run.edge_user = &tape;
        run.node_user = &tape;
        route.size = sizeof route;
        route.method = c.method;
        route.flags = c.flags;
        route.run = &run;
        route.target_nodes = c.targets.data();
        route.target_count = c.targets.size();
        route.landmarks = landmarks;
        route.potential_fn = potential_fn;
        route.potential_user = potential_user;
    }
    route_call(const route_call&) = delete;
    route_call& operator=(const route_call&) = delete;
};

// The same run as a full search (graph_graph_query_run), on `query`.
inline std::vector<graph_graph_query_node_t> full_run(graph_graph_query_t* query, const test_graph& graph,
                                                      const route_case& c) {
    const route_call call(c, nullptr, nullptr, nullptr);
    graph_graph_query_node_t* table = nullptr;
    graph_graph_query_run(query, &call.run, &table);
    return std::vector<graph_graph_query_node_t>(table, table + graph.node_slots());
}

// ---- the model of one step ---------------------------------------------

__extension__ typedef __int128 wide_int;

// The stored cost under the run's scale: cost * factor / 65536 toward zero,
// held to the 64-bit range; the product is taken in 128 bits, so that costs
// far beyond 32 bits scale exactly. False when the type is not followed.
inline bool scaled(const run_spec& run, const edge_spec& edge, int64_t& step) {
    step = edge.cost;
    if (run.scale.empty()) return true;
    const int64_t factor = run.scale[edge.type];
    if (factor <= 0) return false;
    const wide_int quotient = wide_int{step} * factor / 65536;
    step = quotient > INT64_MAX ? INT64_MAX : quotient < INT64_MIN ? INT64_MIN : static_cast<int64_t>(quotient);
    return true;
}

// The node a run reaches over edge `e` from `from`, or 0 when the run cannot
// take the edge that way.
inline uint32_t far_end(const run_spec& run, const edge_spec& edge, uint32_t from) {
    if (!edge.directed) {
        if (edge.from == from) return edge.to;
        return edge.to == from ? edge.from : 0;
    }
    const uint32_t leaves = run.reverse ? edge.to : edge.from;
    if (leaves != from) return 0;
    return run.reverse ? edge.from : edge.to;
}

// Step cost of edge `e` out of `from` under the case's scale and edge rules
// (nullopt: not taken); `to` receives the node it leads to.
inline std::optional<int64_t> model_step(const test_graph& graph, const route_case& c, uint32_t e, uint32_t from,
                                         uint32_t& to) {
    const edge_spec& edge = graph.edges[e - 1];
    int64_t step = 0;
    if (!edge.live || !scaled(c.run, edge, step)) return std::nullopt;
    if (c.rules != edge_rules::none && edge.data != 0) {
        const std::optional<int64_t> hooked =
            c.rules == edge_rules::lowering ? lowering_rule(edge.data, step) : query_test::edge_rule(edge.data, step);
        if (!hooked) return std::nullopt;
        step = *hooked;
    }
    to = far_end(c.run, edge, from);
    if (to == 0) return std::nullopt;
    return step;
}

// Extra cost of entering `node` over `e` (0: seeding), nullopt: barred.
inline std::optional<int64_t> model_entry(const test_graph& graph, const route_case& c, uint32_t node, uint32_t e) {
    run_spec hooks;
    if (c.node_hook) hooks.node_fn = taped_node_hook;
    return query_test::reference_entry(graph, hooks, node, e);
}

// Cost at which `start` is seeded (its cheapest listing), nullopt when
// every listing is barred or beyond the limit.
inline std::optional<int64_t> model_seed(const test_graph& graph, const route_case& c, uint32_t start) {
    const int64_t limit = query_test::reference_limit(c.run);
    std::optional<int64_t> best;
    for (size_t i = 0; i < c.run.starts.size(); ++i) {
        if (c.run.starts[i] != start || start == 0 || start > graph.nodes.size()) continue;
        const std::optional<int64_t> extra = model_entry(graph, c, start, 0);
        if (!extra) continue;
        const int64_t cost = (c.run.start_costs.empty() ? 0 : c.run.start_costs[i]) + *extra;
        if (cost > limit) continue;
        if (!best || cost < *best) best = cost;
    }
    return best;
}

// Follows via_edge back from `target`: every edge live and taken the way
// the run may take it, every node entered where its hook allows, ending at a
// start seeded at the origin record's cost, with hops counted and the costs
// adding up to the target's. Returns what is wrong, or an empty string.
inline std::string walk_back(const test_graph& graph, const route_case& c,
                             const std::vector<graph_graph_query_node_t>& table, uint32_t target) {
    std::ostringstream why;
    const graph_graph_query_node_t& end = table[target];
    if (end.origin == 0) return {};
    int64_t sum = 0;
    uint32_t at = target;
    uint32_t steps = 0;
    while (table[at].via_edge != 0) {
        const uint32_t e = table[at].via_edge;
        if (e > graph.edges.size() || !graph.edges[e - 1].live) {
            why << "node " << at << " entered over edge " << e << ", which is not live";
            return why.str();
        }
        const edge_spec& edge = graph.edges[e - 1];
        const uint32_t previous =
            edge.directed ? (c.run.reverse ? edge.to : edge.from) : (edge.from == at ? edge.to : edge.from);
        uint32_t reached = 0;
        const std::optional<int64_t> step = model_step(graph, c, e, previous, reached);
        if (!step || reached != at) {
            why << "node " << at << " entered over edge " << e << ", which the run cannot take to it";
            return why.str();
        }
        const std::optional<int64_t> extra = model_entry(graph, c, at, e);
        if (!extra) {
            why << "node " << at << " entered over edge " << e << " where its hook bars it";
            return why.str();
        }
        if (table[previous].origin != end.origin) {
            why << "node " << previous << " on the path has origin " << table[previous].origin << ", not "
                << end.origin;
            return why.str();
        }
        sum += *step + *extra;
        at = previous;
        if (++steps > table.size()) return "the path loops";
    }
    if (at != end.origin) {
        why << "the path ends at " << at << ", not at origin " << end.origin;
        return why.str();
    }
    const std::optional<int64_t> seed = model_seed(graph, c, at);
    if (!seed || *seed != table[at].cost) {
        why << "origin " << at << " holds cost " << table[at].cost << ", not its seed";
        return why.str();
    }
    if (table[at].hops != 0 || end.hops != static_cast<uint16_t>(steps)) {
        why << "hops " << end.hops << " for a path of " << steps << " edges";
        return why.str();
    }
    if (*seed + sum != end.cost) {
        why << "the path adds up to " << *seed + sum << ", the record holds " << end.cost;
        return why.str();
    }
    return {};
}

// ---- an admissible potential --------------------------------------------

// Exact cost from every node to the nearest target in the run's direction
// under the case's scale and edge rules, node hooks left out (they only add
// or bar), multiplied by numerator / denominator, so that 1/1 is exact, 1/2
// loose and 0/1 no bound. INT64_MAX where no target can be reached.
struct potential {
    std::vector<int64_t> bound;
    std::vector<uint32_t> calls;  // per node, during one run
    uint64_t bad_nodes = 0;       // calls naming 0 or a node beyond the table

    void reset_calls() {
        calls.assign(bound.size(), 0);
        bad_nodes = 0;
    }
};

inline int64_t potential_fn(void* user, uint32_t node) {
    auto* p = static_cast<potential*>(user);
    if (node == 0 || node >= p->bound.size()) {
        ++p->bad_nodes;
        return 0;
    }
    ++p->calls[node];
    return p->bound[node];
}

inline potential make_potential(const test_graph& graph, const route_case& c, int64_t numerator, int64_t denominator) {
    constexpr int64_t kNone = std::numeric_limits<int64_t>::max();
    potential p;
    p.bound.assign(graph.node_slots(), kNone);
    // Steps the run can take, stored at their far end so that a search from
    // the targets can walk them backwards.
    std::vector<std::vector<std::pair<uint32_t, int64_t>>> into(graph.node_slots());
    for (uint32_t e = 1; e <= graph.edges.size(); ++e) {
        const edge_spec& edge = graph.edges[e - 1];
        for (const uint32_t from : {edge.from, edge.to}) {
            uint32_t to = 0;
            const std::optional<int64_t> step = model_step(graph, c, e, from, to);
            if (step) into[to].push_back({from, *step});
            if (edge.from == edge.to) break;
        }
    }
    using item = std::pair<int64_t, uint32_t>;
    std::priority_queue<item, std::vector<item>, std::greater<>> queue;
    for (const uint32_t t : c.targets) {
        if (t == 0 || t >= p.bound.size()) continue;
        p.bound[t] = 0;
        queue.push({0, t});
    }
    while (!queue.empty()) {
        const auto [cost, n] = queue.top();
        queue.pop();
        if (cost != p.bound[n]) continue;
        for (const auto& [from, step] : into[n]) {
            if (cost + step >= p.bound[from]) continue;
            p.bound[from] = cost + step;
            queue.push({cost + step, from});
        }
    }
    for (int64_t& b : p.bound) {
        if (b != kNone) b = b * numerator / denominator;
    }
    p.reset_calls();
    return p;
}

// ---- landmark indexes ---------------------------------------------------

struct landmarks_deleter {
    void operator()(graph_graph_landmarks_t* index) const { graph_graph_landmarks_destroy(index); }
};
using landmarks_ptr = std::unique_ptr<graph_graph_landmarks_t, landmarks_deleter>;

inline landmarks_ptr build_landmarks(const test_graph& graph, const std::vector<int64_t>& scale,
                                     uint32_t landmark_count = 0, uint32_t thread_count = 1, uint32_t seed = 1,
                                     int* status = nullptr) {
    graph_graph_landmarks_args_t args{};
    args.size = sizeof args;
    args.landmark_count = landmark_count;
    args.graph = graph.get();
    args.type_cost_scale = scale.empty() ? nullptr : scale.data();
    args.thread_count = thread_count;
    args.seed = seed;
    return landmarks_ptr(graph_graph_landmarks_create(&args, status));
}

inline graph_graph_landmarks_info_t info_of(const graph_graph_landmarks_t* index) {
    graph_graph_landmarks_info_t info{};
    info.size = sizeof info;
    graph_graph_landmarks_get_info(index, &info);
    return info;
}

// The four fields a route record shares with the full run's, as text.
inline std::string describe(const graph_graph_query_node_t& record) {
    std::ostringstream text;
    text << "{cost " << record.cost << ", via " << record.via_edge << ", origin " << record.origin << ", hops "
         << record.hops << "}";
    return text.str();
}

inline bool same_path_fields(const graph_graph_query_node_t& a, const graph_graph_query_node_t& b) {
    return a.cost == b.cost && a.via_edge == b.via_edge && a.origin == b.origin && a.hops == b.hops;
}

}  // namespace route_test
