/*
 * The graph plug-in's public interface: mutable graphs of nodes and edges
 * kept in memory, read in place by callers, and searched for cheapest paths.
 *
 * Records that cross this boundary are fixed to the byte; the asserts below
 * break the build of host and plug-in alike if a layout ever drifts.
 *
 * Contract, in short: identifiers are table indexes (0 means "none"), batch
 * operations take a pointer and a 64-bit count (0 changes nothing), lists of
 * identifiers are read with a caller-given byte stride, and the caller
 * serialises every call on one graph and its queries. The store reports no
 * errors; graph_graph_validate is the one consistency check.
 *
 * Slips the store survives without touching memory outside its tables:
 * - removal and data-update batches skip identifiers that are 0, outside the
 *   table, not live, or already named earlier in the same batch; nothing is
 *   logged for them, so no identifier is ever released twice;
 * - an edge whose endpoint lies outside the node table is stored but linked
 *   only into the lists of endpoints inside the table; an edge naming an
 *   empty node slot is linked into that slot's list. Either way the graph no
 *   longer validates, which is where such errors are reported;
 * - a removal logs in touched_nodes only endpoints inside the node table
 *   (never 0), and removes as isolated only nodes that are live;
 * - a recycle callback that changes the graph or the callback registry while
 *   the recycle runs is refused: the call it makes does nothing (destroying
 *   the graph included);
 * - records passed to an insertion or merge may be read from this graph's own
 *   tables: they are copied before any table can move.
 * Allocation failure ends the process with a message naming the size.
 *
 * Adjacency lists: a full list moves to a block 16 bytes larger (capacity 4,
 * 8, 12, ...) while its capacity is below 1024 entries; from there it grows
 * by half its capacity (rounded up to 4), so that a node with hundreds of
 * thousands of edges costs memory and copying linear in its degree.
 */
#ifndef GRAPH_GRAPH_H
#define GRAPH_GRAPH_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define GRAPH_API __declspec(dllexport)
#else
#define GRAPH_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
#define GRAPH_STATIC_ASSERT(condition, message) static_assert(condition, message)
extern "C" {
#else
#define GRAPH_STATIC_ASSERT(condition, message) _Static_assert(condition, message)
#endif

/* The version of this header. The library's major version is also its
 * SONAME (libgraph.so.1): records and functions change shape only with it.
 * A host compares graph_graph_get_version() with GRAPH_VERSION to learn
 * whether the library it loaded is the one it was built against. */
#define GRAPH_VERSION_MAJOR 1
#define GRAPH_VERSION_MINOR 0
#define GRAPH_VERSION_PATCH 0
#define GRAPH_VERSION_ENCODE(major, minor, patch) \
    (((uint32_t)(major) << 16) | ((uint32_t)(minor) << 8) | (uint32_t)(patch))
#define GRAPH_VERSION GRAPH_VERSION_ENCODE(GRAPH_VERSION_MAJOR, GRAPH_VERSION_MINOR, GRAPH_VERSION_PATCH)

typedef struct graph_graph_t graph_graph_t;
typedef struct graph_graph_query_t graph_graph_query_t;

/* ---- records of the graph tables --------------------------------------- */

typedef struct graph_graph_node_t {
    uint32_t kind : 8;
    uint32_t data : 24;
    uint32_t id;
} graph_graph_node_t;
GRAPH_STATIC_ASSERT(sizeof(graph_graph_node_t) == 8, "node record must stay 8 bytes");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_node_t, id) == 4, "node id must stay at offset 4");

typedef struct graph_graph_edge_t {
    uint32_t type : 8;
    uint32_t data : 23;
    uint32_t directed : 1;
    uint32_t from;
    uint32_t to;
    uint32_t id;
    int64_t cost;
} graph_graph_edge_t;
GRAPH_STATIC_ASSERT(sizeof(graph_graph_edge_t) == 24, "edge record must stay 24 bytes");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_edge_t, from) == 4, "edge from must stay at offset 4");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_edge_t, to) == 8, "edge to must stay at offset 8");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_edge_t, id) == 12, "edge id must stay at offset 12");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_edge_t, cost) == 16, "edge cost must stay at offset 16");

