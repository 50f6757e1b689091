// Searching with a shortcut index: climbs from the starts and from each
// target, the route unpacked into edges, and rows of a table against the
// targets' climbs kept once.
#pragma once

#include "graph/indexes/shortcuts/shortcuts.h"
#include "graph/search/query_object.h"

namespace graph {

// Why the index cannot serve a run with `flags` over `graph`
// (GRAPH_GRAPH_FALLBACK_*), or NONE. Start costs are checked by
// shortcut_start_costs_fit, apart, since a table asks about all its sources
// at once.
uint32_t shortcuts_unusable(const graph_graph_shortcuts_t& index, const graph_graph_t& graph,
                            const graph_graph_query_args_t& run, uint32_t flags);

// True when every start cost is within +-2^60: with the limit held to
// GRAPH_GRAPH_QUERY_NO_LIMIT, a sum that saturates is then beyond the limit
// whatever the order of its terms, as in a run.
bool shortcut_start_costs_fit(const graph_graph_query_args_t& run);

// The route from the run's starts to each target marked 1 in
// query.target_marks (set to 2 once answered), written into the prepared
// run's records: each target reached within the limit, and every node on
// its path, gets its cost, via_edge, origin and hops, so that via_edge
// walks back along real edges; a node several paths share keeps the record
// written first. query.settled counts the ranks whose arcs were followed.
// False if a shortcut could not be unpacked, which a customized index never
// gives; the records are then partly written.
bool shortcut_route(graph_graph_query_t& query, const graph_graph_query_args_t& run,
                    const graph_graph_shortcuts_t& index, const uint32_t* targets, uint64_t target_count);

// The targets' climbs of a table, against the run's direction, kept per
// rank: every rank a target's climb reaches, with its cost and hops.
struct bucket_entry {
    int64_t cost;
    uint32_t column;
    uint32_t hops;
};

struct shortcut_buckets {
    growable_array<uint32_t> first;  // per rank + 1
    growable_array<bucket_entry> entries;
    // Columns whose target the index does not rank: reached only from
    // itself.
    growable_array<uint32_t> unranked;
};

// Entries the buckets of `target_count` targets may need at most.
uint64_t buckets_bound(const graph_graph_shortcuts_t& index, uint64_t target_count);

// The climbs of targets [first, end), with hop counts when `with_hops`,
// gathered into a chunk of their own (entries and the ranks beside them),
// so that workers can gather chunks at once.
struct bucket_chunk {
    growable_array<bucket_entry> entries;
    growable_array<uint32_t> ranks;
};
void buckets_gather(const graph_graph_shortcuts_t& index, bool reverse, bool with_hops, const uint32_t* targets,
                    uint64_t first, uint64_t end, climb_side& scratch, bucket_chunk& chunk);

// Lays the chunks, in target order, out by rank into `buckets`.
void buckets_merge(const graph_graph_shortcuts_t& index, const uint32_t* targets, uint64_t target_count,
                   const bucket_chunk* chunks, uint32_t chunk_count, shortcut_buckets& buckets);

void buckets_release(shortcut_buckets& buckets);

// One table row: the cost from `source` (with `start_cost`) to every
// target, UNREACHED past `max_cost`, into costs[0 .. target_count) and,
// when not null, hops.
void shortcut_row(const graph_graph_shortcuts_t& index, bool reverse, uint32_t source, int64_t start_cost,
                  int64_t max_cost, const shortcut_buckets& buckets, const uint32_t* targets, uint64_t target_count,
                  climb_side& scratch, int64_t* costs, uint16_t* hops);

}  // namespace graph
