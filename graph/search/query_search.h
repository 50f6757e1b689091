// The plain search as route runs use it.
#pragma once

#include "graph/search/query_object.h"

namespace graph {

// Clears what the last run wrote, sizes the tables to the graph and stores
// the limit, with an empty frontier.
void prepare_run(graph_graph_query_t& query, const graph_graph_query_args_t& args);

// Seeds the prepared frontier with the start nodes, in a full run's order.
void seed_run(graph_graph_query_t& query, const graph_graph_query_args_t& args);

// Drains the seeded frontier in a full run's order until every node marked
// in query.target_marks has been popped (query.targets_left counts them) or
// the frontier is empty; the frontier is left empty either way, the popped
// count in query.settled.
void drain_to_targets(graph_graph_query_t& query, const graph_graph_query_args_t& args);

}  // namespace graph