/* One node's adjacency list: the identifiers of the edges that touch it. */
typedef struct graph_graph_adjacency_t {
    uint32_t* edges;
    uint32_t count;
    uint32_t capacity;
} graph_graph_adjacency_t;
GRAPH_STATIC_ASSERT(sizeof(graph_graph_adjacency_t) == 16, "adjacency entry must stay 16 bytes");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_adjacency_t, edges) == 0, "adjacency edges must stay at offset 0");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_adjacency_t, count) == 8, "adjacency count must stay at offset 8");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_adjacency_t, capacity) == 12, "adjacency capacity must stay at offset 12");

/* Capacity hints. Hints beyond the 32-bit tables are clamped: node and edge
 * capacities to 2^32 - 1, and the edge capacity further so that the
 * adjacency pool (8 bytes per edge) stays below 2^32 bytes. */
typedef struct graph_graph_create_args_t {
    uint64_t node_capacity;
    uint64_t edge_capacity;
} graph_graph_create_args_t;
GRAPH_STATIC_ASSERT(sizeof(graph_graph_create_args_t) == 16, "creation record must stay 16 bytes");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_create_args_t, edge_capacity) == 8, "edge_capacity must stay at offset 8");

/* ---- recycling --------------------------------------------------------- */

/* Everything that changed since the previous recycle. The pointers are valid
 * only during the callback; a list whose count is 0 may have any pointer. */
typedef struct graph_graph_recycle_info_t {
    graph_graph_t* graph;
    const uint32_t* added_nodes;
    uint64_t added_node_count;
    const uint32_t* added_edges;
    uint64_t added_edge_count;
    const uint32_t* removed_nodes;
    uint64_t removed_node_count;
    const uint32_t* removed_edges;
    uint64_t removed_edge_count;
    const uint32_t* changed_nodes;
    uint64_t changed_node_count;
    const uint32_t* changed_edges;
    uint64_t changed_edge_count;
    const uint32_t* touched_nodes;
    uint64_t touched_node_count;
} graph_graph_recycle_info_t;
GRAPH_STATIC_ASSERT(sizeof(graph_graph_recycle_info_t) == 120, "recycle record must stay 120 bytes");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_recycle_info_t, added_nodes) == 8, "added_nodes must stay at offset 8");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_recycle_info_t, added_node_count) == 16, "added_node_count at 16");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_recycle_info_t, added_edges) == 24, "added_edges must stay at offset 24");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_recycle_info_t, added_edge_count) == 32, "added_edge_count at 32");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_recycle_info_t, removed_nodes) == 40, "removed_nodes at 40");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_recycle_info_t, removed_node_count) == 48, "removed_node_count at 48");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_recycle_info_t, removed_edges) == 56, "removed_edges at 56");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_recycle_info_t, removed_edge_count) == 64, "removed_edge_count at 64");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_recycle_info_t, changed_nodes) == 72, "changed_nodes at 72");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_recycle_info_t, changed_node_count) == 80, "changed_node_count at 80");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_recycle_info_t, changed_edges) == 88, "changed_edges at 88");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_recycle_info_t, changed_edge_count) == 96, "changed_edge_count at 96");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_recycle_info_t, touched_nodes) == 104, "touched_nodes at 104");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_recycle_info_t, touched_node_count) == 112, "touched_node_count at 112");

/* Called with the registered user value and the recycle record. */
typedef void (*graph_graph_recycle_fn)(uint64_t user, const graph_graph_recycle_info_t* info);

typedef struct graph_graph_recycle_callback_t {
    graph_graph_recycle_fn fn;
    uint64_t user;
} graph_graph_recycle_callback_t;
GRAPH_STATIC_ASSERT(sizeof(graph_graph_recycle_callback_t) == 16, "recycle callback entry must stay 16 bytes");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_recycle_callback_t, user) == 8, "callback user must stay at offset 8");

/* ---- queries ----------------------------------------------------------- */

