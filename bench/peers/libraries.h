// The libraries under comparison, each run through its own public interface
// on the same workload. Each function builds the graph, measures it, and runs
// every piece of work the workload asks for.
#pragma once

#include <cstddef>
#include <memory>

#include "bench/peers/measure.h"
#include "bench/peers/workload.h"

typedef struct graph_graph_t graph_graph_t;

namespace peers {

// This library; `undirected` stores each pair of opposite arcs of the same
// cost as one undirected edge, the other form stores one directed edge per arc.
report run_ours(const workload& w, bool undirected);
report run_boost_csr(const workload& w);
report run_boost_adjacency_list(const workload& w);
report run_lemon_static(const workload& w);
report run_lemon_list(const workload& w);
report run_igraph(const workload& w);

// One library's limited searches on a graph it has built, run one at a
// time, so that several libraries can take turns search by search in one
// process (peers_compare --side-by-side).
class limited_searcher {
  public:
    virtual ~limited_searcher() = default;
    // Runs limited search i of the workload; only the search runs on `clock`.
    virtual checksum limited(size_t i, stopwatch& clock) = 0;
};

// Null when the graph could not be built (the reason goes to stderr).
std::unique_ptr<limited_searcher> ours_limited_searcher(const workload& w, bool undirected);
std::unique_ptr<limited_searcher> boost_csr_limited_searcher(const workload& w);
std::unique_ptr<limited_searcher> lemon_static_limited_searcher(const workload& w);

// This library's graph of the workload, built as run_ours builds it and its
// identifiers recycled; null with the reason in `note`.
graph_graph_t* build_ours(const workload& w, bool undirected, char (&note)[96]);

}  // namespace peers
