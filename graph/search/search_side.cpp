// Preparing, finishing and releasing one side of a search.
#include "graph/search/search_side.h"

namespace graph {

void side_prepare(search_side& side, uint32_t node_slots) {
    clear_touched(side.records, side.touched);
    side.touched.count = 0;
    array_resize(side.records, node_slots);
    array_resize(side.positions, node_slots);
    // A node is first reached at most once per run, so this never grows
    // mid-run.
    array_ensure(side.touched, node_slots);
    if (side.frontier.capacity == 0) array_ensure(side.frontier, 8);
    side.frontier.count = 1;
}

void side_finish(search_side& side) {
    side.frontier.count = 1;
    clear_touched(side.positions, side.touched);
}

void side_release(search_side& side) {
    array_release(side.frontier);
    array_release(side.records);
    array_release(side.positions);
    array_release(side.touched);
}

uint64_t side_bytes(const search_side& side) {
    return uint64_t{side.frontier.capacity} * sizeof(frontier_entry) +
           uint64_t{side.records.capacity} * sizeof(graph_graph_query_node_t) +
           (uint64_t{side.positions.capacity} + side.touched.capacity) * sizeof(uint32_t);
}

}  // namespace graph
