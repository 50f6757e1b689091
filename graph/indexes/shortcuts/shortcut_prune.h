// Which arcs a climb follows: the priced arcs that some cheapest path may
// take, packed per rank and direction.
#pragma once

#include "graph/indexes/shortcuts/shortcuts.h"

namespace graph {

// Fills index.climbs from the priced arcs (index.up, down and hops). An arc
// direction is left out when it prices no path, or when a path round a
// node above its low end (between its ends or above both) is cheaper: the
// arc then lies on no cheapest path, while every arc of the ascent and the
// descent that stand for a cheapest path costs exactly the distance
// between its ends, so a climb that skips the arcs left out finds every
// route, at the same cost, by the same arcs. index.shortest_up and
// shortest_down must hold the prices (customize copies them), and are
// lowered to each arc's cheapest cost. Ranks are done highest first, the
// tasks of each of the plan's phases, last phase first, on up to `workers`
// workers.
void prune_for_climbs(graph_graph_shortcuts_t& index, const work_plan& plan, uint32_t workers,
                      graph_graph_parallel_fn parallel_fn, void* parallel_user);

// After a repricing: the cheapest costs again for the ranks `ranks` (whose
// arcs or their prices changed; any order, repeats allowed) and, highest
// first, every rank below that reads an arc whose cheapest cost changed,
// then the climb arcs of the ranks done written again, or of every rank
// when the update `restructured` the layout (inserted arcs or opened
// ranks: arcs moved and heads were renamed everywhere). The same costs and
// arcs as a full pass. Returns the ranks done.
uint64_t reprune(graph_graph_shortcuts_t& index, const uint32_t* ranks, uint64_t count, bool restructured);

uint64_t climb_arcs_bytes(const graph_graph_shortcuts_t& index);

void climb_arcs_release(graph_graph_shortcuts_t& index);

}  // namespace graph
