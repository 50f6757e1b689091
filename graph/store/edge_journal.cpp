#include "graph/store/edge_journal.h"

namespace graph {

void journal_edges(graph_graph_t& graph, const uint32_t* ids, uint64_t count) {
    const uint64_t quarter = uint64_t{graph.edges.count} / 4;
    const uint64_t cap = quarter > kJournalMinimum ? quarter : kJournalMinimum;
    if (graph.edge_journal.count + count > cap) {
        // Forgotten entries move the start on, so an index that still needed
        // them sees that it fell behind.
        graph.journal_start += graph.edge_journal.count;
        graph.edge_journal.count = 0;
        if (count > cap) {
            graph.journal_start += count;
            return;
        }
    }
    array_append(graph.edge_journal, ids, count);
}

}  // namespace graph
