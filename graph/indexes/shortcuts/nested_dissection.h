// A fill-reducing elimination order computed from a graph's shape alone.
#pragma once

#include <cstdint>

namespace graph {

// The nested-dissection order of an undirected simple graph given as
// symmetric adjacency arrays over vertices [0, vertex_count): vertex v's
// neighbours are neighbours[offsets[v] .. offsets[v + 1]), with no loop and
// no neighbour twice. Writes order[i] = the vertex eliminated i-th (its rank
// is i), every vertex once. Returns false, with order unspecified, when the
// partitioner fails (out of memory, say).
bool nested_dissection_order(uint32_t vertex_count, const uint32_t* offsets, const uint32_t* neighbours,
                             uint32_t* order);

}  // namespace graph
