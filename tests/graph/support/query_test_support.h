// Helpers shared by the query tests: a graph kept both in the library and
// as plain lists, a reference search over the plain lists that shares no
// code with the library, and a check that a result table describes
// cheapest paths.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <queue>
#include <vector>

#include "graph/graph.h"

namespace query_test {

struct node_spec {
    uint32_t data = 0;
    bool live = true;  // false once removed: the slot is then all zero
};

struct edge_spec {
    uint32_t from = 0;
    uint32_t to = 0;
    int64_t cost = 0;
    uint32_t type = 0;
    uint32_t data = 0;
    bool directed = false;
    bool live = true;  // false once removed
};

// A graph built through the library, with its nodes and edges also kept as
// given: node i + 1 is `nodes[i]`, edge i + 1 is `edges[i]`. In a fresh graph
// identifiers come in order, 1..n; after a recycle the library issues freed
// ones again, and the specs follow the identifiers it hands out.
class test_graph {
  public:
    test_graph() : graph_(make()) {}
    test_graph(const test_graph&) = delete;
    test_graph& operator=(const test_graph&) = delete;
    ~test_graph() { graph_graph_destroy(graph_); }

    std::vector<uint32_t> add_node_ids(uint32_t count, uint32_t data = 0) {
        std::vector<graph_graph_node_t> records(count);
        for (auto& record : records) record.data = data;
        std::vector<uint32_t> ids(count);
        if (count != 0) graph_graph_add_nodes(graph_, records.data(), count, ids.data(), sizeof(uint32_t));
        for (const uint32_t id : ids) place(nodes, id, node_spec{data});
        return ids;
    }

    // Returns the identifier of the first node added.
    uint32_t add_nodes(uint32_t count, uint32_t data = 0) {
        const std::vector<uint32_t> ids = add_node_ids(count, data);
        return ids.empty() ? 0 : ids[0];
    }

    uint32_t add_edge(const edge_spec& spec) { return add_edges({spec}); }

    // Returns the identifier of the first edge added.
    uint32_t add_edges(const std::vector<edge_spec>& specs) {
        const std::vector<uint32_t> ids = add_edge_ids(specs);
        return ids.empty() ? 0 : ids[0];
    }

    std::vector<uint32_t> add_edge_ids(const std::vector<edge_spec>& specs) {
        std::vector<graph_graph_edge_t> records(specs.size());
        for (size_t i = 0; i < specs.size(); ++i) {
            records[i].type = specs[i].type;
            records[i].data = specs[i].data;
            records[i].directed = specs[i].directed ? 1 : 0;
            records[i].from = specs[i].from;
            records[i].to = specs[i].to;
            records[i].cost = specs[i].cost;
        }
        std::vector<uint32_t> ids(specs.size());
        graph_graph_add_edges(graph_, records.data(), specs.size(), ids.data(), sizeof(uint32_t));
        for (size_t i = 0; i < specs.size(); ++i) place(edges, ids[i], specs[i]);
        return ids;
    }

    // Removals as callers see them: a removed node takes its edges along,
    // and with remove_isolated an endpoint of a removed edge that is left
    // without edges goes too. Identifiers must be live, each once.
    void remove_nodes(const std::vector<uint32_t>& ids, bool remove_isolated) {
        graph_graph_remove_nodes(graph_, ids.data(), ids.size(), sizeof(uint32_t), remove_isolated);
        std::vector<uint32_t> ends;
        for (const uint32_t n : ids) {
            for (edge_spec& edge : edges) {
                if (!edge.live || (edge.from != n && edge.to != n)) continue;
                edge.live = false;
                ends.insert(ends.end(), {edge.from, edge.to});
            }
            nodes[n - 1] = node_spec{0, false};
        }
        if (remove_isolated) drop_isolated(ends);
    }

    void remove_edges(const std::vector<uint32_t>& ids, bool remove_isolated) {
        graph_graph_remove_edges(graph_, ids.data(), ids.size(), sizeof(uint32_t), remove_isolated);
        std::vector<uint32_t> ends;
        for (const uint32_t e : ids) {
            edges[e - 1].live = false;
            ends.insert(ends.end(), {edges[e - 1].from, edges[e - 1].to});
        }
        if (remove_isolated) drop_isolated(ends);
    }

    // Frees the removed identifiers, which the next additions issue again.
    void recycle() { graph_graph_recycle_node_edge_ids(graph_); }

