/*
 * The graph plug-in's public interface: mutable graphs of nodes and edges
 * kept in memory, read in place by callers, and searched for cheapest paths.
 *
 * Records that cross this boundary are fixed to the byte; the asserts below
 * break the build of host and plug-in alike if a layout ever drifts.
 *
 * Contract, in short: identifiers are table indexes (0 means "none"), batch
 * operations take a pointer and a 64-bit count (0 changes nothing and reads
 * no array), lists of identifiers are read with a caller-given byte stride,
 * and a graph or query argument must not be null unless its function says
 * otherwise. The store reports no errors; graph_graph_validate is the one
 * consistency check.
 *
 * Threads: nothing locks, and every call runs to completion on the calling
 * thread, hooks and recycle callbacks included. A query run (and refresh,
 * get_result) only reads its graph and writes only its own query, as do
 * graph_graph_validate and graph_graph_get_graph_data; so while nothing
 * changes a graph, runs of different queries over it may proceed on several
 * threads at once (a run may allocate its tables and frontier, so this
 * relies on sys_malloc and sys_free being safe across threads, as the host's
 * system library must be). The caller serialises:
 * - every call that changes a graph (add, remove, update, merge, callback
 *   registration, recycle, destroy) against every other call on that graph
 *   and on its queries;
 * - any two calls on one query.
 * A hook shared by runs on several threads is called from all of them at
 * once; give each run its own user pointer or make the hook thread-safe.
 *
 * Slips the store survives without touching memory outside its tables:
 * - removal batches skip identifiers that are 0, outside the table, not
 *   live, or already named earlier in the same batch; nothing is logged for
 *   them, so no identifier is ever released twice;
 * - data-update batches skip identifiers that are 0, outside the table or
 *   not live, and apply the others in order: an identifier named twice ends
 *   with the later value, and each entry that changed the value is logged
 *   (the same identifier twice when both did);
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
 * Allocation failure ends the process with a message naming the size, as
 * does a table, log or merge of the store that would outgrow its 32-bit
 * count. A landmark index or route batch past its limits is refused instead
 * (GRAPH_GRAPH_ERROR_TOO_LARGE).
 *
 * Adjacency lists: a full list moves to a block 16 bytes larger (capacity 4,
 * 8, 12, ...) while its capacity is below 1024 entries; from there it grows
 * by half its capacity (rounded up to 4), so that a node with hundreds of
 * thousands of edges costs memory and copying linear in its degree.
 *
 * This header, by object: contract numbers, status codes and record sizes;
 * the graph; store changes (add, remove, update, recycle, merge); queries;
 * point-to-point routes; the landmark index; the shortcut index; distance
 * tables and route batches; the version.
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
 * SONAME (libgraph.so.1): records and functions change shape only with it,
 * except that a sized record may gain fields at its end in a minor version
 * (see the record sizes below), which hosts built earlier never see.
 * A host compares graph_graph_get_version() with GRAPH_VERSION to learn
 * whether the library it loaded is the one it was built against. */
#define GRAPH_VERSION_MAJOR 1
#define GRAPH_VERSION_MINOR 5
#define GRAPH_VERSION_PATCH 2
#define GRAPH_VERSION_ENCODE(major, minor, patch) \
    (((uint32_t)(major) << 16) | ((uint32_t)(minor) << 8) | (uint32_t)(patch))
#define GRAPH_VERSION GRAPH_VERSION_ENCODE(GRAPH_VERSION_MAJOR, GRAPH_VERSION_MINOR, GRAPH_VERSION_PATCH)

/* ---- contract numbers ---------------------------------------------------- */

/* Edge types: a run's type_cost_scale holds one factor per type. */
#define GRAPH_GRAPH_TYPE_COUNT 256u
/* A scale factor of 1 in 16.16 fixed point: cost * factor / 65536. */
#define GRAPH_GRAPH_SCALE_ONE 65536
/* Distinct targets a LANDMARKS route takes. */
#define GRAPH_GRAPH_ROUTE_LANDMARK_TARGET_LIMIT 8u
/* Landmarks an index holds at most; a larger landmark_count is clamped. */
#define GRAPH_GRAPH_LANDMARK_LIMIT 64u
/* Searches an index built with landmark_count 0 runs at most: 32
 * landmarks when every edge is undirected (one table), else 16 (two). */
#define GRAPH_GRAPH_LANDMARK_DEFAULT_SEARCHES 32u
/* Workers of one table, batch or index build; more are clamped. */
#define GRAPH_GRAPH_WORKER_LIMIT 256u

/* ---- status codes -------------------------------------------------------- */

/* What the calls that return a status (route runs, landmark builds, tables
 * and batches) answer. Every refusal leaves everything as it was: no record
 * written, nothing allocated. */
#define GRAPH_GRAPH_OK 0
/* A null pointer, a record size below its first published size or an answer
 * size below GRAPH_GRAPH_ANSWER_MINIMUM_SIZE, a null list with a non-zero
 * count, a table whose cell count overflows 64 bits. Every such call. */
#define GRAPH_GRAPH_ERROR_ARGUMENT (-1)
/* A target, source or pair node that is 0 or beyond the node table:
 * graph_graph_query_run_route, graph_graph_table_run, graph_graph_batch_run. */
#define GRAPH_GRAPH_ERROR_NODE (-2)
/* An unknown method, or a named method that lacks what it needs:
 * graph_graph_query_run_route. */
#define GRAPH_GRAPH_ERROR_METHOD (-3)
/* progress_fn returned false: graph_graph_landmarks_create (no index),
 * graph_graph_table_run and graph_graph_batch_run (what is done is kept). */
#define GRAPH_GRAPH_ERROR_CANCELLED (-4)
/* A newer caller asks for what this library cannot do: a record longer than
 * the library knows with a byte beyond it not 0, an unknown flag bit, a
 * reserved field not 0. Every call that takes a sized record. */
#define GRAPH_GRAPH_ERROR_UNSUPPORTED (-5)
/* Past one of the limits below: graph_graph_landmarks_create,
 * graph_graph_batch_run; a shortcut index with more shortcuts than its
 * 32-bit tables hold: graph_graph_shortcuts_create. */
#define GRAPH_GRAPH_ERROR_TOO_LARGE (-6)
/* Since 1.4. A host's node order that does not name every live node of the
 * graph exactly once, or names anything else: graph_graph_shortcuts_create. */
#define GRAPH_GRAPH_ERROR_ORDER (-7)
/* Since 1.4. The graph gained or lost edges since the index's shortcuts were
 * laid out, so they no longer describe it: graph_graph_shortcuts_customize. */
#define GRAPH_GRAPH_ERROR_STALE (-8)

/* The size each record had when it was first published. A caller may give
 * any size from there up to sizeof(the record) as this header declares it:
 * fields beyond the size given read as 0 ("not used"). A larger size is
 * accepted when every byte beyond what the library knows is 0, else refused
 * with ERROR_UNSUPPORTED. Answer records (reports, info, results) need at
 * least 8 bytes and are filled up to the size given, zeros beyond what the
 * library knows. */
#define GRAPH_GRAPH_ROUTE_ARGS_FIRST_SIZE 64u
#define GRAPH_GRAPH_ROUTE_REPORT_FIRST_SIZE 32u
#define GRAPH_GRAPH_LANDMARKS_ARGS_FIRST_SIZE 48u
#define GRAPH_GRAPH_LANDMARKS_INFO_FIRST_SIZE 48u
#define GRAPH_GRAPH_TABLE_ARGS_FIRST_SIZE 96u
#define GRAPH_GRAPH_TABLE_REPORT_FIRST_SIZE 32u
#define GRAPH_GRAPH_BATCH_ARGS_FIRST_SIZE 80u
#define GRAPH_GRAPH_BATCH_RESULT_FIRST_SIZE 48u
#define GRAPH_GRAPH_SHORTCUTS_ARGS_FIRST_SIZE 72u
#define GRAPH_GRAPH_SHORTCUTS_CUSTOMIZE_ARGS_FIRST_SIZE 32u
#define GRAPH_GRAPH_SHORTCUTS_INFO_FIRST_SIZE 72u
#define GRAPH_GRAPH_INDEX_UPDATE_ARGS_FIRST_SIZE 32u
#define GRAPH_GRAPH_INDEX_UPDATE_REPORT_FIRST_SIZE 48u
#define GRAPH_GRAPH_ANSWER_MINIMUM_SIZE 8u

/* Limits. Past them a call is refused with ERROR_TOO_LARGE. */
/* Cells of a landmark index: node slots x landmarks x directions. */
#define GRAPH_GRAPH_LANDMARK_CELL_LIMIT ((uint64_t)UINT32_MAX)
/* Pairs of one route batch, and edges on all its paths together. */
#define GRAPH_GRAPH_BATCH_PAIR_LIMIT ((uint64_t)UINT32_MAX - 1)
#define GRAPH_GRAPH_BATCH_PATH_EDGE_LIMIT ((uint64_t)UINT32_MAX)

typedef struct graph_graph_t graph_graph_t;
typedef struct graph_graph_query_t graph_graph_query_t;
typedef struct graph_graph_landmarks_t graph_graph_landmarks_t;
typedef struct graph_graph_shortcuts_t graph_graph_shortcuts_t;
typedef struct graph_graph_batch_t graph_graph_batch_t;

/* ==== graph ================================================================= */

/* ---- records of the graph tables --------------------------------------- */

/* A node slot. kind is the caller's and read by nothing here. data not 0
 * puts the node before query node hooks; data 0 never calls them. id equals
 * the slot's index while the node is live; an empty slot is all zero. */
