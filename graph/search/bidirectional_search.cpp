// Writing the route a bidirectional search found into the run's records.
#include "graph/search/bidirectional_search.h"

namespace graph {
namespace {

// Re-derives an edge's step cost with the same scaling the search used, scaled when
// type_cost_scale is set; -1 if scaled_step does not follow the edge.
int64_t step_of(const graph_graph_query_args_t& args, const graph_graph_edge_t& edge) {
    int64_t step;
    const bool followed = args.type_cost_scale != nullptr ? scaled_step<true>(args, &edge, first_word(&edge), step)
                                                          : scaled_step<false>(args, &edge, first_word(&edge), step);
    return followed ? step : -1;
}

}  // namespace

void write_meeting_route(graph_graph_query_t& query, const graph_graph_query_args_t& args, uint32_t meeting,
                         uint32_t target) {
    const graph_graph_edge_t* edges = query.graph->edges.data;
    uint8_t* marks = query.target_marks.data;
    const graph_graph_query_node_t* ahead = query.ahead.records.data;
    const graph_graph_query_node_t* behind = query.behind.records.data;
    // Marks every node on the start side's chain, from the meeting node back to the start, whose
    // via_edge is 0.
    for (uint32_t x = meeting;;) {
        marks[x] = 1;
        const uint32_t via = ahead[x].via_edge;
        if (via == 0) break;
        x = other_end(edges[via], x);
    }
    uint32_t from = meeting;
    // Walks the target side's chain to the target; the last marked node met is the last crossing,
    // so the route continues from there and forms no loop.
    for (uint32_t y = meeting; y != target;) {
        y = other_end(edges[behind[y].via_edge], y);
        if (marks[y] != 0) from = y;
    }
    // Clears the same marks again.
    for (uint32_t x = meeting;;) {
        marks[x] = 0;
        const uint32_t via = ahead[x].via_edge;
        if (via == 0) break;
        x = other_end(edges[via], x);
    }
    search_side& side = query.ahead;
    for (uint32_t y = from; y != target;) {
        const uint32_t via = behind[y].via_edge;
        const uint32_t next = other_end(edges[via], y);
        const graph_graph_query_node_t& here = side.records.data[y];
        // Nodes new to the start side are listed in touched and set popped.
        if (side.positions.data[next] == kUnreached) {
            side.touched.data[side.touched.count++] = next;
            side.positions.data[next] = kPopped;
        }
        // Continues the record along the route: the cost adds this edge's step, the hops grow by
        // one, and the origin stays the start's.
        fill_record(side.records.data[next], here.cost + step_of(args, edges[via]), via, here.origin,
                    static_cast<uint16_t>(here.hops + 1));
        y = next;
    }
}

}  // namespace graph