    std::vector<uint32_t> live_nodes() const {
        std::vector<uint32_t> ids;
        for (uint32_t n = 1; n <= nodes.size(); ++n) {
            if (nodes[n - 1].live) ids.push_back(n);
        }
        return ids;
    }

    std::vector<uint32_t> live_edges() const {
        std::vector<uint32_t> ids;
        for (uint32_t e = 1; e <= edges.size(); ++e) {
            if (edges[e - 1].live) ids.push_back(e);
        }
        return ids;
    }

    graph_graph_t* get() const { return graph_; }
    uint32_t node_slots() const { return static_cast<uint32_t>(nodes.size()) + 1; }

    std::vector<node_spec> nodes;  // node i + 1
    std::vector<edge_spec> edges;  // edge i + 1

  private:
    template <class Spec>
    static void place(std::vector<Spec>& specs, uint32_t id, const Spec& spec) {
        if (id > specs.size()) specs.resize(id);
        specs[id - 1] = spec;
    }

    void drop_isolated(const std::vector<uint32_t>& ends) {
        for (const uint32_t v : ends) {
            if (!nodes[v - 1].live) continue;
            const bool has_edge = std::any_of(edges.begin(), edges.end(), [v](const edge_spec& edge) {
                return edge.live && (edge.from == v || edge.to == v);
            });
            if (!has_edge) nodes[v - 1] = node_spec{0, false};
        }
    }