/*
 * A query is a multi-source Dijkstra search with a cost limit. Its result
 * table (one record per node slot) belongs to the query: callers read it in
 * place and never write it, since a run clears only the records that the
 * previous run wrote.
 *
 * Where the search goes beyond plain non-negative costs:
 * - Frontiers of any size are ordered exactly. In a run with a hook,
 *   heap_index holds the low 16 bits of a waiting record's position at every
 *   hook call, and the query keeps the bits above them, so a record is found
 *   at any position. A run without hooks has no one to show a waiting record
 *   to, so it keeps positions in the query alone and writes heap_index only
 *   when the record leaves the frontier, with the same stale value. Two
 *   waiting records never tie on the first four keys of the frontier order
 *   (cost, via_edge, origin, hops), so the position never decides.
 * - A record that has left the frontier is final for the run. A negative
 *   step (stored cost, scaled cost or hook result) that later offers it a
 *   cheaper path is ignored, so every run ends after each reachable node
 *   left the frontier once, negative cycles included, and every record still
 *   describes a path of its cost.
 * - Costs saturate at the ends of the signed 64-bit range instead of
 *   wrapping: sums, a hook's extra cost, and scaled costs (the exact
 *   quotient of cost * scale / 65536, even when the product alone would
 *   overflow). A saturated cost is then held to the limit like any other.
 * - Start node 0 and start nodes beyond the node table are skipped, as are
 *   refresh identifiers beyond the result table and edges whose far end
 *   lies outside the node table.
 */

#pragma pack(push, 1)
/* One record per node slot of the searched graph, 20 bytes apart. */
typedef struct graph_graph_query_node_t {
    int64_t cost;        /* cost of the best path found */
    uint32_t via_edge;   /* edge by which that path enters; 0 at a start node */
    uint32_t origin;     /* start node of that path; 0: not reached */
    uint16_t hops;       /* edges on that path, modulo 65536 */
    uint16_t heap_index; /* frontier position while waiting (low 16 bits); stale afterwards */
} graph_graph_query_node_t;
#pragma pack(pop)
GRAPH_STATIC_ASSERT(sizeof(graph_graph_query_node_t) == 20, "query result record must stay 20 bytes, packed");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_query_node_t, via_edge) == 8, "via_edge must stay at offset 8");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_query_node_t, origin) == 12, "origin must stay at offset 12");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_query_node_t, hops) == 16, "hops must stay at offset 16");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_query_node_t, heap_index) == 18, "heap_index must stay at offset 18");

typedef struct graph_graph_query_create_args_t {
    graph_graph_t* graph;
} graph_graph_query_create_args_t;
GRAPH_STATIC_ASSERT(sizeof(graph_graph_query_create_args_t) == sizeof(void*), "query creation record is one pointer");

typedef struct graph_graph_query_args_t graph_graph_query_args_t;

/* Edge hook: may overwrite *step_cost. Returning true with a negative cost
 * left in the cell bars the edge; otherwise the edge is kept at that cost. */
typedef bool (*graph_graph_query_edge_fn)(void* edge_user, const graph_graph_edge_t* edge, int64_t* step_cost,
                                          const graph_graph_query_args_t* args);
/* Node hook: `edge` is null while seeding a start node. Returning true with
 * a negative *extra_cost bars the node on this path; true with 0 or more adds
 * it to the path cost; false ignores the cell. */
typedef bool (*graph_graph_query_node_fn)(void* node_user, const graph_graph_node_t* node,
                                          const graph_graph_edge_t* edge, int64_t* extra_cost,
                                          const graph_graph_query_args_t* args);

struct graph_graph_query_args_t {
    const uint32_t* start_nodes;
    uint64_t start_count;
    const int64_t* start_costs;     /* null: 0 for every start node */
    int64_t max_cost;               /* 0 or below: no limit */
    const int64_t* type_cost_scale; /* 256 factors in 16.16 fixed point, or null */
    graph_graph_query_edge_fn edge_fn;
    void* edge_user;
    graph_graph_query_node_fn node_fn;
    void* node_user;
    uint8_t reverse; /* not 0: directed edges are followed from `to` to `from` */
};
GRAPH_STATIC_ASSERT(offsetof(graph_graph_query_args_t, start_count) == 8, "start_count must stay at offset 8");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_query_args_t, start_costs) == 16, "start_costs must stay at offset 16");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_query_args_t, max_cost) == 24, "max_cost must stay at offset 24");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_query_args_t, type_cost_scale) == 32, "type_cost_scale at offset 32");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_query_args_t, edge_fn) == 40, "edge_fn must stay at offset 40");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_query_args_t, edge_user) == 48, "edge_user must stay at offset 48");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_query_args_t, node_fn) == 56, "node_fn must stay at offset 56");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_query_args_t, node_user) == 64, "node_user must stay at offset 64");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_query_args_t, reverse) == 72, "reverse must stay at offset 72");
GRAPH_STATIC_ASSERT(sizeof(graph_graph_query_args_t) == 80, "query run record must stay 80 bytes");

