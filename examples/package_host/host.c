/* A complete small host: builds a graph of four crossings, finds the
 * cheapest routes from crossing 1 and reads the answer in place. */
#include <graph/graph.h>
#include <stdio.h>

int main(void) {
    if (graph_graph_get_version() >> 16 != GRAPH_VERSION_MAJOR) return 1;

    graph_graph_create_args_t sizes = {4, 8};
    graph_graph_t* graph = graph_graph_create(&sizes);

    /* One batch of nodes; the library issues their ids. */
    graph_graph_node_t nodes[4] = {{0}};
    uint32_t id[4];
    graph_graph_add_nodes(graph, nodes, 4, id, sizeof id[0]);

    /* Roads: 1-2 costs 4, 2-4 costs 5, and a one-way 1->3->4 at 2 + 3. */
    graph_graph_edge_t roads[4] = {
        {.from = id[0], .to = id[1], .cost = 4},
        {.from = id[1], .to = id[3], .cost = 5},
        {.directed = 1, .from = id[0], .to = id[2], .cost = 2},
        {.directed = 1, .from = id[2], .to = id[3], .cost = 3},
    };
    graph_graph_add_edges(graph, roads, 4, NULL, 0);

    graph_graph_query_create_args_t on = {graph};
    graph_graph_query_t* query = graph_graph_query_create(&on);
    graph_graph_query_args_t run = {.start_nodes = &id[0], .start_count = 1};
    graph_graph_query_node_t* table = NULL; /* one record per node slot */
    graph_graph_query_run(query, &run, &table);

    for (int i = 0; i < 4; ++i) {
        const graph_graph_query_node_t* at = &table[id[i]];
        printf("node %u: cost %lld, %u hops\n", id[i], (long long)at->cost, at->hops);
    }
    /* The route to node 4, walked backwards along via_edge (0 at the start)
     * through the edge table, which is read in place too. */
    graph_graph_node_t* node_table = NULL;
    graph_graph_edge_t* edges = NULL;
    graph_graph_adjacency_t* adjacency = NULL;
    uint64_t node_slots = 0, edge_slots = 0;
    graph_graph_get_graph_data(graph, &node_table, &node_slots, &edges, &edge_slots, &adjacency);
    printf("route back:");
    for (uint32_t at = id[3];;) {
        printf(" %u", at);
        const uint32_t via = table[at].via_edge;
        if (via == 0) break;
        at = edges[via].from == at ? edges[via].to : edges[via].from;
    }
    printf("\n");

    graph_graph_query_destroy(query); /* before its graph */
    graph_graph_destroy(graph);
    return 0;
}
