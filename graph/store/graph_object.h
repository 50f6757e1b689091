// The graph object as the store keeps it.
#pragma once

#include <cstring>

#include "graph/graph.h"
#include "graph/store/containers.h"

namespace graph {

// Calls that changed a graph, by kind of change. Edges added (by add_edges
// or a merge) are the changes that can make a route cheaper; the count is
// the public shortening count.
struct change_counts {
    uint64_t edges_added;
    uint64_t edges_removed;  // by remove_edges, or with the nodes they joined
    uint64_t data_changed;   // node or edge data words
};

}  // namespace graph

struct graph_graph_t {
    graph::id_allocator node_ids;
    graph::id_allocator edge_ids;
    graph::growable_array<graph_graph_node_t> nodes;
    graph::growable_array<graph_graph_edge_t> edges;
    graph::growable_array<graph_graph_adjacency_t> adjacency;
    graph::block_pool adjacency_pool;
    // The change logs, emptied by each recycle.
    graph::growable_array<uint32_t> removed_nodes;
    graph::growable_array<uint32_t> removed_edges;
    graph::growable_array<uint32_t> added_nodes;
    graph::growable_array<uint32_t> added_edges;
    graph::growable_array<uint32_t> changed_nodes;
    graph::growable_array<uint32_t> changed_edges;
    graph::growable_array<uint32_t> touched_nodes;
    graph::growable_array<graph_graph_recycle_callback_t> recycle_callbacks;
    // Private bookkeeping of the store follows; none of it is observable.
    // One byte per node slot, grown by the removals up to the node-slot
    // count: kTouchedMark while the node stands in touched_nodes (so each
    // append is a lookup, not a scan of the log), kBatchMark while a
    // removal batch with remove_isolated names it.
    graph::growable_array<uint8_t> node_marks;
    // Set while recycle callbacks run. A callback that changes the graph or
    // its registry would pull the logs and the registry from under the
    // recycle, so every mutating call is refused meanwhile.
    bool recycling;
    // Tells graphs apart for the whole life of the process, where an address
    // may be reused: an index names its graph by this.
    uint64_t serial;
    // The calls that changed the graph, by kind; an index keeps the counts
    // of its build and says which kinds it survives (indexes/index_stamp.h).
    graph::change_counts changes;
    // The edge slots each add, merge and removal touched, for the indexes'
    // updates (edge_journal.h); entry i is change number journal_start + i.
    graph::growable_array<uint32_t> edge_journal;
    uint64_t journal_start;
};

namespace graph {

// Grows the pool to max(2 * size, 8) bytes and moves every list pointer by
// the distance the storage moved.
void block_pool_grow(block_pool& pool, growable_array<graph_graph_adjacency_t>& adjacency);

}  // namespace graph

namespace graph {

constexpr uint8_t kTouchedMark = 1;
constexpr uint8_t kBatchMark = 2;

// The first 32-bit word of a node or edge record holds all its bit-fields.
// The search tests them there, one load and a mask, rather than field by
// field; where each field lies in that word is fixed by the compilers the
// ABI supports, and a test sets each field through the record and checks
// that exactly its mask sees it.
constexpr uint32_t kNodeDataWordMask = 0xFFFFFF00u;
constexpr uint32_t kEdgeTypeWordMask = 0x000000FFu;
constexpr uint32_t kEdgeDataWordMask = 0x7FFFFF00u;
constexpr uint32_t kEdgeDirectedWordBit = 0x80000000u;
static_assert((kEdgeTypeWordMask & kEdgeDataWordMask) == 0 && (kEdgeTypeWordMask & kEdgeDirectedWordBit) == 0 &&
                  (kEdgeDataWordMask & kEdgeDirectedWordBit) == 0 &&
                  (kEdgeTypeWordMask | kEdgeDataWordMask | kEdgeDirectedWordBit) == UINT32_MAX,
              "type, data and directed split an edge's first word with no bit shared or left over");

inline uint32_t first_word(const void* record) {
    uint32_t word;
    std::memcpy(&word, record, sizeof word);
    return word;
}

// True while recycle callbacks run: the call must then do nothing.
inline bool graph_refuses_changes(const graph_graph_t& graph) { return graph.recycling; }

// A live slot's record carries its own index; an empty one is all zero.
inline bool node_is_live(const graph_graph_t& graph, uint32_t id) {
    return id != 0 && id < graph.nodes.count && graph.nodes[id].id == id;
}
inline bool edge_is_live(const graph_graph_t& graph, uint32_t id) {
    return id != 0 && id < graph.edges.count && graph.edges[id].id == id;
}

}  // namespace graph
