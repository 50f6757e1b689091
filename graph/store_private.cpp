// The store's private bookkeeping beside the specified fields.
#include "graph/graph_object.h"

namespace graph {

void graph_release_private(graph_graph_t& graph) { array_release(graph.node_marks); }

void node_marks_cover(graph_graph_t& graph) {
    if (graph.node_marks.count < graph.nodes.count) array_resize(graph.node_marks, graph.nodes.count);
}

}  // namespace graph