/* The cost limit used when a run asks for none: 2^62 - 1. */
#define GRAPH_GRAPH_QUERY_NO_LIMIT ((int64_t)0x3FFFFFFFFFFFFFFFLL)

/* ---- graph object ------------------------------------------------------ */

GRAPH_API graph_graph_t* graph_graph_create(const graph_graph_create_args_t* args);
GRAPH_API void graph_graph_destroy(graph_graph_t* graph);
GRAPH_API bool graph_graph_validate(const graph_graph_t* graph);
GRAPH_API void graph_graph_get_graph_data(const graph_graph_t* graph, graph_graph_node_t** nodes, uint64_t* node_count,
                                          graph_graph_edge_t** edges, uint64_t* edge_count,
                                          graph_graph_adjacency_t** adjacency);

/* ---- adding, removing, updating ---------------------------------------- */

GRAPH_API void graph_graph_add_nodes(graph_graph_t* graph, const graph_graph_node_t* nodes, uint64_t count,
                                     uint32_t* out_ids, uint64_t out_stride);
GRAPH_API void graph_graph_add_edges(graph_graph_t* graph, const graph_graph_edge_t* edges, uint64_t count,
                                     uint32_t* out_ids, uint64_t out_stride);
GRAPH_API void graph_graph_remove_nodes(graph_graph_t* graph, const uint32_t* ids, uint64_t count, uint64_t stride,
                                        bool remove_isolated);
GRAPH_API void graph_graph_remove_edges(graph_graph_t* graph, const uint32_t* ids, uint64_t count, uint64_t stride,
                                        bool remove_isolated);
GRAPH_API void graph_graph_update_node_data(graph_graph_t* graph, const uint32_t* ids, const uint32_t* values,
                                            uint64_t count);
GRAPH_API void graph_graph_update_edge_data(graph_graph_t* graph, const uint32_t* ids, const uint32_t* values,
                                            uint64_t count);

/* ---- recycling and merge ----------------------------------------------- */

GRAPH_API void graph_graph_add_recycle_callbacks(graph_graph_t* graph, const graph_graph_recycle_callback_t* callbacks,
                                                 uint64_t count);
GRAPH_API void graph_graph_remove_recycle_callbacks(graph_graph_t* graph,
                                                    const graph_graph_recycle_callback_t* callbacks, uint64_t count);
GRAPH_API void graph_graph_recycle_node_edge_ids(graph_graph_t* graph);
GRAPH_API void graph_graph_add_graph(graph_graph_t* graph, const graph_graph_node_t* node_records, uint64_t node_count,
                                     uint32_t* out_node_ids, uint64_t out_node_stride,
                                     const graph_graph_edge_t* edge_records, uint64_t edge_count,
                                     uint32_t* out_edge_ids, uint64_t out_edge_stride);

/* ---- queries ----------------------------------------------------------- */

GRAPH_API graph_graph_query_t* graph_graph_query_create(const graph_graph_query_create_args_t* args);
GRAPH_API void graph_graph_query_destroy(graph_graph_query_t* query);
GRAPH_API void graph_graph_query_get_result(const graph_graph_query_t* query, graph_graph_query_node_t** result);
GRAPH_API bool graph_graph_query_refresh(graph_graph_query_t* query, const uint32_t* reset_nodes, uint64_t reset_count,
                                         const uint32_t* removed_edges, uint64_t removed_edge_count,
                                         const uint32_t* check_nodes, uint64_t check_count);
GRAPH_API void graph_graph_query_run(graph_graph_query_t* query, const graph_graph_query_args_t* args,
                                     graph_graph_query_node_t** result);
GRAPH_API void graph_graph_query_continue_query(graph_graph_query_t* query, const graph_graph_query_args_t* args);

/* ---- version -------------------------------------------------------------- */

/* The version of the loaded library, encoded as GRAPH_VERSION is: major in
 * bits 16 and up, minor in bits 8 to 15, patch in bits 0 to 7. A host built
 * against this header can use the library when the majors are equal and the
 * library's minor is at least the header's. No arguments, no state: safe to
 * call from any thread at any time, before any graph exists. */
GRAPH_API uint32_t graph_graph_get_version(void);

#ifdef __cplusplus
}
#endif

#endif