typedef struct graph_graph_node_t {
    uint32_t kind : 8;
    uint32_t data : 24;
    uint32_t id;
} graph_graph_node_t;

/* An edge slot. type picks the cost factor of a run's type_cost_scale. data
 * not 0 puts the edge before query edge hooks; data 0 never calls them.
 * directed set: followed from `from` to `to` only (reversed in a reverse
 * run); clear: both ways. id as for nodes. */
typedef struct graph_graph_edge_t {
    uint32_t type : 8;
    uint32_t data : 23;
    uint32_t directed : 1;
    uint32_t from;
    uint32_t to;
    uint32_t id;
    int64_t cost;
} graph_graph_edge_t;

/* One node's adjacency list: the identifiers of the edges that touch it (a
 * loop twice), appended as edges are added; a removal moves the last entry
 * into the hole. edges points into the graph's pool; it is null when the
 * list has no storage (never had any, or graph_graph_remove_nodes removed
 * its node). */
typedef struct graph_graph_adjacency_t {
    uint32_t* edges;
    uint32_t count;
    uint32_t capacity;
} graph_graph_adjacency_t;

/* Capacity hints. Hints beyond the 32-bit tables are clamped: node and edge
 * capacities to 2^32 - 1, and the edge capacity further so that the
 * adjacency pool (8 bytes per edge) stays below 2^32 bytes. */
typedef struct graph_graph_create_args_t {
    uint64_t node_capacity;
    uint64_t edge_capacity;
} graph_graph_create_args_t;

GRAPH_STATIC_ASSERT(sizeof(graph_graph_node_t) == 8, "node record must stay 8 bytes");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_node_t, id) == 4, "node id must stay at offset 4");
GRAPH_STATIC_ASSERT(sizeof(graph_graph_edge_t) == 24, "edge record must stay 24 bytes");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_edge_t, from) == 4, "edge from must stay at offset 4");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_edge_t, to) == 8, "edge to must stay at offset 8");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_edge_t, id) == 12, "edge id must stay at offset 12");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_edge_t, cost) == 16, "edge cost must stay at offset 16");
GRAPH_STATIC_ASSERT(sizeof(graph_graph_adjacency_t) == 16, "adjacency entry must stay 16 bytes");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_adjacency_t, edges) == 0, "adjacency edges must stay at offset 0");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_adjacency_t, count) == 8, "adjacency count must stay at offset 8");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_adjacency_t, capacity) == 12, "adjacency capacity must stay at offset 12");
GRAPH_STATIC_ASSERT(sizeof(graph_graph_create_args_t) == 16, "creation record must stay 16 bytes");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_create_args_t, edge_capacity) == 8, "edge_capacity must stay at offset 8");

/* ---- creating, destroying, reading ------------------------------------- */

/* Creates an empty graph with room reserved for args->node_capacity node
 * slots and args->edge_capacity edges; hints only, the tables grow past them.
 * args must not be null and is not kept. The caller owns the graph until
 * graph_graph_destroy. */
GRAPH_API graph_graph_t* graph_graph_create(const graph_graph_create_args_t* args);

/* Releases the graph and all it owns. No recycle callback is called, so
 * changes since the last recycle are never reported. Every pointer handed
 * out by graph_graph_get_graph_data dies. The graph's queries are not
 * destroyed; from here on graph_graph_query_destroy is the only call they
 * accept. Null: does nothing. From one of this graph's recycle callbacks:
 * refused, does nothing. */
GRAPH_API void graph_graph_destroy(graph_graph_t* graph);

/* Checks the adjacency structure: each live edge stands in the lists of both
 * endpoints, which are live nodes inside the node table; each listed edge is
 * live; an empty node slot has an empty list. Returns false at the first
 * violation, true otherwise. Allocators, pool and repeats within a list are
 * not checked. Changes nothing; may run beside queries (see Threads). */
GRAPH_API bool graph_graph_validate(const graph_graph_t* graph);

/* Hands out the graph's own tables, nothing copied: the node table and its
 * slot count, the edge table and its slot count, and the adjacency table (one
 * entry per node slot). An out-pointer that is null is not written. Counts
 * include slot 0 and removed slots: a record is live when its id equals its
 * index, and all zero when empty. Read them, never write through them.
 * Lifetime: a table moves when it grows, so these pointers, and every list's
 * edges pointer, are valid until the next graph_graph_add_nodes,
 * graph_graph_add_edges or graph_graph_add_graph on this graph, or its
 * destroy. Removals and updates change records and lists in place. */
GRAPH_API void graph_graph_get_graph_data(const graph_graph_t* graph, graph_graph_node_t** nodes, uint64_t* node_count,
                                          graph_graph_edge_t** edges, uint64_t* edge_count,
                                          graph_graph_adjacency_t** adjacency);

/* ==== store changes ========================================================= */

/* ---- adding, removing, updating ---------------------------------------- */

/* Adds `count` nodes from packed records: kind and data are stored, id is
 * ignored and receives the issued identifier. Identifiers freed by earlier
 * recycles come first, the one freed last first; then new ones ascending.
 * When out_ids is not null, the identifier of record i is written
 * i * out_stride bytes after out_ids (any alignment). The identifiers are
 * logged for the next recycle. The records may lie in this graph's own node
 * table. Node and adjacency tables may move (see get_graph_data), and query
 * result tables hold no record for the new slots until their next run or
 * refresh. */
GRAPH_API void graph_graph_add_nodes(graph_graph_t* graph, const graph_graph_node_t* nodes, uint64_t count,
                                     uint32_t* out_ids, uint64_t out_stride);

/* Adds `count` edges from packed records, stored whole but for id, which
 * receives the issued identifier; identifiers are issued, written out and
 * logged as for nodes. Each edge joins the lists of `from` and `to` (a loop
 * joins its node's list twice). Endpoints must be live nodes of this graph:
 * they are not checked, and one that is not live leaves a graph that
 * graph_graph_validate rejects. Parallel edges are kept. The records may lie
 * in this graph's own edge table. The edge table and every adjacency list
 * may move. */
GRAPH_API void graph_graph_add_edges(graph_graph_t* graph, const graph_graph_edge_t* edges, uint64_t count,
                                     uint32_t* out_ids, uint64_t out_stride);

/* Removes the listed nodes (identifiers read `stride` bytes apart) and every
 * edge that touches them: their records become all zero in place, the edges
 * leave their far ends' lists, and the nodes' lists are released. With
 * remove_isolated, a neighbour outside the batch left without any edge is
 * removed too. Logged for the next recycle: removed nodes and edges, and the
 * endpoints of removed edges as touched nodes. Removed identifiers are not
 * issued again before graph_graph_recycle_node_edge_ids. Query results are
 * not touched: refresh or run each query afterwards. */
GRAPH_API void graph_graph_remove_nodes(graph_graph_t* graph, const uint32_t* ids, uint64_t count, uint64_t stride,
                                        bool remove_isolated);

/* Removes the listed edges (identifiers read `stride` bytes apart): records
 * become all zero, and each leaves both endpoints' lists, whose last entry
 * moves into the hole. With remove_isolated, an endpoint left without any
 * edge is removed too (its list keeps its storage for the slot's next node).
 * Logging, identifier reuse and queries as for graph_graph_remove_nodes. */
GRAPH_API void graph_graph_remove_edges(graph_graph_t* graph, const uint32_t* ids, uint64_t count, uint64_t stride,
                                        bool remove_isolated);

/* Sets the data word of node ids[i] to values[i], of which only the low 24
 * bits count; kind stays. Both arrays are packed (no stride) and only read.
 * Only real changes are logged for the next recycle, one entry per change;
 * an identifier that is not live is skipped. Setting data to or from 0
 * switches the node hook on or off for later runs; results of earlier runs
 * stay as they are. */
GRAPH_API void graph_graph_update_node_data(graph_graph_t* graph, const uint32_t* ids, const uint32_t* values,
                                            uint64_t count);

/* As graph_graph_update_node_data for edges: the low 23 bits count, and
 * type and directed stay. Data 0 keeps the edge from the edge hook. */
GRAPH_API void graph_graph_update_edge_data(graph_graph_t* graph, const uint32_t* ids, const uint32_t* values,
                                            uint64_t count);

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

/* Called with the registered user value and the recycle record, on the
 * thread that called graph_graph_recycle_node_edge_ids, before it returns. */
typedef void (*graph_graph_recycle_fn)(uint64_t user, const graph_graph_recycle_info_t* info);

typedef struct graph_graph_recycle_callback_t {
    graph_graph_recycle_fn fn;
    uint64_t user;
} graph_graph_recycle_callback_t;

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
GRAPH_STATIC_ASSERT(sizeof(graph_graph_recycle_callback_t) == 16, "recycle callback entry must stay 16 bytes");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_recycle_callback_t, user) == 8, "callback user must stay at offset 8");

/* ---- recycling and merge ----------------------------------------------- */

/* Registers copies of `count` callbacks, appended in the order given; the
 * array is not kept and user is never dereferenced. Nothing is compared: an
 * entry registered twice is called twice per recycle. */
GRAPH_API void graph_graph_add_recycle_callbacks(graph_graph_t* graph, const graph_graph_recycle_callback_t* callbacks,
                                                 uint64_t count);

/* Unregisters every registered copy of each given entry, matched on both fn
 * and user; an entry not registered is ignored. The last registered entry
 * moves into each hole, so the others stay but their call order changes. */
