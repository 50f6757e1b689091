// Appending to and taking identifiers out of one node's adjacency list.
#pragma once

#include "graph/store/graph_object.h"

namespace graph {

// Appends edge e to node v's list; a full list moves to a block 16 bytes
// larger, growing the pool while it has no room.
void adjacency_append(graph_graph_t& graph, uint32_t v, uint32_t e);

// Gives a list's block back to the pool, when it has one; the entry itself
// is left for the caller to reuse or clear.
inline void adjacency_release_block(block_pool& pool, const graph_graph_adjacency_t& list) {
    if (list.edges == nullptr) return;
    const auto offset = static_cast<uint64_t>(reinterpret_cast<const uint8_t*>(list.edges) - pool.bytes.data);
    block_pool_release(pool, offset, static_cast<uint64_t>(list.capacity) * 4);
}

// Takes every occurrence of e out of node v's list, moving the last
// identifier into each hole. Returns how many occurrences it took.
inline uint32_t adjacency_take(graph_graph_adjacency_t& list, uint32_t e) {
    uint32_t taken = 0;
    for (uint32_t i = 0; i < list.count;) {
        if (list.edges[i] == e) {
            list.edges[i] = list.edges[--list.count];
            ++taken;
        } else {
            ++i;
        }
    }
    return taken;
}

}  // namespace graph
