// The landmark index: for a few landmark nodes, the cost of the cheapest path
// from each landmark to every node and from every node to it, from which the
// triangle inequality gives a lower bound on the cost between any two nodes.
#pragma once

#include <cstdint>

#include "graph/graph.h"
#include "graph/indexes/index_stamp.h"
#include "graph/search/goal_search.h"
#include "graph/store/containers.h"

struct graph_graph_landmarks_t {
    // The graph as it was at the build or the last update
    // (landmarks_current), and where the graph's edge journal stood then.
    graph::index_stamp built_on;
    uint64_t journal_position;
    uint32_t node_slots;
    uint32_t landmark_count;
    // The build's landmark_count (0: the default) and seed, which an update
    // that builds the index again asks for once more.
    uint32_t asked_count;
    uint32_t seed;
    // 1 when every edge was undirected, so that the cost from a landmark and
    // to it are one table; else 2.
    uint32_t directions;
    // Cells per node: landmark_count * directions.
    uint32_t columns;
    // The factor per edge type the costs were taken under (65536 without a
    // scale table); a run whose factors are lower could find cheaper steps.
    int64_t factors[GRAPH_GRAPH_TYPE_COUNT];
    graph::growable_array<uint32_t> landmarks;
    // Per column, how many low bits the stored costs dropped to fit 32 bits.
    graph::growable_array<uint8_t> shifts;
    // One row of `columns` cells per node slot, so that bounding a node
    // reads one or two cache lines. Landmark l's costs from it are column
    // l * directions, to it the last column of its group.
    graph::growable_array<uint32_t> cells;
    uint64_t graph_bytes;
    uint64_t build_nanoseconds;
};

namespace graph {

// Bounds from the costs of the build stay below the true costs while the
// graph only loses edges: the old costs bound the new ones from below. Data
// words are read by hooks, never by the bound. An added edge can make a
// route cheaper than any bound allows.
constexpr uint32_t kLandmarksSurvive = kEdgesRemoved | kDataChanged;

// True while runs may trust the index's costs over `graph`.
inline bool landmarks_current(const graph_graph_landmarks_t& index, const graph_graph_t& graph) {
    return index_current(index.built_on, graph, kLandmarksSurvive);
}

// A cell for a node that the landmark's search did not reach.
constexpr uint32_t kUnreachedCell = UINT32_MAX;

inline uint32_t from_column(const graph_graph_landmarks_t& index, uint32_t landmark) {
    return landmark * index.directions;
}
inline uint32_t to_column(const graph_graph_landmarks_t& index, uint32_t landmark) {
    return landmark * index.directions + index.directions - 1;
}

// One lower bound the triangle inequality gives through one cell of a row.
// kAhead: cost(L, t) - cost(L, v), from a landmark's "from" column: a node
// the landmark does not reach gives nothing, and when it reaches v but not
// t, v cannot reach t. kBehind: cost(v, L) - cost(t, L), from a "to"
// column: when t cannot reach L the term is dropped, and when v cannot but
// t can, v cannot reach t.
struct bound_term {
    uint32_t column;
    bool ahead;
    uint8_t shift;
    uint32_t target_cell;
};

// The bound a term gives for a node whose cell holds `cell`, or kNoRoute.
inline int64_t term_bound(const bound_term& term, uint32_t cell) {
    int64_t difference;
    if (term.ahead) {
        if (cell == kUnreachedCell) return 0;
        if (term.target_cell == kUnreachedCell) return kNoRoute;
        difference = static_cast<int64_t>(term.target_cell) - cell;
    } else {
        if (cell == kUnreachedCell) return kNoRoute;
        difference = static_cast<int64_t>(cell) - term.target_cell;
    }
    if (difference <= 0) return 0;
    // A cell that dropped low bits holds a floor: the difference of two
    // floors can exceed the true difference by one unit, never more.
    if (term.shift == 0) return difference;
    return (difference - 1) << term.shift;
}

}  // namespace graph