GRAPH_API void graph_graph_remove_recycle_callbacks(graph_graph_t* graph,
                                                    const graph_graph_recycle_callback_t* callbacks, uint64_t count);

/* Reports every change since the last recycle (or creation) to each
 * registered callback, in registry order, all with one record, then releases
 * the removed identifiers for reuse (the one removed last is issued first)
 * and empties the logs. With nothing changed it returns without calling any
 * callback. The record's lists live only until the callback returns: copy
 * what you keep. A callback may read the graph and refresh its queries (the
 * removed_nodes, removed_edges and touched_nodes lists are what refresh
 * takes), but any change it makes to this graph (add, remove, update, merge,
 * registration, recycle, destroy) is refused and does nothing. This call
 * changes the graph: serialise it like an insertion. */
GRAPH_API void graph_graph_recycle_node_edge_ids(graph_graph_t* graph);

/* Merges a node set and the edges among them. The node records' ids are
 * source identifiers of the caller's choosing (0 included), e.g. the
 * identifiers of another graph. The nodes are inserted as by
 * graph_graph_add_nodes; then each edge endpoint that equals the id of some
 * node record is replaced by the identifier issued for the first such record
 * (always matched against the value given, never against an identifier the
 * merge wrote in), and the edges are inserted as by graph_graph_add_edges.
 * An endpoint that matches no record is kept as an identifier of this
 * graph, which attaches new nodes to existing ones. Clash: when a record's
 * id equals the identifier of an existing node, the record wins and edges
 * naming that value join the new node; add such edges in a later call.
 * Records repeating an earlier record's id get nodes no edge reaches. With
 * node_count 0 no endpoint is mapped. Outputs as for the two insertions;
 * nodes are logged before edges. The caller's arrays are only read. */
GRAPH_API void graph_graph_add_graph(graph_graph_t* graph, const graph_graph_node_t* node_records, uint64_t node_count,
                                     uint32_t* out_node_ids, uint64_t out_node_stride,
                                     const graph_graph_edge_t* edge_records, uint64_t edge_count,
                                     uint32_t* out_edge_ids, uint64_t out_edge_stride);

/* Number of changes so far that could make some route cheaper: each add of
 * at least one edge, by graph_graph_add_edges or a merge. Removals, data updates and recycling do
 * not count; no call lowers it. A landmark index is current while this
 * equals its value at the build. Only reads the graph. */
GRAPH_API uint64_t graph_graph_get_shortening_count(const graph_graph_t* graph);

/* ==== queries =============================================================== */

/*
 * A query is a multi-source Dijkstra search with a cost limit. Its result
 * table (one record per node slot) belongs to the query: callers read it in
 * place and never write it, since a run clears only the records that the
 * previous run wrote.
 *
 * Where the search goes beyond plain non-negative costs:
 * - Frontiers of any size are ordered exactly. At every hook call
 *   heap_index holds the low 16 bits of a waiting record's frontier
 *   position; a record that has left the frontier keeps those of its last
 *   one, with or without hooks. Two waiting records never tie on the first
 *   four keys of the frontier order (cost, via_edge, origin, hops), so the
 *   position never decides.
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

typedef struct graph_graph_query_create_args_t {
    graph_graph_t* graph;
} graph_graph_query_create_args_t;

typedef struct graph_graph_query_args_t graph_graph_query_args_t;

/*
 * Hooks are asked only about nodes and edges whose data word is not 0. An
 * edge with data 0 is never shown to the edge hook: it always costs its
 * stored cost scaled by the type table. A node with data 0 is never shown to
 * the node hook: entering it costs nothing extra and it is never barred. So
 * a hook cannot see or bar what the graph does not mark; set data (or
 * graph_graph_update_*_data) first.
 * Hooks run synchronously on the thread that runs the query. The record
 * pointers point into the graph's own tables; all are for reading only.
 * `args` is the caller's run record in full runs and DIJKSTRA routes; in
 * goal-directed routes (POTENTIAL, LANDMARKS) it may be a private copy
 * whose every field is the caller's but edge_fn or node_fn, where the caller
 * left one null (it then points to a stand-in). Read fields, not addresses. A hook must not change the graph and
 * must not run, continue, refresh or destroy this query: the run holds
 * pointers into both.
 */

/* Edge hook: asked each time a node at either end is popped (a loop: twice),
 * with the step cost so far (the stored cost, scaled) in *step_cost. It
 * comes after the type scale, so an edge whose factor is 0 or below is never
 * asked about, and before the direction test, so it also sees directed edges
 * that do not lead away from the popped node. It may overwrite the cell.
 * Returning true with a negative cost left in it bars the edge; otherwise
 * (false included) the edge costs what the cell holds. */
typedef bool (*graph_graph_query_edge_fn)(void* edge_user, const graph_graph_edge_t* edge, int64_t* step_cost,
                                          const graph_graph_query_args_t* args);
/* Node hook: asked while seeding a start node (`edge` null) and each time a
 * path reaches the node over `edge`, before the limit test, whether or not
 * the node was reached before. *extra_cost starts at 0. Returning true with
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

/* The cost limit used when a run asks for none: 2^62 - 1. */
#define GRAPH_GRAPH_QUERY_NO_LIMIT ((int64_t)0x3FFFFFFFFFFFFFFFLL)

GRAPH_STATIC_ASSERT(sizeof(graph_graph_query_node_t) == 20, "query result record must stay 20 bytes, packed");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_query_node_t, via_edge) == 8, "via_edge must stay at offset 8");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_query_node_t, origin) == 12, "origin must stay at offset 12");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_query_node_t, hops) == 16, "hops must stay at offset 16");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_query_node_t, heap_index) == 18, "heap_index must stay at offset 18");
GRAPH_STATIC_ASSERT(sizeof(graph_graph_query_create_args_t) == sizeof(void*), "query creation record is one pointer");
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

/* ---- query objects and runs ------------------------------------------- */

/* Creates a query over args->graph; args must not be null, and only its
 * graph field is read, unchecked. Runs and refreshes read the graph, so a
 * query must not outlive it: once the graph is destroyed, only
 * graph_graph_query_destroy may be called. The result table is empty until
 * the first run or refresh. The caller owns the query until destroy. */
GRAPH_API graph_graph_query_t* graph_graph_query_create(const graph_graph_query_create_args_t* args);

/* Releases the query and its result table; pointers to the table die. The
 * graph is not touched, so this may follow the graph's destroy. Null: does
 * nothing. */
GRAPH_API void graph_graph_query_destroy(graph_graph_query_t* query);

/* Stores in *result the query's result table, read in place: one record per
 * node slot as of the last run or refresh, indexed by node identifier.
 * Before the first run or refresh it stores null. Slots the graph gained
 * since have no record yet: do not index them before a refresh or run.
 * Lifetime: valid until a run or refresh after the graph gained node slots
 * (the table then moves) or destroy; every run and refresh rewrites records
 * in place. Never write through it. Neither argument may be null. */
GRAPH_API void graph_graph_query_get_result(const graph_graph_query_t* query, graph_graph_query_node_t** result);

/* Brings the result table in line with a changed graph without searching:
 * 1. grows it to the graph's node-slot count (new records all zero);
 * 2. zeroes the record of every node in reset_nodes;
 * 3. zeroes the record of every node in check_nodes whose via_edge is in
 *    removed_edges; a start record (via_edge 0) is never cleared here.
 * The lists have the shape of the recycle record's removed_nodes,
 * removed_edges and touched_nodes. A list whose count is 0 is not read
 * (null is fine); identifiers beyond the table are skipped.
 * What it leaves: records reached through a cleared node keep their cost,
 * via_edge and origin though their path is gone. So true means "run again":
 * the table grew or a reached record was cleared, and it no longer describes
 * a full search. False: nothing a caller could read changed. Only reads the
 * graph. */
GRAPH_API bool graph_graph_query_refresh(graph_graph_query_t* query, const uint32_t* reset_nodes, uint64_t reset_count,
                                         const uint32_t* removed_edges, uint64_t removed_edge_count,
                                         const uint32_t* check_nodes, uint64_t check_count);

/* Searches from the start nodes and leaves, for every node reached within
 * the limit, the cheapest cost, the entering edge, the start node and the
 * hop count; origin 0 marks a node not reached, and via_edge leads back
 * towards the start. Start i costs start_costs[i] (0 when null); starts that
 * are 0 or beyond the node table are skipped, the others must be live; a
 * node listed twice keeps its cheaper start (the first on a tie). Per edge,
 * in this order: type scale (factor 0 or below: never followed; else
 * cost * factor / 65536, toward zero), edge hook, direction, node hook,
 * limit (a cost equal to max_cost is kept). Hooks only for data not 0 (see
 * the hook types). args must not be null; start_nodes and start_costs are
 * read only for start_count entries. When result is not null it receives
 * the table, as from get_result. Only reads args, its arrays and the graph,
 * so one args record and scale table may serve runs on several threads. */
GRAPH_API void graph_graph_query_run(graph_graph_query_t* query, const graph_graph_query_args_t* args,
                                     graph_graph_query_node_t** result);

/* Drains the query's frontier with the limit the last run stored and the
 * scale, hooks and direction of args; graph_graph_query_run ends with it.
 * Every run leaves the frontier empty, so a call between runs returns at
 * once and changes nothing. Neither argument may be null. */
GRAPH_API void graph_graph_query_continue_query(graph_graph_query_t* query, const graph_graph_query_args_t* args);

/* ==== point-to-point routes ================================================= */