    static graph_graph_t* make() {
        const graph_graph_create_args_t args{0, 0};
        return graph_graph_create(&args);
    }
    graph_graph_t* graph_;
};

// The record is packed, so its cost may sit at any address; read it into a
// value before a check binds a reference to it.
inline int64_t cost_of(const graph_graph_query_node_t& record) { return record.cost; }

struct query_deleter {
    void operator()(graph_graph_query_t* query) const { graph_graph_query_destroy(query); }
};
using query_ptr = std::unique_ptr<graph_graph_query_t, query_deleter>;

inline query_ptr make_query(graph_graph_t* graph) {
    const graph_graph_query_create_args_t args{graph};
    return query_ptr(graph_graph_query_create(&args));
}

// A run's inputs without pointers, so a case can be written as one value.
struct run_spec {
    std::vector<uint32_t> starts = {};
    std::vector<int64_t> start_costs = {};  // empty: null
    int64_t max_cost = 0;
    std::vector<int64_t> scale = {};  // empty: null; else 256 entries
    graph_graph_query_edge_fn edge_fn = nullptr;
    graph_graph_query_node_fn node_fn = nullptr;
    bool reverse = false;
};

inline graph_graph_query_args_t args_for(const run_spec& spec) {
    graph_graph_query_args_t args{};
    args.start_nodes = spec.starts.data();
    args.start_count = spec.starts.size();
    args.start_costs = spec.start_costs.empty() ? nullptr : spec.start_costs.data();
    args.max_cost = spec.max_cost;
    args.type_cost_scale = spec.scale.empty() ? nullptr : spec.scale.data();
    args.edge_fn = spec.edge_fn;
    args.node_fn = spec.node_fn;
    args.reverse = spec.reverse ? 1 : 0;
    return args;
}

// Runs and returns a copy of the result table (node-slot count records).
inline std::vector<graph_graph_query_node_t> run_query(graph_graph_query_t* query, const test_graph& graph,
                                                       const run_spec& spec) {
    const graph_graph_query_args_t args = args_for(spec);
    graph_graph_query_node_t* table = nullptr;
    graph_graph_query_run(query, &args, &table);
    return std::vector<graph_graph_query_node_t>(table, table + graph.node_slots());
}

// ---- deterministic hooks, with the same rules as plain functions --------

// What an edge hook makes of a step: nullopt bars the edge.
inline std::optional<int64_t> edge_rule(uint32_t data, int64_t step) {
    switch (data % 4) {
        case 0:
            return step;  // true, cell untouched
        case 1:
            return std::nullopt;  // true with -1
        case 2:
            return step + data % 7;  // false after writing: kept
        default:
            return step * 2;  // true with a positive cost
    }
}

inline bool rule_edge_hook(void*, const graph_graph_edge_t* edge, int64_t* step, const graph_graph_query_args_t*) {
    switch (edge->data % 4) {
        case 0:
            return true;
        case 1:
            *step = -1;
            return true;
        case 2:
            *step += edge->data % 7;
            return false;
        default:
            *step *= 2;
            return true;
    }
}

// What a node hook adds on entering a node with `data` over an edge of
// `edge_type` (nullopt: seeding). nullopt bars the node.
inline std::optional<int64_t> node_rule(uint32_t data, std::optional<uint32_t> edge_type) {
    switch (data % 4) {
        case 0:
            return 0;
        case 1:
            if (!edge_type || (*edge_type & 1) != 0) return std::nullopt;
            return 0;
        case 2:
            return 0;  // false with 1000 written: ignored
        default:
            return data % 11;
    }
}

inline bool rule_node_hook(void*, const graph_graph_node_t* node, const graph_graph_edge_t* edge, int64_t* extra,
                           const graph_graph_query_args_t*) {
    if (*extra != 0) ADD_FAILURE() << "node hook cell must start at 0";
    switch (node->data % 4) {
        case 0:
            return true;
        case 1:
            if (edge == nullptr || (edge->type & 1) != 0) *extra = -1;
            return true;
        case 2:
            *extra = 1000;
            return false;
        default:
            *extra = node->data % 11;
            return true;
    }
}

// ---- reference search --------------------------------------------------

constexpr int64_t kUnreached = std::numeric_limits<int64_t>::max();

// Step cost of edge `e` (1-based) out of `from`, or nullopt when the edge
// cannot be taken from there. Sets `to` to the node it leads to.
inline std::optional<int64_t> reference_step(const test_graph& graph, const run_spec& spec, uint32_t e, uint32_t from,
                                             uint32_t& to) {
    const edge_spec& edge = graph.edges[e - 1];
    if (!edge.live) return std::nullopt;
    int64_t step = edge.cost;
    if (!spec.scale.empty()) {
        const int64_t factor = spec.scale[edge.type];
        if (factor <= 0) return std::nullopt;
        step = step * factor / 65536;
    }
    if (spec.edge_fn != nullptr && edge.data != 0) {
        const std::optional<int64_t> hooked = edge_rule(edge.data, step);
        if (!hooked) return std::nullopt;
        step = *hooked;
    }
    if (!edge.directed) {
        if (edge.from != from && edge.to != from) return std::nullopt;
        to = edge.from == from ? edge.to : edge.from;
    } else {
        const uint32_t leaves = spec.reverse ? edge.to : edge.from;
        if (leaves != from) return std::nullopt;
        to = spec.reverse ? edge.from : edge.to;
    }
    return step;
}

// Extra cost of entering `node` over edge `e` (0: seeding); nullopt bars it.
inline std::optional<int64_t> reference_entry(const test_graph& graph, const run_spec& spec, uint32_t node,
                                              uint32_t e) {
    const uint32_t data = graph.nodes[node - 1].data;
    if (spec.node_fn == nullptr || data == 0) return 0;
    std::optional<uint32_t> type;
    if (e != 0) type = graph.edges[e - 1].type;
    return node_rule(data, type);
}

inline int64_t reference_limit(const run_spec& spec) {
    return spec.max_cost > 0 ? spec.max_cost : GRAPH_GRAPH_QUERY_NO_LIMIT;
}

// Cheapest seeded cost of each node (kUnreached when not seeded).
inline std::vector<int64_t> reference_seeds(const test_graph& graph, const run_spec& spec) {
    std::vector<int64_t> seeded(graph.node_slots(), kUnreached);
    for (size_t i = 0; i < spec.starts.size(); ++i) {
        const uint32_t n = spec.starts[i];
        int64_t cost = spec.start_costs.empty() ? 0 : spec.start_costs[i];
        const std::optional<int64_t> extra = reference_entry(graph, spec, n, 0);
        if (!extra) continue;
        cost += *extra;
        if (cost > reference_limit(spec)) continue;
        seeded[n] = std::min(seeded[n], cost);
    }
    return seeded;
}

// Cheapest cost of every node slot; kUnreached where no path within the
// limit exists. Dijkstra with a lazy priority queue over the plain lists.
inline std::vector<int64_t> reference_costs(const test_graph& graph, const run_spec& spec) {
    std::vector<int64_t> best = reference_seeds(graph, spec);
    using item = std::pair<int64_t, uint32_t>;
    std::priority_queue<item, std::vector<item>, std::greater<>> queue;
    for (uint32_t n = 1; n < best.size(); ++n) {
        if (best[n] != kUnreached) queue.push({best[n], n});
    }
    std::vector<std::vector<uint32_t>> touching(graph.node_slots());
    for (uint32_t e = 1; e <= graph.edges.size(); ++e) {
        if (!graph.edges[e - 1].live) continue;
        touching[graph.edges[e - 1].from].push_back(e);
        if (graph.edges[e - 1].to != graph.edges[e - 1].from) touching[graph.edges[e - 1].to].push_back(e);
    }
    while (!queue.empty()) {
        const auto [cost, n] = queue.top();
        queue.pop();
        if (cost != best[n]) continue;
        for (const uint32_t e : touching[n]) {
            uint32_t to = 0;
            const std::optional<int64_t> step = reference_step(graph, spec, e, n, to);
            if (!step) continue;
            const std::optional<int64_t> extra = reference_entry(graph, spec, to, e);
            if (!extra) continue;
            const int64_t total = cost + *step + *extra;
            if (total > reference_limit(spec) || total >= best[to]) continue;
            best[to] = total;
            queue.push({total, to});
        }
    }
    return best;
}

// Checks a result table against the reference costs: exact costs, all-zero
// records where nothing was reached, and for every reached node a via_edge,
// origin and hops that continue a reached neighbour's path at exactly the
// recorded cost, back to a start node within the node count.
inline void expect_cheapest_paths(const test_graph& graph, const run_spec& spec,
                                  const std::vector<graph_graph_query_node_t>& table) {
    const std::vector<int64_t> best = reference_costs(graph, spec);
    const std::vector<int64_t> seeded = reference_seeds(graph, spec);
    const graph_graph_query_node_t zero{};
    ASSERT_EQ(table.size(), best.size());
    EXPECT_EQ(std::memcmp(&table[0], &zero, sizeof zero), 0) << "record 0";
    for (uint32_t v = 1; v < table.size(); ++v) {
        const graph_graph_query_node_t& record = table[v];
        if (best[v] == kUnreached) {
            EXPECT_EQ(std::memcmp(&record, &zero, sizeof zero), 0) << "unreached node " << v;
            continue;
        }
        ASSERT_EQ(cost_of(record), best[v]) << "node " << v;
        ASSERT_NE(record.origin, 0u) << "node " << v;
        if (record.via_edge == 0) {
            EXPECT_EQ(record.origin, v) << "start node " << v;
            EXPECT_EQ(record.hops, 0) << "start node " << v;
            EXPECT_EQ(cost_of(record), seeded[v]) << "start node " << v;
            continue;
        }
        ASSERT_LE(record.via_edge, graph.edges.size()) << "node " << v;
        const edge_spec& edge = graph.edges[record.via_edge - 1];
        uint32_t previous = 0;
        if (!edge.directed) {
            previous = edge.from == v ? edge.to : edge.from;
        } else {
            previous = spec.reverse ? edge.to : edge.from;
        }
        uint32_t reached = 0;
        const std::optional<int64_t> step = reference_step(graph, spec, record.via_edge, previous, reached);
        ASSERT_TRUE(step.has_value()) << "node " << v << " entered over an edge it cannot take";
        ASSERT_EQ(reached, v) << "node " << v;
        const std::optional<int64_t> extra = reference_entry(graph, spec, v, record.via_edge);
        ASSERT_TRUE(extra.has_value()) << "node " << v << " entered where its hook bars it";
        const graph_graph_query_node_t& before = table[previous];
        ASSERT_NE(before.origin, 0u) << "node " << v << " continues an unreached node";
        EXPECT_EQ(cost_of(record), before.cost + *step + *extra) << "node " << v;
        EXPECT_EQ(record.origin, before.origin) << "node " << v;
        EXPECT_EQ(record.hops, static_cast<uint16_t>(before.hops + 1)) << "node " << v;
    }
    // Following via_edge from any node ends at its origin.
    for (uint32_t v = 1; v < table.size(); ++v) {
        if (table[v].origin == 0) continue;
        uint32_t at = v;
        size_t steps = 0;
        while (table[at].via_edge != 0 && steps <= table.size()) {
            const edge_spec& edge = graph.edges[table[at].via_edge - 1];
            at = edge.directed ? (spec.reverse ? edge.to : edge.from) : (edge.from == at ? edge.to : edge.from);
            ++steps;
        }
        ASSERT_LE(steps, table.size()) << "path from node " << v << " loops";
        EXPECT_EQ(at, table[v].origin) << "path from node " << v;
    }
}

}  // namespace query_test
