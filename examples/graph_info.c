/* Creates a graph with the capacity hints given on the command line (nodes,
 * edges; default 1000 and 4000), prints what a caller can read of it in
 * place, checks it, and destroys it. */
#include <stdio.h>
#include <stdlib.h>

#include "graph/graph.h"

int main(int argc, char** argv) {
    graph_graph_create_args_t args = {1000, 4000};
    if (argc > 1) args.node_capacity = strtoull(argv[1], NULL, 10);
    if (argc > 2) args.edge_capacity = strtoull(argv[2], NULL, 10);

    graph_graph_t* graph = graph_graph_create(&args);
    graph_graph_node_t* nodes = NULL;
    graph_graph_edge_t* edges = NULL;
    graph_graph_adjacency_t* adjacency = NULL;
    uint64_t node_slots = 0;
    uint64_t edge_slots = 0;
    graph_graph_get_graph_data(graph, &nodes, &node_slots, &edges, &edge_slots, &adjacency);

    printf("graph created with hints: %llu nodes, %llu edges\n", (unsigned long long)args.node_capacity,
           (unsigned long long)args.edge_capacity);
    printf("node slots: %llu (slot 0 id %u)\n", (unsigned long long)node_slots, nodes[0].id);
    printf("edge slots: %llu (slot 0 id %u)\n", (unsigned long long)edge_slots, edges[0].id);
    printf("adjacency of slot 0: %u entries\n", adjacency[0].count);
    const bool valid = graph_graph_validate(graph);
    printf("validate: %s\n", valid ? "true" : "false");
    graph_graph_destroy(graph);
    return valid ? 0 : 1;
}