/* A route run is an ordinary run (graph_graph_query_run's record, on a
 * query) plus target nodes: the search ends as soon as every target is
 * settled, and goal direction makes it settle few other nodes. Its records
 * open with their size and follow the rule for extensible records above. */

/* How a route is searched. */
#define GRAPH_GRAPH_ROUTE_AUTO 0u
/* Dijkstra that stops when every target is settled. Exactly the full run's
 * order of work up to that point: each target's record equals what
 * graph_graph_query_run leaves, and hooks see the same calls in the same
 * order, cut short. */
#define GRAPH_GRAPH_ROUTE_DIJKSTRA 1u
/* A* with the caller's potential_fn as the bound. */
#define GRAPH_GRAPH_ROUTE_POTENTIAL 2u
/* A* with the bound from a landmark index; up to
 * GRAPH_GRAPH_ROUTE_LANDMARK_TARGET_LIMIT distinct targets. */
#define GRAPH_GRAPH_ROUTE_LANDMARKS 3u
/* Landmark A* from the start and from the target at once: one entry in
 * start_nodes, one in target_nodes, no hooks. */
#define GRAPH_GRAPH_ROUTE_BIDIRECTIONAL 4u
/* Since 1.4. The shortcut index's search: upward from the starts and from
 * each target, any number of either, no hooks, and the run's scale equal to
 * the index's profile. The route is then unpacked into real edges. */
#define GRAPH_GRAPH_ROUTE_SHORTCUTS 5u

/* Flags (route, table and batch records).
 *
 * The promise. A landmark bound is built from the stored costs under the
 * index's scale; it stays below the true cost of a route only while no step
 * of the run is cheaper than that. The scale is checked before every run
 * (factors below the index's: fallback SCALE). A node hook can only add to
 * a path's cost or bar it, so it never breaks a bound. An edge hook can set
 * any step to anything, also where a goal-directed search never looks, so
 * no check made during the search can see every step it lowers: the
 * library takes the caller's word for it, and only the caller's. */

/* The caller declares that its hooks or scale table may make a step cheaper
 * than the index assumed. The run then uses neither the index nor
 * potential_fn: plain targeted Dijkstra (fallback DECLARED). */
#define GRAPH_GRAPH_ROUTE_STEPS_MAY_FALL 1u
/* The caller promises that its edge hook never makes a step cheaper than
 * the edge's stored cost under the run's scale: it may keep or raise the
 * step, or bar the edge. Without this flag a run with an edge hook never
 * uses a landmark index: AUTO runs without it (fallback HOOKS) and
 * LANDMARKS is refused. A promise broken where the search looks is caught
 * (fallback STEP_FELL, the run done again as DIJKSTRA); elsewhere it gives
 * a wrong cost. */
#define GRAPH_GRAPH_ROUTE_HOOKS_NEVER_LOWER 2u

/* Why a run did not use the bound it was asked for (report.fallback). Under
 * AUTO a reason is given only where an index was given and could have
 * served the run's shape (one or more targets, and no more distinct targets
 * than LANDMARKS takes), or where potential_fn was given with
 * STEPS_MAY_FALL; else NONE. */
#define GRAPH_GRAPH_FALLBACK_NONE 0u
#define GRAPH_GRAPH_FALLBACK_DECLARED 1u    /* GRAPH_GRAPH_ROUTE_STEPS_MAY_FALL */
#define GRAPH_GRAPH_FALLBACK_STALE_INDEX 2u /* graph gained edges or merged since the build, or another graph */
#define GRAPH_GRAPH_FALLBACK_SCALE 3u       /* a type's factor below the one the index was built with */
/* mid-run: a hook returned a step below the scaled cost, or a step was
 * negative; also an index built over a negative step (no landmarks) */
#define GRAPH_GRAPH_FALLBACK_STEP_FELL 4u
#define GRAPH_GRAPH_FALLBACK_LARGE_COST 5u /* a cost beyond +-2^60, where the sums with a bound could wrap */
#define GRAPH_GRAPH_FALLBACK_HOOKS 6u      /* an edge hook without GRAPH_GRAPH_ROUTE_HOOKS_NEVER_LOWER */
/* The shortcut index gives reasons of its own kinds: STALE_INDEX (the graph
 * gained or lost edges since it was laid out, or another graph), SCALE (a
 * factor of the run's scale other than its profile's), STEP_FELL (its
 * profile gives some edge a negative step), LARGE_COST (a start cost beyond
 * +-2^60, or a limit above GRAPH_GRAPH_QUERY_NO_LIMIT), HOOKS (any edge or
 * node hook: the shortcut costs know none), DECLARED. */

/* A lower bound on the cost from `node` to the nearest target, in the run's
 * direction (towards the targets along edges; in reverse mode from the
 * targets against them), under the run's scale and hooks. It must never
 * exceed the true cost, or routes may come out too expensive; the library
 * cannot check this. It need not be consistent (a bound may fall by more
 * than an edge's cost along it): the search then settles a node again when
 * a cheaper path to it appears. A bound below 0 is taken as 0, and a
 * target's as 0 whatever the function says (it is not asked). A node from
 * which no target can be reached may return INT64_MAX. Called at most once
 * per node and run, on the running thread. */
typedef int64_t (*graph_graph_potential_fn)(void* user, uint32_t node);

/* Progress of a long call: `done` of `total` steps. Return false to cancel. */
typedef bool (*graph_graph_progress_fn)(void* user, uint64_t done, uint64_t total);

/* Runs work(work_user, w) once for every w in [0, workers), on whatever
 * threads the host likes, and returns when every call has returned. Lets a
 * host lend its own worker pool to a table, a batch or an index build. */
typedef void (*graph_graph_work_fn)(void* work_user, uint32_t worker);
typedef void (*graph_graph_parallel_fn)(void* user, uint32_t workers, graph_graph_work_fn work, void* work_user);

typedef struct graph_graph_route_args_t {
    uint32_t size;                       /* sizeof(graph_graph_route_args_t) */
    uint32_t method;                     /* GRAPH_GRAPH_ROUTE_* */
    uint32_t flags;                      /* GRAPH_GRAPH_ROUTE_STEPS_MAY_FALL, _HOOKS_NEVER_LOWER; other bits: refused */
    uint32_t reserved;                   /* 0, or the call is refused */
    const graph_graph_query_args_t* run; /* starts, costs, limit, scale, hooks, reverse */
    const uint32_t* target_nodes;
    uint64_t target_count;
    const graph_graph_landmarks_t* landmarks; /* null: none */
    graph_graph_potential_fn potential_fn;    /* null: none */
    void* potential_user;
    /* Since 1.4 */
    const graph_graph_shortcuts_t* shortcuts; /* null: none */
} graph_graph_route_args_t;

typedef struct graph_graph_route_report_t {
    uint32_t size;            /* set by the caller: sizeof(graph_graph_route_report_t) */
    uint32_t method;          /* the method that ran (never AUTO) */
    uint32_t fallback;        /* GRAPH_GRAPH_FALLBACK_*: why a bound asked for was not used */
    uint32_t targets_reached; /* distinct targets reached, each once however often listed */
    /* Nodes taken off a frontier; a node settled again (a bound that is not
     * consistent) counts again, so this may exceed `reached`. */
    uint64_t settled;
    /* Nodes the search met: given a record, or found beyond the limit or
     * unable to reach a target. The two searches of BIDIRECTIONAL count
     * apart. SHORTCUTS: the nodes its climbs met (from the starts, and from
     * each target apart), and `settled` those whose arcs it followed. */
    uint64_t reached;
} graph_graph_route_report_t;

GRAPH_STATIC_ASSERT(offsetof(graph_graph_route_args_t, method) == 4, "route method must stay at offset 4");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_route_args_t, flags) == 8, "route flags must stay at offset 8");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_route_args_t, run) == 16, "route run must stay at offset 16");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_route_args_t, target_nodes) == 24, "route targets must stay at offset 24");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_route_args_t, target_count) == 32, "route target count at offset 32");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_route_args_t, landmarks) == 40, "route landmarks must stay at offset 40");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_route_args_t, potential_fn) == 48, "route potential must stay at offset 48");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_route_args_t, potential_user) == 56, "potential user at offset 56");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_route_args_t, shortcuts) == 64, "route shortcuts at offset 64");
GRAPH_STATIC_ASSERT(sizeof(graph_graph_route_args_t) == 72, "route record is 72 bytes since 1.4");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_route_report_t, method) == 4, "report method must stay at offset 4");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_route_report_t, fallback) == 8, "report fallback must stay at offset 8");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_route_report_t, targets_reached) == 12, "targets_reached at offset 12");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_route_report_t, settled) == 16, "report settled must stay at offset 16");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_route_report_t, reached) == 24, "report reached must stay at offset 24");
GRAPH_STATIC_ASSERT(sizeof(graph_graph_route_report_t) == 32, "route report is 32 bytes in version 1.1");

