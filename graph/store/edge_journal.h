// The edge journal: the edge slots that each add, merge and removal touched,
// kept across recycles so that an index can learn what changed since it was
// last current without the host telling it. It keeps only slot identifiers:
// an index reads each slot's record as it is now, and its own tables tell
// what the slot held before.
#pragma once

#include "graph/store/graph_object.h"

namespace graph {

// Entries the journal keeps before it forgets them all: about a quarter of
// the edge slots, so that reading it stays cheaper than a rebuild, and at
// least this many for small graphs.
constexpr uint64_t kJournalMinimum = 4096;

// Appends the slots of one call.
void journal_edges(graph_graph_t& graph, const uint32_t* ids, uint64_t count);

// The position after the last entry: what an index keeps when it is current.
inline uint64_t journal_end(const graph_graph_t& graph) { return graph.journal_start + graph.edge_journal.count; }

// The entries since `position`, or false when the journal no longer reaches
// back that far (or `position` lies ahead of it).
inline bool journal_since(const graph_graph_t& graph, uint64_t position, const uint32_t*& ids, uint64_t& count) {
    if (position < graph.journal_start || position > journal_end(graph)) return false;
    ids = graph.edge_journal.data + (position - graph.journal_start);
    count = journal_end(graph) - position;
    return true;
}

}  // namespace graph
