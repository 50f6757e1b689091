// The rarely reached tail of the frontier order.
#include "graph/query_frontier.h"

namespace graph {

bool frontier_tie_before(const graph_graph_query_node_t* results, uint32_t a_node, uint32_t a_position, uint32_t b_node,
                         uint32_t b_position) {
    const graph_graph_query_node_t& a = results[a_node];
    const graph_graph_query_node_t& b = results[b_node];
    if (a.origin != b.origin) return a.origin < b.origin;
    if (a.hops != b.hops) return a.hops < b.hops;
    // Keeps the order total. Ties this deep do not occur between distinct
    // waiting records, so which way it goes is never observable.
    return a_position < b_position;
}

}  // namespace graph