/* Searches from args->run's starts until every distinct target is settled
 * or the frontier is empty, and returns GRAPH_GRAPH_OK; result, when not
 * null, receives the result table as from get_result. With no target it
 * seeds the starts, settles nothing and returns.
 *
 * What it leaves: each target's record holds the cheapest cost within the
 * limit, with via_edge, origin and hops of a path of that cost from origin
 * (following via_edge back from the target walks it); origin 0 marks a
 * target not reached. With DIJKSTRA the record is exactly the full run's. A
 * start that is also a target is settled like any node (another start may
 * still reach it cheaper). Other records: after DIJKSTRA on a run with no
 * negative step, those with a cost below the highest target cost are final,
 * as in a full run; the rest, and every non-target record after a
 * goal-directed run, hold the cost of some path found (via_edge and origin
 * consistent with it), or zero. The frontier is left empty, so
 * continue_query does nothing; heap_index is not kept during goal-directed
 * runs.
 *
 * Method: AUTO takes SHORTCUTS whenever a usable shortcut index is given
 * and there is a target (see graph_graph_shortcuts_create for "usable");
 * else, with a usable landmark index, BIDIRECTIONAL for one start, one
 * target and no hooks, else LANDMARKS for up to
 * GRAPH_GRAPH_ROUTE_LANDMARK_TARGET_LIMIT distinct targets; without one,
 * POTENTIAL when potential_fn is set (and STEPS_MAY_FALL is not), else
 * DIJKSTRA. An index is usable when it was built over this graph and the
 * graph gained no edge since (graph_graph_get_shortening_count), no factor
 * of the run's scale is below the index's, it has landmarks, no
 * STEPS_MAY_FALL, and no edge hook unless HOOKS_NEVER_LOWER. A named
 * method that lacks what it needs (no index; no potential_fn; more distinct
 * targets than LANDMARKS takes, or an edge hook without HOOKS_NEVER_LOWER;
 * for BIDIRECTIONAL any hook, or a start or target list of other than one
 * entry; SHORTCUTS without a shortcut index) is ERROR_METHOD. A named
 * SHORTCUTS whose index cannot serve the run runs as DIJKSTRA, and
 * report->fallback says why. A named LANDMARKS or BIDIRECTIONAL whose index is
 * not usable for the other reasons runs as DIJKSTRA, and report->fallback
 * says why; so does any goal-directed run that meets a negative step or a
 * step its hook lowered (the run is done again from the start, hooks called
 * again for the same edges).
 *
 * Exactness: every method gives the same target costs. Costs too large for
 * an index's 32-bit cells are stored without their low bits; the bounds
 * then stay below the true costs but lose consistency, and the run pays in
 * speed: LANDMARKS settles nodes again where a cheaper path appears, AUTO
 * takes LANDMARKS rather than BIDIRECTIONAL, and a named BIDIRECTIONAL uses
 * the index only to skip nodes that cannot reach the target.
 *
 * Errors, with nothing searched and the result table untouched:
 * ERROR_ARGUMENT for a null query, args or args->run, args->size below
 * GRAPH_GRAPH_ROUTE_ARGS_FIRST_SIZE, a report size below
 * GRAPH_GRAPH_ANSWER_MINIMUM_SIZE, or targets null with a count;
 * ERROR_UNSUPPORTED for unknown flag bits, a reserved word not 0, or a
 * longer record with a byte not 0 beyond this library's; ERROR_NODE for a
 * target 0 or beyond the node table; ERROR_METHOD as above. report may be
 * null; else it is filled up to its size.
 *
 * Threads: as graph_graph_query_run. One index may serve runs of several
 * queries on several threads at once; potential_fn is called on the thread
 * that runs the query. */
GRAPH_API int graph_graph_query_run_route(graph_graph_query_t* query, const graph_graph_route_args_t* args,
                                          graph_graph_route_report_t* report, graph_graph_query_node_t** result);

/* ==== landmark index ======================================================== */

typedef struct graph_graph_landmarks_args_t {
    uint32_t size; /* sizeof(graph_graph_landmarks_args_t) */
    /* 0: as many as fit in the graph's own bytes, at most
     * GRAPH_GRAPH_LANDMARK_DEFAULT_SEARCHES searches; else this many, more
     * than GRAPH_GRAPH_LANDMARK_LIMIT clamped to it. Never more than the
     * graph has live nodes. */
    uint32_t landmark_count;
    const graph_graph_t* graph;
    const int64_t* type_cost_scale;      /* 256 factors the bounds hold for; null: stored costs */
    uint32_t thread_count;               /* 0: one per processor; at most GRAPH_GRAPH_LANDMARK_LIMIT */
    uint32_t seed;                       /* first landmark's choice; same seed, graph and thread count: same index */
    graph_graph_progress_fn progress_fn; /* null: none */
    void* progress_user;
    /* Since 1.3. The build's searches run on workers as a table's do:
     * through parallel_fn when given (called once per round of searches,
     * with as many workers as the round has searches, at most
     * 2 * thread_count), else on threads of the system library. Each call
     * runs with graph_graph_worker_index() answering the worker. */
    graph_graph_parallel_fn parallel_fn; /* null: threads of the system library */
    void* parallel_user;
} graph_graph_landmarks_args_t;

typedef struct graph_graph_landmarks_info_t {
    uint32_t size; /* set by the caller: sizeof(graph_graph_landmarks_info_t) */
    uint32_t landmark_count;
    uint32_t directions;  /* 1 when every edge was undirected at the build, else 2 (to and from) */
    uint32_t node_slots;  /* node slots the index covers */
    uint64_t bytes;       /* memory the index holds */
    uint64_t graph_bytes; /* memory the graph's own tables held at the build */
    uint64_t build_nanoseconds;
    uint32_t current; /* 1 while the graph has had no change that could lower a cost */
    uint32_t reserved;
} graph_graph_landmarks_info_t;

GRAPH_STATIC_ASSERT(offsetof(graph_graph_landmarks_args_t, landmark_count) == 4, "landmark_count at offset 4");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_landmarks_args_t, graph) == 8, "landmarks graph must stay at offset 8");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_landmarks_args_t, type_cost_scale) == 16, "landmarks scale at offset 16");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_landmarks_args_t, thread_count) == 24, "landmarks threads at offset 24");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_landmarks_args_t, seed) == 28, "landmarks seed must stay at offset 28");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_landmarks_args_t, progress_fn) == 32, "landmarks progress at offset 32");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_landmarks_args_t, progress_user) == 40, "progress user at offset 40");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_landmarks_args_t, parallel_fn) == 48, "landmarks parallel_fn at offset 48");
GRAPH_STATIC_ASSERT(sizeof(graph_graph_landmarks_args_t) == 64, "landmarks args are 64 bytes since 1.3");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_landmarks_info_t, bytes) == 16, "landmarks bytes at offset 16");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_landmarks_info_t, graph_bytes) == 24, "graph bytes at offset 24");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_landmarks_info_t, build_nanoseconds) == 32, "build time at offset 32");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_landmarks_info_t, current) == 40, "current at offset 40");
GRAPH_STATIC_ASSERT(sizeof(graph_graph_landmarks_info_t) == 48, "landmark info is 48 bytes in version 1.1");

/* Builds a landmark index of args->graph: landmarks spread by farthest
 * selection, and the cost of the cheapest path from every node to each of
 * them and from each to every node (one table when every edge is
 * undirected), under args->type_cost_scale. Its searches run on
 * args->thread_count threads of the host's system library; progress_fn is
 * called on the calling thread after each batch of landmarks (as many as
 * the threads search at once) with the count done, and may cancel.
 * The index holds the count asked for (or the default count) whatever the
 * graph's shape, one-way streets, dead ends, separate parts and zero-cost
 * edges included, as far as the graph has live nodes; get_info tells the
 * count.
 * Returns the index, owned by the caller until graph_graph_landmarks_destroy,
 * and stores GRAPH_GRAPH_OK in *status; or null with the reason in *status
 * (status may be null): ERROR_ARGUMENT for a null args or graph or a size
 * below GRAPH_GRAPH_LANDMARKS_ARGS_FIRST_SIZE; ERROR_UNSUPPORTED for a longer
 * record with a byte not 0 beyond this library's; ERROR_TOO_LARGE when the
 * count asked for times the node slots and directions passes
 * GRAPH_GRAPH_LANDMARK_CELL_LIMIT (a default count shrinks to fit instead);
 * ERROR_CANCELLED when progress_fn returned false. A graph with a negative
 * step under the scale gives an index with no landmarks, which no run uses.
 * Only reads the graph: the caller keeps it unchanged meanwhile.
 *
 * The bounds stay valid while the graph only loses nodes and edges: the old
 * costs bound the new ones from below. Adding edges and merging can make
 * routes cheaper; graph_graph_get_shortening_count then moves, the index is
 * no longer current, and route runs stop using it (report.fallback
 * STALE_INDEX) until it is updated (graph_graph_landmarks_update) or built
 * again. Node slots added since the build or the last update get no bound.
 * The index does not keep the graph alive: destroy it first, or at least
 * never pass it to a run once its graph is gone. */
GRAPH_API graph_graph_landmarks_t* graph_graph_landmarks_create(const graph_graph_landmarks_args_t* args, int* status);

/* Releases the index. Null: does nothing. */
GRAPH_API void graph_graph_landmarks_destroy(graph_graph_landmarks_t* landmarks);

/* Fills *info up to info->size bytes (at least
 * GRAPH_GRAPH_ANSWER_MINIMUM_SIZE must be given). Neither
 * may be null. Only reads the index and, for `current`, its graph, which
 * must still exist. */
GRAPH_API void graph_graph_landmarks_get_info(const graph_graph_landmarks_t* landmarks,
                                              graph_graph_landmarks_info_t* info);

/* ==== shortcut index ======================================================== */

