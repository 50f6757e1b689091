// Merging a set of nodes and the edges among them into a graph: the nodes
// are inserted, the edges' endpoints rewritten from the source identifiers
// to the issued ones, and the edges inserted.
#include <cstring>

#include "graph/store/graph_object.h"

namespace graph {
namespace {

// Merges of up to this many edges copy them into a buffer on the stack and
// allocate no scratch storage.
constexpr uint64_t kLocalEdges = 1024;
// Node sets up to half this many slots map their identifiers in a table on
// the stack; larger ones take a table from sys_malloc.
constexpr uint64_t kLocalMapSlots = 512;

// Open-addressing table from a source identifier to the first node record
// that carries it. Scanning the records for every edge instead would cost
// edges x nodes comparisons.
class source_map {
  public:
    struct slot {
        uint32_t source;
        uint32_t record_plus_one;  // 0: empty
    };

    source_map(slot* local, const graph_graph_node_t* records, uint64_t count) {
        uint64_t capacity = 2;
        shift_ = 63;
        while (capacity < 2 * count) {
            capacity *= 2;
            --shift_;
        }
        mask_ = capacity - 1;
        slots_ = capacity <= kLocalMapSlots ? local : static_cast<slot*>(sys_malloc(capacity * sizeof(slot)));
        owned_ = slots_ != local;
        std::memset(static_cast<void*>(slots_), 0, capacity * sizeof(slot));
        for (uint64_t j = 0; j < count; ++j) {
            slot& place = slots_[find(records[j].id)];
            // The first record wins: later ones with the same identifier
            // are never reached by an edge.
            if (place.record_plus_one == 0) place = slot{records[j].id, static_cast<uint32_t>(j + 1)};
        }
    }
    ~source_map() {
        if (owned_) sys_free(slots_);
    }
    source_map(const source_map&) = delete;
    source_map& operator=(const source_map&) = delete;

    // Index of the first record carrying `source`, or -1 when none does.
    int64_t record_of(uint32_t source) const { return static_cast<int64_t>(slots_[find(source)].record_plus_one) - 1; }

  private:
    // The slot holding `source`, or the empty slot where it would go.
    uint64_t find(uint32_t source) const {
        // Fibonacci hashing spreads runs of consecutive identifiers.
        uint64_t i = (source * 0x9E3779B97F4A7C15ull) >> shift_;
        while (slots_[i].record_plus_one != 0 && slots_[i].source != source) i = (i + 1) & mask_;
        return i;
    }

    slot* slots_;
    uint64_t mask_;
    unsigned shift_;
    bool owned_;
};

void map_endpoints(graph_graph_edge_t* edges, uint64_t edge_count, const source_map& map, const uint32_t* new_ids) {
    for (uint64_t i = 0; i < edge_count; ++i) {
        // Both look-ups use the value the caller gave, never an identifier
        // written in by the mapping.
        const int64_t from = map.record_of(edges[i].from);
        const int64_t to = map.record_of(edges[i].to);
        if (from >= 0) edges[i].from = new_ids[from];
        if (to >= 0) edges[i].to = new_ids[to];
    }
}

}  // namespace
}  // namespace graph

extern "C" GRAPH_API void graph_graph_add_graph(graph_graph_t* graph, const graph_graph_node_t* node_records,
                                                uint64_t node_count, uint32_t* out_node_ids, uint64_t out_node_stride,
                                                const graph_graph_edge_t* edge_records, uint64_t edge_count,
                                                uint32_t* out_edge_ids, uint64_t out_edge_stride) {
    if (graph::graph_refuses_changes(*graph)) return;
    // No table may reach 2^32 entries; the insertions would refuse anyway,
    // but the scratch sizes below must not be computed from such counts.
    if (node_count > UINT32_MAX) graph::table_overflow::fail(node_count);
    if (edge_count > UINT32_MAX) graph::table_overflow::fail(edge_count);

    // The records are read before the node insertion, which may move the
    // graph's own tables should the caller pass those.
    graph_graph_edge_t local_edges[graph::kLocalEdges];
    graph_graph_edge_t* scratch = local_edges;
    if (edge_count > graph::kLocalEdges) {
        scratch = static_cast<graph_graph_edge_t*>(sys_malloc(edge_count * sizeof(graph_graph_edge_t)));
    }
    if (edge_count != 0) std::memcpy(scratch, edge_records, edge_count * sizeof(graph_graph_edge_t));

    if (node_count != 0 && edge_count != 0) {
        graph::source_map::slot local_map[graph::kLocalMapSlots];
        const graph::source_map map(local_map, node_records, node_count);
        graph_graph_add_nodes(graph, node_records, node_count, out_node_ids, out_node_stride);
        // The insertion appended the issued identifiers, in record order.
        const uint32_t* new_ids = graph->added_nodes.data + (graph->added_nodes.count - node_count);
        graph::map_endpoints(scratch, edge_count, map, new_ids);
    } else {
        graph_graph_add_nodes(graph, node_records, node_count, out_node_ids, out_node_stride);
    }
    graph_graph_add_edges(graph, scratch, edge_count, out_edge_ids, out_edge_stride);
    if (scratch != local_edges) sys_free(scratch);
}
