// Creating, destroying and reading query objects.
#include "graph/query_frontier.h"
#include "graph/query_object.h"

namespace graph {

bool frontier_tie_before(const graph_graph_query_node_t* results, uint32_t a_node, uint32_t a_position,
                         uint32_t b_node, uint32_t b_position) {
    const graph_graph_query_node_t& a = results[a_node];
    const graph_graph_query_node_t& b = results[b_node];
    if (a.via_edge != b.via_edge) return a.via_edge < b.via_edge;
    if (a.origin != b.origin) return a.origin < b.origin;
    if (a.hops != b.hops) return a.hops < b.hops;
    // Two waiting records never agree on all of the above: equal via_edge
    // means the two ends of one edge, each reached from the other, and a
    // record is never lowered after it left the frontier. The position keeps
    // the order total all the same.
    return a_position < b_position;
}

}  // namespace graph

extern "C" GRAPH_API graph_graph_query_t* graph_graph_query_create(const graph_graph_query_create_args_t* args) {
    auto* query = static_cast<graph_graph_query_t*>(sys_malloc(sizeof(graph_graph_query_t)));
    *query = graph_graph_query_t{};
    query->graph = args->graph;
    query->max_cost = 0;
    graph::array_resize(query->frontier, 1);  // the sentinel, in a first block of 8
    return query;
}

extern "C" GRAPH_API void graph_graph_query_destroy(graph_graph_query_t* query) {
    if (query == nullptr) return;
    graph::array_release(query->results);
    graph::array_release(query->frontier);
    graph::array_release(query->positions);
    graph::array_release(query->touched);
    graph::array_release(query->edge_set);
    sys_free(query);
}

extern "C" GRAPH_API void graph_graph_query_get_result(const graph_graph_query_t* query,
                                                       graph_graph_query_node_t** result) {
    *result = query->results.data;
}