/*
 * A customizable shortcut hierarchy. Its layout depends on the graph's
 * shape alone: every live node gets a rank (a nested-dissection order, or
 * the host's), and eliminating the nodes in that order adds the shortcuts
 * that keep every cheapest path between two nodes expressible as a climb
 * to the highest node on it and a descent. Customizing prices the
 * shortcuts for one profile (a type-scale table), then (since 1.5.2) finds
 * which of them some cheapest path may take: a shortcut direction that a
 * path round a higher node undercuts is left out of the searches, which
 * then follow about half the arcs. A route searches upward from both ends
 * along a few hundred nodes instead of settling the graph, and is unpacked
 * into real edges.
 *
 * Usable by a run, and else the reason given in report.fallback: built over
 * this graph, which has gained and lost no edge since the build or the last
 * graph_graph_shortcuts_update (edge data updates do not matter: the index
 * knows no hooks); the run's scale table equal to the
 * profile factor by factor (null and 65536 everywhere are equal); no edge
 * or node hook; no STEPS_MAY_FALL; no edge of the graph that steps below 0
 * under the profile; start costs within +-2^60 and a limit of at most
 * GRAPH_GRAPH_QUERY_NO_LIMIT, so that no sum can saturate where a run's
 * would not.
 *
 * Adding nodes does not make it stale: a node added since the layout has
 * no edge the index knows, and a run whose target it is reaches it only
 * when it is also a start.
 */

typedef struct graph_graph_shortcuts_args_t {
    uint32_t size;         /* sizeof(graph_graph_shortcuts_args_t) */
    uint32_t thread_count; /* customization workers; 0: one per processor; at most GRAPH_GRAPH_WORKER_LIMIT */
    const graph_graph_t* graph;
    const int64_t* type_cost_scale; /* the profile of the first customization; null: stored costs */
    /* null: a nested-dissection order computed here. Else the host's order:
     * order[i] is the node ranked i (lowest first); every live node of the
     * graph exactly once, nothing else, order_count entries. */
    const uint32_t* order;
    uint64_t order_count;
    graph_graph_progress_fn progress_fn; /* after each phase (order, layout, customization): 1..3 of 3 */
    void* progress_user;
    graph_graph_parallel_fn parallel_fn; /* null: threads of the system library */
    void* parallel_user;
} graph_graph_shortcuts_args_t;

typedef struct graph_graph_shortcuts_customize_args_t {
    uint32_t size;                  /* sizeof(graph_graph_shortcuts_customize_args_t) */
    uint32_t thread_count;          /* 0: one per processor; at most GRAPH_GRAPH_WORKER_LIMIT */
    const int64_t* type_cost_scale; /* the profile; null: stored costs */
    graph_graph_parallel_fn parallel_fn;
    void* parallel_user;
} graph_graph_shortcuts_customize_args_t;

typedef struct graph_graph_shortcuts_info_t {
    uint32_t size;              /* set by the caller: sizeof(graph_graph_shortcuts_info_t) */
    uint32_t current;           /* 1 while the graph has gained and lost no edge since the layout or its update */
    uint32_t node_count;        /* ranks: the nodes, and the places updates moved one from */
    uint32_t tree_height;       /* nodes on the longest climb from a node to the top */
    uint64_t shortcut_count;    /* node pairs the layout joins: edges and added shortcuts */
    uint64_t bytes;             /* memory this index holds, the layout it shares included */
    uint64_t graph_bytes;       /* memory the graph's own tables held at the layout */
    uint64_t order_nanoseconds; /* 0 for a host's order */
    uint64_t layout_nanoseconds;
    uint64_t customize_nanoseconds; /* this index's pricing and pruning of its shortcuts, its tables allocated */
    uint32_t customize_workers;     /* workers its customization ran on */
    uint32_t negative_step;         /* 1: the profile steps below 0 somewhere; no run uses the index */
    /* Since 1.5: how far updates have taken the layout from its last fresh
     * build (graph_graph_shortcuts_update): shortcut_count and tree_height
     * against these two; a host may lay out again when the climbs grew. */
    uint64_t fresh_shortcut_count;
    uint32_t fresh_tree_height;
    uint32_t updates; /* updates that repaired the index in place since that build */
} graph_graph_shortcuts_info_t;

GRAPH_STATIC_ASSERT(offsetof(graph_graph_shortcuts_args_t, thread_count) == 4, "shortcuts threads at offset 4");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_shortcuts_args_t, graph) == 8, "shortcuts graph at offset 8");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_shortcuts_args_t, type_cost_scale) == 16, "shortcuts scale at offset 16");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_shortcuts_args_t, order) == 24, "shortcuts order at offset 24");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_shortcuts_args_t, order_count) == 32, "shortcuts order count at offset 32");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_shortcuts_args_t, progress_fn) == 40, "shortcuts progress at offset 40");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_shortcuts_args_t, progress_user) == 48, "shortcuts progress user at 48");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_shortcuts_args_t, parallel_fn) == 56, "shortcuts parallel at offset 56");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_shortcuts_args_t, parallel_user) == 64, "shortcuts parallel user at 64");
GRAPH_STATIC_ASSERT(sizeof(graph_graph_shortcuts_args_t) == 72, "shortcuts args are 72 bytes in version 1.4");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_shortcuts_customize_args_t, type_cost_scale) == 8, "profile at offset 8");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_shortcuts_customize_args_t, parallel_fn) == 16, "parallel at offset 16");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_shortcuts_customize_args_t, parallel_user) == 24, "parallel user at 24");
GRAPH_STATIC_ASSERT(sizeof(graph_graph_shortcuts_customize_args_t) == 32, "customize args are 32 bytes in 1.4");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_shortcuts_info_t, node_count) == 8, "shortcuts node count at offset 8");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_shortcuts_info_t, shortcut_count) == 16, "shortcut count at offset 16");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_shortcuts_info_t, bytes) == 24, "shortcuts bytes at offset 24");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_shortcuts_info_t, customize_nanoseconds) == 56, "customize time at 56");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_shortcuts_info_t, customize_workers) == 64, "customize workers at 64");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_shortcuts_info_t, fresh_shortcut_count) == 72, "fresh count at offset 72");
GRAPH_STATIC_ASSERT(sizeof(graph_graph_shortcuts_info_t) == 88, "shortcuts info is 88 bytes since 1.5");

/* Lays out a shortcut index of args->graph and customizes it for
 * args->type_cost_scale. The order (unless the host gives one) is computed
 * on the calling thread; the customization runs on thread_count workers,
 * through parallel_fn when given (called with the worker count; each call
 * runs with graph_graph_worker_index() answering its worker), else on
 * threads of the system library. progress_fn, on the calling thread after
 * each phase, may return false to cancel.
 *
 * Returns the index, owned by the caller until graph_graph_shortcuts_destroy,
 * with GRAPH_GRAPH_OK in *status (status may be null); or null, nothing left
 * allocated, and in *status: ERROR_ARGUMENT (null args or graph, a size
 * below GRAPH_GRAPH_SHORTCUTS_ARGS_FIRST_SIZE, order_count given without
 * order), ERROR_UNSUPPORTED (a longer record with a byte not 0 beyond this
 * library's), ERROR_ORDER (a host order that is not a ranking of exactly the
 * live nodes), ERROR_TOO_LARGE (more shortcuts than 2^32 - 1),
 * ERROR_CANCELLED. Only reads the graph: the caller keeps it unchanged
 * meanwhile. The index does not keep the graph alive: destroy it first, or
 * never pass it to a run once its graph is gone. Runs on several threads
 * may share one index. */
GRAPH_API graph_graph_shortcuts_t* graph_graph_shortcuts_create(const graph_graph_shortcuts_args_t* args, int* status);

/* A second index over the same layout (shared, not copied: it costs only
 * its shortcut costs), customized for another profile, on workers as in
 * create. `index` is only read and stays as it is; either may be destroyed
 * first. Returns the new index with GRAPH_GRAPH_OK in *status, or null and:
 * ERROR_ARGUMENT (null index or args, size below
 * GRAPH_GRAPH_SHORTCUTS_CUSTOMIZE_ARGS_FIRST_SIZE), ERROR_UNSUPPORTED (as
 * in create), ERROR_STALE (the graph gained or lost edges since the layout:
 * lay out again with create). The graph must still exist and not change
 * meanwhile. */
GRAPH_API graph_graph_shortcuts_t* graph_graph_shortcuts_customize(const graph_graph_shortcuts_t* index,
                                                                   const graph_graph_shortcuts_customize_args_t* args,
                                                                   int* status);

/* Releases the index (and the layout, once no index shares it). Null: does
 * nothing. */
GRAPH_API void graph_graph_shortcuts_destroy(graph_graph_shortcuts_t* index);

/* Fills *info up to info->size bytes (at least
 * GRAPH_GRAPH_ANSWER_MINIMUM_SIZE). Neither may be null. Only reads the index
 * and, for `current`, its graph, which must still exist. */
GRAPH_API void graph_graph_shortcuts_get_info(const graph_graph_shortcuts_t* index, graph_graph_shortcuts_info_t* info);

/* ==== keeping indexes current ============================================== */

/*
 * Since 1.5. An index describes the graph as it was when it was built; an
 * edge added, merged in or removed since leaves it stale, and runs fall
 * back (STALE_INDEX) until it is brought up to date. The update calls below
 * do that in place, in time that grows with what changed rather than with
 * the graph.
 *
 * The graph itself records which edge slots each add, merge and removal
 * touched (a journal the host never handles), so an index learns what
 * changed without being told: no identifier to hand over, nothing to get
 * wrong. The journal holds the changes of about a quarter of the graph's
 * edge slots (at least 4096); an index that fell further behind, or whose
 * change is too large to repair with profit, is built again by its update,
 * which says so. Either way the index is current when the call returns OK,
 * and it is never left half-updated: on an error it is as it was (stale,
 * so runs fall back). An update changes the index in place: it stays the
 * caller's, under the same pointer, until its destroy. A rebuild runs on
 * args->thread_count workers, through parallel_fn when given (as the
 * index's create does), and so does a landmark repair, its landmarks' costs
 * shared among the workers (each worker's result is the same on any count);
 * a shortcut repair runs on the calling thread, except that a shortcut
 * index whose profile stepped below 0 is priced whole, on the workers.
 */

