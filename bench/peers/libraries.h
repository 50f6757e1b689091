// The libraries under comparison, each run through its own public interface
// on the same workload. Each function builds the graph, measures it, and runs
// every piece of work the workload asks for.
#pragma once

#include "bench/peers/measure.h"
#include "bench/peers/workload.h"

namespace peers {

// This library; `undirected` stores each pair of opposite arcs of the same
// cost as one undirected edge, the other form stores one directed edge per arc.
report run_ours(const workload& w, bool undirected);
report run_boost_csr(const workload& w);
report run_boost_adjacency_list(const workload& w);
report run_lemon_static(const workload& w);
report run_lemon_list(const workload& w);
report run_igraph(const workload& w);

}  // namespace peers
