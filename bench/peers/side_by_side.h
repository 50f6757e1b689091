// The limited searches (b) of this library and of the static peers, taking
// turns search by search in one process (peers_compare --side-by-side).
#pragma once

#include "bench/peers/workload.h"

namespace peers {

void print_side_by_side_header();
// Builds the graph in each library, runs `rounds` rounds of the limited
// searches and prints one row per library: the median of the rounds.
void print_side_by_side(const workload& w, int rounds);
void print_side_by_side_footer(int rounds, int cpu);

}  // namespace peers