typedef struct graph_graph_index_update_args_t {
    uint32_t size;                       /* sizeof(graph_graph_index_update_args_t) */
    uint32_t thread_count;               /* workers of a rebuild or landmark repair; 0: one per processor; at most
                                            GRAPH_GRAPH_WORKER_LIMIT */
    const graph_graph_t* graph;          /* the graph the index was built over, which must still exist */
    graph_graph_parallel_fn parallel_fn; /* null: threads of the system library */
    void* parallel_user;
} graph_graph_index_update_args_t;

/* What an update did (report.outcome). */
#define GRAPH_GRAPH_UPDATE_CURRENT 0u  /* the index already described the graph */
#define GRAPH_GRAPH_UPDATE_REPAIRED 1u /* brought up to date in place */
#define GRAPH_GRAPH_UPDATE_REBUILT 2u  /* built again: too far behind, or too much changed */

typedef struct graph_graph_index_update_report_t {
    uint32_t size;       /* set by the caller: sizeof(graph_graph_index_update_report_t) */
    uint32_t outcome;    /* GRAPH_GRAPH_UPDATE_* */
    uint64_t edges_read; /* edge slots the journal named since the index was current */
    /* Work done: landmark cells lowered, or shortcut index nodes priced again. */
    uint64_t touched;
    uint64_t shortcuts_added; /* node pairs the shortcut layout gained */
    uint64_t nanoseconds;     /* the whole call */
    uint64_t reserved;        /* 0 */
} graph_graph_index_update_report_t;

GRAPH_STATIC_ASSERT(offsetof(graph_graph_index_update_args_t, graph) == 8, "update graph at offset 8");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_index_update_args_t, parallel_fn) == 16, "update parallel at offset 16");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_index_update_args_t, parallel_user) == 24, "update parallel user at 24");
GRAPH_STATIC_ASSERT(sizeof(graph_graph_index_update_args_t) == 32, "update args are 32 bytes in version 1.5");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_index_update_report_t, edges_read) == 8, "edges read at offset 8");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_index_update_report_t, nanoseconds) == 32, "update time at offset 32");
GRAPH_STATIC_ASSERT(sizeof(graph_graph_index_update_report_t) == 48, "update report is 48 bytes in version 1.5");

/* Brings a landmark index up to date with args->graph. Added edges (and
 * merged ones) lower each landmark's costs from the new edges outward,
 * touching only the nodes whose cost falls; new node slots join with no
 * cost known; removals need nothing (costs over more edges still bound the
 * costs over fewer from below). Rebuilt, with the same factors, landmark
 * count asked for and seed as its first build, and the same landmarks where
 * they are still live, when the journal no longer reaches back to the
 * index's last build or update, when an added edge is directed in an index
 * that kept one table for both directions, steps below 0, or its costs no
 * longer fit the index's cells exactly (a landmark whose costs dropped low
 * bits, or a cost past 32 bits), when the repair would lower more cells
 * than the index holds, and when the index holds no landmarks.
 *
 * Returns GRAPH_GRAPH_OK and fills *report (may be null) up to its size;
 * ERROR_ARGUMENT for a null index or args, a size below
 * GRAPH_GRAPH_INDEX_UPDATE_ARGS_FIRST_SIZE, a graph other than the index's,
 * a report size below GRAPH_GRAPH_ANSWER_MINIMUM_SIZE; ERROR_UNSUPPORTED
 * for a longer record with a byte not 0 beyond this library's;
 * ERROR_TOO_LARGE when a rebuild would pass the cell limit. No run may use
 * the index meanwhile, and the graph must not change. */
GRAPH_API int graph_graph_landmarks_update(graph_graph_landmarks_t* landmarks,
                                           const graph_graph_index_update_args_t* args,
                                           graph_graph_index_update_report_t* report);

/* Brings a shortcut index up to date with args->graph, for its own profile.
 * An added edge between two nodes already joined, or a removed edge, prices
 * again the shortcuts above it along the elimination tree, and only as far
 * as a cost changes. An added edge between nodes not yet joined inserts the
 * shortcuts it needs in place: along the climb it lies on when one end lies
 * on the other's climb, else its end with fewer edges moves to a rank
 * opened just below the lowest node both climbs pass (its old rank stays,
 * pricing no path), so that the tree grows by one level rather than by a
 * climb; a new node takes the top rank. Then what the new shortcuts touch
 * is priced. get_info tells how far the layout
 * drifted from a fresh build. A layout shared with other profiles is copied
 * first: the others stay as they were (stale) until updated themselves.
 * Rebuilt by nested dissection when the journal no longer reaches back to
 * the index's layout, when more edges changed than 256 plus one per 64
 * shortcuts, when the shortcuts would pass 1.5 times the fresh build's,
 * when an earlier update left the tree more than 1.5 times as high (plus
 * 16) as the fresh build's, or (since 1.5.1) when the edges the layout
 * priced that were removed since its order was found pass 64 plus one in 64
 * of the graph's edges then: removals make a graph easier to cut, and a
 * fresh order then serves much shorter climbs than the old one.
 *
 * Returns and reports as graph_graph_landmarks_update, and ERROR_TOO_LARGE
 * when the shortcuts would outgrow 32-bit tables (the index is then stale
 * and built again by the next update). No other call may use this index
 * meanwhile; indexes customized over the same layout may go on serving runs,
 * since the update copies a shared layout before it changes anything. The
 * graph must not change meanwhile. */
GRAPH_API int graph_graph_shortcuts_update(graph_graph_shortcuts_t* index, const graph_graph_index_update_args_t* args,
                                           graph_graph_index_update_report_t* report);

/* ==== distance tables and route batches ===================================== */

/* Many routes at once, spread over worker threads. Each worker owns a query
 * (its scratch, reused from row to row) over the one graph, so the graph
 * must not change while a table or batch runs; the answer is the same, byte
 * for byte, whatever the number of workers. */

/* Cost of a pair that cannot be reached, or not within the limit. A pair
 * whose cost is held at INT64_MAX (a sum past the 64-bit range, kept only
 * under a limit of INT64_MAX) has this very value and reads as not reached:
 * hops 0 in a table, no path in a batch. */
#define GRAPH_GRAPH_TABLE_UNREACHED INT64_MAX

/* How a table's rows were searched (report.method). */
#define GRAPH_GRAPH_TABLE_FROM_SOURCES 1u /* one targeted search per source */
#define GRAPH_GRAPH_TABLE_FROM_TARGETS 2u /* one search per target against the edges */
#define GRAPH_GRAPH_TABLE_LANDMARKS 3u    /* a landmark search per pair */
/* Since 1.4: the targets' upward searches kept once, then one upward search
 * per source against them. */
#define GRAPH_GRAPH_TABLE_SHORTCUTS 4u

typedef struct graph_graph_table_args_t {
    uint32_t size;         /* sizeof(graph_graph_table_args_t) */
    uint32_t thread_count; /* workers; 0: one per processor; at most GRAPH_GRAPH_WORKER_LIMIT */
    graph_graph_t* graph;
    /* Sources are run->start_nodes (start_costs, when given, is each
     * source's own start cost); limit, scale, hooks and reverse as in a run. */
    const graph_graph_query_args_t* run;
    const uint32_t* target_nodes;
    uint64_t target_count;
    const graph_graph_landmarks_t* landmarks; /* null: none */
    int64_t* costs;                           /* out: start_count * target_count, row per source */
    uint16_t* hops;                           /* out, may be null: hop count of each pair's path */
    graph_graph_progress_fn progress_fn;      /* null: none */
    void* progress_user;
    graph_graph_parallel_fn parallel_fn; /* null: threads of the system library */
    void* parallel_user;
    /* Since 1.2 */
    uint32_t flags;    /* GRAPH_GRAPH_ROUTE_HOOKS_NEVER_LOWER or 0; other bits: refused */
    uint32_t reserved; /* 0, or the call is refused */
    /* Since 1.4 */
    const graph_graph_shortcuts_t* shortcuts; /* null: none */
} graph_graph_table_args_t;

typedef struct graph_graph_table_report_t {
    uint32_t size;    /* set by the caller: sizeof(graph_graph_table_report_t) */
    uint32_t method;  /* GRAPH_GRAPH_TABLE_* */
    uint32_t workers; /* workers that ran */
    uint32_t reserved;
    uint64_t rows_done;     /* complete rows, from the first: all of them unless cancelled */
    uint64_t scratch_bytes; /* memory one worker's scratch held at the end */
} graph_graph_table_report_t;

