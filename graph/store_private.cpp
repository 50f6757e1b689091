// The store's private bookkeeping beside the specified fields.
#include "graph/graph_object.h"

namespace graph {

void graph_release_private(graph_graph_t& /*graph*/) {}

}  // namespace graph
