// Small helpers shared by the store tests: an owning handle, one-call
// insertions and readers for the logs and lists kept inside the graph.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "graph/graph.h"
#include "graph/store/graph_object.h"

namespace graph_test {

// Lets graph_ptr call graph_graph_destroy when the handle leaves scope, so a test that stops early
// on a failed ASSERT still frees its graph.
struct graph_deleter {
    void operator()(graph_graph_t* graph) const { graph_graph_destroy(graph); }
};
using graph_ptr = std::unique_ptr<graph_graph_t, graph_deleter>;

// A null result from graph_graph_create becomes an empty graph_ptr, so callers can compare the
// handle with nullptr.
inline graph_ptr make_graph(uint64_t node_capacity = 0, uint64_t edge_capacity = 0) {
    const graph_graph_create_args_t args{node_capacity, edge_capacity};
    return graph_ptr(graph_graph_create(&args));
}

// Starts from a value-initialised record, so every field other than kind, data and id is zero.
inline graph_graph_node_t node_record(uint32_t kind = 0, uint32_t data = 0, uint32_t id = 0) {
    graph_graph_node_t node{};
    node.kind = kind;
    node.data = data;
    node.id = id;
    return node;
}

// The defaults give an undirected edge of cost 1 with type and data 0; add_edge relies on them.
inline graph_graph_edge_t edge_record(uint32_t from, uint32_t to, int64_t cost = 1, uint32_t type = 0,
                                      uint32_t data = 0, bool directed = false) {
    graph_graph_edge_t edge{};
    edge.type = type;
    edge.data = data;
    edge.directed = directed ? 1 : 0;
    edge.from = from;
    edge.to = to;
    edge.cost = cost;
    return edge;
}

// Adds count all-zero records in one call; the output stride is sizeof(uint32_t), so ids holds one
// identifier per record, in record order. Entries the call does not write stay 0.
inline std::vector<uint32_t> add_nodes(graph_graph_t* graph, uint64_t count) {
    std::vector<graph_graph_node_t> records(count);
    std::vector<uint32_t> ids(count);
    graph_graph_add_nodes(graph, records.data(), count, ids.data(), sizeof(uint32_t));
    return ids;
}

// id stays 0 if the call writes no identifier.
inline uint32_t add_edge(graph_graph_t* graph, uint32_t from, uint32_t to) {
    const graph_graph_edge_t record = edge_record(from, to);
    uint32_t id = 0;
    graph_graph_add_edges(graph, &record, 1, &id, sizeof id);
    return id;
}

// Copies only the first count entries; the storage past count is never read.
inline std::vector<uint32_t> contents(const graph::growable_array<uint32_t>& log) {
    return std::vector<uint32_t>(log.data, log.data + log.count);
}

// The node is not range-checked; the result is the edge identifiers in that node's adjacency list,
// in stored order.
inline std::vector<uint32_t> list_of(const graph_graph_t* graph, uint32_t node) {
    const graph_graph_adjacency_t& list = graph->adjacency[node];
    return std::vector<uint32_t>(list.edges, list.edges + list.count);
}

// Byte distance of the node's adjacency block from the pool start; it only has meaning while the
// list has a block, that is, while edges is non-null.
inline uint64_t pool_offset(const graph_graph_t* graph, uint32_t node) {
    return static_cast<uint64_t>(reinterpret_cast<const uint8_t*>(graph->adjacency[node].edges) -
                                 graph->adjacency_pool.bytes.data);
}

// Takes the identifiers by value, so a caller can pass a braced list directly.
inline void remove_nodes(graph_graph_t* graph, std::vector<uint32_t> ids, bool remove_isolated) {
    graph_graph_remove_nodes(graph, ids.data(), ids.size(), sizeof(uint32_t), remove_isolated);
}

inline void remove_edges(graph_graph_t* graph, std::vector<uint32_t> ids, bool remove_isolated) {
    graph_graph_remove_edges(graph, ids.data(), ids.size(), sizeof(uint32_t), remove_isolated);
}

}  // namespace graph_test