GRAPH_STATIC_ASSERT(offsetof(graph_graph_table_args_t, thread_count) == 4, "table thread_count at offset 4");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_table_args_t, graph) == 8, "table graph at offset 8");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_table_args_t, run) == 16, "table run at offset 16");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_table_args_t, target_nodes) == 24, "table targets at offset 24");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_table_args_t, target_count) == 32, "table target count at offset 32");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_table_args_t, landmarks) == 40, "table landmarks at offset 40");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_table_args_t, costs) == 48, "table costs at offset 48");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_table_args_t, hops) == 56, "table hops at offset 56");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_table_args_t, progress_fn) == 64, "table progress at offset 64");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_table_args_t, progress_user) == 72, "table progress user at offset 72");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_table_args_t, parallel_fn) == 80, "table parallel at offset 80");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_table_args_t, parallel_user) == 88, "table parallel user at offset 88");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_table_args_t, flags) == 96, "table flags at offset 96");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_table_args_t, reserved) == 100, "table reserved at offset 100");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_table_args_t, shortcuts) == 104, "table shortcuts at offset 104");
GRAPH_STATIC_ASSERT(sizeof(graph_graph_table_args_t) == 112, "table record is 112 bytes since 1.4");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_table_report_t, method) == 4, "table report method at offset 4");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_table_report_t, workers) == 8, "table report workers at offset 8");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_table_report_t, rows_done) == 16, "table rows_done at offset 16");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_table_report_t, scratch_bytes) == 24, "table scratch at offset 24");
GRAPH_STATIC_ASSERT(sizeof(graph_graph_table_report_t) == 32, "table report is 32 bytes in version 1.1");

/* Fills args->costs with the cost from every source to every target:
 * costs[i * target_count + j] for source i and target j, exactly the cost a
 * full run from that source alone (with its start cost) leaves at the
 * target, or GRAPH_GRAPH_TABLE_UNREACHED; hops the hop count of a cheapest
 * path (the full run's own with FROM_SOURCES), 0 when unreached.
 *
 * Method, chosen by shape alone (never by the number of workers):
 * SHORTCUTS when a shortcut index is given that a route run could use (see
 * the shortcut index); else FROM_TARGETS when there are fewer targets than half the sources, no hooks
 * and no negative step (the searches run against the edges from each
 * target and stop once every source is settled); else LANDMARKS when a
 * landmark index is given that a route run could use (see
 * graph_graph_query_run_route: current, no scale factor below the index's,
 * no edge hook unless flags holds GRAPH_GRAPH_ROUTE_HOOKS_NEVER_LOWER) and
 * there are at most 2 targets; else FROM_SOURCES, one search per source
 * that stops once every target is settled.
 *
 * Work: rows are handed out in order (FROM_TARGETS: columns, and progress
 * then counts columns, the total being target_count); progress_fn is
 * called from one worker at a time with (done, total) as they finish, the
 * count never going down (a call may be skipped while another worker
 * reports; the last call carries the total), and may return false to
 * cancel: the workers finish the rows they hold and stop, and
 * report->rows_done says how many rows from the first are complete (later
 * rows of costs are left as they were; FROM_TARGETS fills columns, so a
 * cancelled one has no complete row). Every answer counts, the closing
 * report's included: once progress_fn has returned false the call returns
 * ERROR_CANCELLED, even when the other workers had taken every row by then
 * (rows_done then says all). Hooks are called from several workers at
 * once: graph_graph_worker_index tells a hook which worker calls it, so
 * that it can keep state per worker.
 *
 * Returns GRAPH_GRAPH_OK; or, with nothing written: ERROR_ARGUMENT for a
 * null args, graph or run, a size below GRAPH_GRAPH_TABLE_ARGS_FIRST_SIZE,
 * a report size below GRAPH_GRAPH_ANSWER_MINIMUM_SIZE, costs null with a
 * non-zero table, a null start or target list with a count, or a table
 * whose entry count overflows 64 bits; ERROR_UNSUPPORTED for unknown flag
 * bits, a reserved word not 0 or a longer record with a byte not 0 beyond
 * this library's; ERROR_NODE for a source or target 0 or beyond the node
 * table; ERROR_CANCELLED as above (rows_done rows are written). report may
 * be null; else it is filled up to its size. */
GRAPH_API int graph_graph_table_run(const graph_graph_table_args_t* args, graph_graph_table_report_t* report);

typedef struct graph_graph_batch_args_t {
    uint32_t size;         /* sizeof(graph_graph_batch_args_t) */
    uint32_t thread_count; /* workers; 0: one per processor; at most GRAPH_GRAPH_WORKER_LIMIT */
    graph_graph_t* graph;
    /* Limit, scale, hooks and reverse as in a run; its starts are ignored:
     * each pair starts at its source with cost 0. */
    const graph_graph_query_args_t* run;
    const uint32_t* pairs; /* pair i is (pairs[2i], pairs[2i + 1]): source, target */
    uint64_t pair_count;
    const graph_graph_landmarks_t* landmarks; /* null: none */
    graph_graph_progress_fn progress_fn;      /* pairs done, pairs; false cancels */
    void* progress_user;
    graph_graph_parallel_fn parallel_fn; /* null: threads of the system library */
    void* parallel_user;
    /* Since 1.2 */
    uint32_t flags;    /* GRAPH_GRAPH_ROUTE_HOOKS_NEVER_LOWER or 0; other bits: refused */
    uint32_t reserved; /* 0, or the call is refused */
    /* Since 1.4 */
    const graph_graph_shortcuts_t* shortcuts; /* null: none */
} graph_graph_batch_args_t;

/* The answer of a route batch, read in place until destroyed. */
typedef struct graph_graph_batch_result_t {
    uint32_t size;                /* set by the caller: sizeof(graph_graph_batch_result_t) */
    uint32_t workers;             /* workers that ran */
    uint64_t pairs_done;          /* complete pairs, from the first: all unless cancelled */
    const int64_t* costs;         /* per pair; GRAPH_GRAPH_TABLE_UNREACHED when not reached */
    const uint64_t* path_offsets; /* pairs_done + 1 entries: pair i's path is */
    const uint32_t* path_edges;   /* path_edges[path_offsets[i] .. path_offsets[i + 1]) */
    uint64_t path_edge_count;     /* = path_offsets[pairs_done] */
} graph_graph_batch_result_t;

GRAPH_STATIC_ASSERT(offsetof(graph_graph_batch_args_t, graph) == 8, "batch graph at offset 8");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_batch_args_t, run) == 16, "batch run at offset 16");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_batch_args_t, pairs) == 24, "batch pairs at offset 24");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_batch_args_t, pair_count) == 32, "batch pair count at offset 32");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_batch_args_t, landmarks) == 40, "batch landmarks at offset 40");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_batch_args_t, progress_fn) == 48, "batch progress at offset 48");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_batch_args_t, progress_user) == 56, "batch progress user at offset 56");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_batch_args_t, parallel_fn) == 64, "batch parallel at offset 64");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_batch_args_t, parallel_user) == 72, "batch parallel user at offset 72");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_batch_args_t, flags) == 80, "batch flags at offset 80");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_batch_args_t, reserved) == 84, "batch reserved at offset 84");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_batch_args_t, shortcuts) == 88, "batch shortcuts at offset 88");
GRAPH_STATIC_ASSERT(sizeof(graph_graph_batch_args_t) == 96, "batch record is 96 bytes since 1.4");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_batch_result_t, pairs_done) == 8, "batch pairs_done at offset 8");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_batch_result_t, costs) == 16, "batch costs at offset 16");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_batch_result_t, path_offsets) == 24, "batch offsets at offset 24");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_batch_result_t, path_edges) == 32, "batch edges at offset 32");
GRAPH_STATIC_ASSERT(offsetof(graph_graph_batch_result_t, path_edge_count) == 40, "batch edge count at offset 40");
GRAPH_STATIC_ASSERT(sizeof(graph_graph_batch_result_t) == 48, "batch result is 48 bytes in version 1.1");

/* Routes every pair by the fastest exact method (graph_graph_query_run_route
 * with GRAPH_GRAPH_ROUTE_AUTO, the indexes and args->flags) and keeps each
 * pair's cost and path: the edge identifiers from source to target, in
 * order (empty when the source is the target or the pair is not reached).
 * Pairs are handed out in order; cancelling works as for tables. Returns the
 * batch, owned by the caller until graph_graph_batch_destroy, with
 * GRAPH_GRAPH_OK or ERROR_CANCELLED in *status; or null, with nothing left
 * allocated, and in *status: ERROR_ARGUMENT (null args, graph or run, size
 * below GRAPH_GRAPH_BATCH_ARGS_FIRST_SIZE, pairs null with a count),
 * ERROR_UNSUPPORTED (unknown flag bits, a reserved word not 0, a longer
 * record with a byte not 0 beyond this library's), ERROR_NODE (a pair's
 * node 0 or beyond the node table), ERROR_TOO_LARGE (more pairs than
 * GRAPH_GRAPH_BATCH_PAIR_LIMIT, or paths that together pass
 * GRAPH_GRAPH_BATCH_PATH_EDGE_LIMIT edges). status may be null. Hooks: as
 * for tables. */
GRAPH_API graph_graph_batch_t* graph_graph_batch_run(const graph_graph_batch_args_t* args, int* status);

/* Fills *result up to result->size bytes (at least
 * GRAPH_GRAPH_ANSWER_MINIMUM_SIZE); the arrays stay valid
 * until the batch is destroyed. Neither may be null. */
GRAPH_API void graph_graph_batch_get_result(const graph_graph_batch_t* batch, graph_graph_batch_result_t* result);

/* Releases the batch and its arrays. Null: does nothing. */
GRAPH_API void graph_graph_batch_destroy(graph_graph_batch_t* batch);

/* The index of the table or batch worker running on the calling thread, in
 * [0, workers), or UINT32_MAX on a thread that is not running one. For
 * hooks that keep state per worker. */
GRAPH_API uint32_t graph_graph_worker_index(void);

/* ==== version =============================================================== */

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
