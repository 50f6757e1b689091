// Bringing a shortcut index up to date in place after edges were added or
// removed, from the graph's edge journal.
#pragma once

#include "graph/indexes/shortcuts/shortcuts.h"

namespace graph {

struct repair_counts {
    uint64_t edges_read;       // journal entries since the layout matched the graph
    uint64_t ranks_priced;     // ranks whose arcs were priced again
    uint64_t shortcuts_added;  // arcs inserted into the layout
};

enum class repair_outcome {
    repaired,   // the index describes the graph again
    rebuild,    // too far behind or too much changed: lay out afresh
    too_large,  // the arcs would outgrow 32-bit tables; the index is stale
};

// Repairs `index`, whose layout it must hold alone (no other index shares
// it), against `graph`, the graph of its layout. The layout is stamped
// current only on `repaired`; `rebuild` leaves the index untouched, and
// `too_large` leaves it stale with layout.needs_rebuild set. The workers
// serve a full customization, taken when the profile had a negative step.
repair_outcome repair_shortcuts(graph_graph_shortcuts_t& index, const graph_graph_t& graph, uint32_t thread_count,
                                graph_graph_parallel_fn parallel_fn, void* parallel_user, repair_counts& counts);

}  // namespace graph
