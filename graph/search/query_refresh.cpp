// Bringing a result table in line with a changed graph without searching.
#include <bit>

#include "graph/search/query_object.h"

namespace graph {
namespace {

// Up to this many removed edges a plain scan per checked node is cheaper
// than building the set.
constexpr uint64_t kScanLimit = 8;

uint32_t edge_set_slot(uint32_t id, uint32_t shift) { return static_cast<uint32_t>((id * 0x9E3779B1u) >> shift); }

// Fills the query's set with the removed identifiers (0 is the empty mark;
// no record's via_edge of interest is 0). Returns the hash shift.
uint32_t edge_set_build(growable_array<uint32_t>& set, const uint32_t* removed, uint64_t removed_count) {
    const uint64_t slots = std::bit_ceil(removed_count * 2);
    array_ensure(set, slots);
    set.count = static_cast<uint32_t>(slots);
    std::memset(set.data, 0, slots * sizeof(uint32_t));
    const uint32_t shift = 32 - static_cast<uint32_t>(std::countr_zero(slots));
    const uint32_t mask = static_cast<uint32_t>(slots - 1);
    for (uint64_t i = 0; i < removed_count; ++i) {
        const uint32_t id = removed[i];
        if (id == 0) continue;
        uint32_t slot = edge_set_slot(id, shift);
        while (set.data[slot] != 0 && set.data[slot] != id) slot = (slot + 1) & mask;
        set.data[slot] = id;
    }
    return shift;
}

bool edge_set_contains(const growable_array<uint32_t>& set, uint32_t shift, uint32_t id) {
    const uint32_t mask = set.count - 1;
    for (uint32_t slot = edge_set_slot(id, shift);; slot = (slot + 1) & mask) {
        if (set.data[slot] == id) return true;
        if (set.data[slot] == 0) return false;
    }
}

bool listed(const uint32_t* ids, uint64_t count, uint32_t id) {
    for (uint64_t i = 0; i < count; ++i) {
        if (ids[i] == id) return true;
    }
    return false;
}

}  // namespace
}  // namespace graph

// Identifiers outside the table are skipped: they name no record.
extern "C" GRAPH_API bool graph_graph_query_refresh(graph_graph_query_t* query, const uint32_t* reset_nodes,
                                                    uint64_t reset_count, const uint32_t* removed_edges,
                                                    uint64_t removed_edge_count, const uint32_t* check_nodes,
                                                    uint64_t check_count) {
    bool changed = false;
    graph::growable_array<graph_graph_query_node_t>& results = query->ahead.records;
    const uint32_t node_slots = query->graph->nodes.count;
    if (node_slots > results.count) {
        // Exactly the graph's size: a refresh allocates only here.
        if (results.capacity < node_slots) graph::array_set_capacity(results, node_slots);
        graph::array_resize(results, node_slots);
        changed = true;
    }
    const uint32_t table_count = results.count;

    for (uint64_t i = 0; i < reset_count; ++i) {
        const uint32_t node = reset_nodes[i];
        if (node >= table_count) continue;
        if (results[node].origin != 0) changed = true;
        results[node] = graph_graph_query_node_t{};
    }

    if (check_count == 0 || removed_edge_count == 0) return changed;
    // A set of the removed edges keeps this linear in both lists; short
    // lists (and lists too long for a 32-bit set) are scanned as they are.
    const bool use_set = removed_edge_count > graph::kScanLimit && removed_edge_count <= (uint64_t{1} << 30);
    const uint32_t shift = use_set ? graph::edge_set_build(query->edge_set, removed_edges, removed_edge_count) : 0;
    for (uint64_t i = 0; i < check_count; ++i) {
        const uint32_t node = check_nodes[i];
        if (node >= table_count) continue;
        const uint32_t via = results[node].via_edge;
        if (via == 0) continue;
        const bool removed = use_set ? graph::edge_set_contains(query->edge_set, shift, via)
                                     : graph::listed(removed_edges, removed_edge_count, via);
        if (!removed) continue;
        results[node] = graph_graph_query_node_t{};
        changed = true;
    }
    return changed;
}
