// Customizing a shortcut index: pricing every arc for one profile, from the
// edges it stands for and the arcs below it, subtrees on several workers.
#include "graph/indexes/shortcuts/shortcut_customize.h"

#include <algorithm>
#include <chrono>

#include "graph/common/elapsed.h"
#include "graph/common/parallel_work.h"
#include "graph/indexes/shortcuts/shortcut_layout.h"
#include "graph/indexes/shortcuts/shortcut_prune.h"
#include "graph/search/query_steps.h"

namespace graph {
namespace {

struct customize_work {
    graph_graph_shortcuts_t* index;
    const graph_graph_t* graph;
    const work_plan* plan;
    // The tasks of the phase being priced: next to hand out, and the end.
    phase_tasks tasks;
    growable_array<growable_array<uint32_t>> slots;  // per worker: per rank, an arc of the rank priced
    std::atomic<bool> negative{false};
};

// Keeps the cheaper of an arc direction's path and a candidate; on a tie,
// an edge before a path through a node, the lower identifier first, so that
// the choice does not depend on the order candidates come in.
[[gnu::always_inline]] inline void lower(int64_t& cost, arc_via& via, arc_hops& hops, uint32_t side, int64_t candidate,
                                         uint32_t first, uint32_t second, uint32_t candidate_hops) {
    if (candidate > cost) return;
    if (candidate == cost) {
        const bool was_edge = via.second[side] == kNoArc;
        const bool is_edge = second == kNoArc;
        if (was_edge != is_edge ? was_edge : first >= via.first[side]) return;
    }
    cost = candidate;
    via.first[side] = first;
    via.second[side] = second;
    hops.hops[side] = static_cast<uint16_t>(candidate_hops);
}

// Whether a path through a lower node may change an arc direction that
// costs `cost`: at an equal cost the arc keeps what it has (an edge, or an
// earlier path) unless the path comes first by lower's order, and a sum that
// is no path never does. One compare: an arc that has no path yet is
// offered only sums below it.
inline bool offers(int64_t candidate, int64_t cost) { return candidate <= cost - (cost == kNoPath); }

// Offers arc a the paths through the node below both its ends that arcs
// `below` (to a's low end) and `other` (to its head) make: x_to_y from the
// low end up, y_to_x back.
[[gnu::noinline]] void offer_path(graph_graph_shortcuts_t& index, uint32_t a, uint32_t below, uint32_t other,
                                  int64_t x_to_y, int64_t y_to_x) {
    int64_t* up = index.up.data;
    int64_t* down = index.down.data;
    arc_via* via = index.via.data;
    arc_hops* hops = index.hops.data;
    if (offers(x_to_y, up[a])) {
        lower(up[a], via[a], hops[a], kUp, x_to_y, below, other, hops[below].hops[kDown] + hops[other].hops[kUp]);
    }
    if (offers(y_to_x, down[a])) {
        lower(down[a], via[a], hops[a], kDown, y_to_x, below, other, hops[other].hops[kDown] + hops[below].hops[kUp]);
    }
}

// Prices the arcs of rank x: the edges between x and each head, then every
// path through a node below both ends, whose two arcs are priced already.
// Writes only x's own arcs.
void price_rank(customize_work& work, uint32_t* slot, uint32_t x) {
    graph_graph_shortcuts_t& index = *work.index;
    const shortcut_layout& layout = *index.layout;
    const graph_graph_t& graph = *work.graph;
    int64_t* up = index.up.data;
    int64_t* down = index.down.data;
    arc_via* via = index.via.data;
    arc_hops* hops = index.hops.data;
    const uint32_t first = layout.arc_first.data[x];
    const uint32_t last = layout.arc_first.data[x + 1];
    for (uint32_t a = first; a < last; ++a) {
        up[a] = kNoPath;
        down[a] = kNoPath;
        via[a] = arc_via{{0, 0}, {kNoArc, kNoArc}};
        hops[a] = arc_hops{{0, 0}};
        slot[layout.heads.data[a]] = a;
    }
    // Every edge of the node is looked at, loops and edges down to lower
    // ranks included: the index tells of any step below zero that a run
    // could meet, as the header promises, even where no arc stands for it.
    const uint32_t node = layout.node_of.data[x];
    const uint32_t edge_count = node != kMovedAway ? graph.adjacency.data[node].count : 0;
    const uint32_t* edges = node != kMovedAway ? graph.adjacency.data[node].edges : nullptr;
    bool negative = false;
    for (uint32_t i = 0; i < edge_count; ++i) {
        const uint32_t e = edges[i];
        const graph_graph_edge_t& edge = graph.edges.data[e];
        const uint32_t word = first_word(&edge);
        const int64_t factor = index.factors[word & kEdgeTypeWordMask];
        if (factor <= 0) continue;
        const int64_t step = scale_cost(edge.cost, factor);
        if (step < 0) negative = true;
        const uint32_t a = e < layout.edge_arc.count ? layout.edge_arc.data[e] : kNoArc;
        if (a == kNoArc || a < first || a >= last) continue;  // a loop, or down to a lower rank
        const bool directed = (word & kEdgeDirectedWordBit) != 0;
        // From this node to the head, and back, along the edge.
        if (!directed || edge.from == node) lower(up[a], via[a], hops[a], kUp, step, e, kNoArc, 1);
        if (!directed || edge.to == node) lower(down[a], via[a], hops[a], kDown, step, e, kNoArc, 1);
    }
    if (negative) work.negative.store(true, std::memory_order_relaxed);
    const uint32_t* heads = layout.heads.data;
    for (uint32_t i = layout.below_first.data[x]; i < layout.below_first.data[x + 1]; ++i) {
        const uint32_t below = layout.below_arcs.data[i];  // z-x
        const int64_t to_z = down[below];                  // x -> z
        const int64_t from_z = up[below];                  // z -> x
        const uint32_t z = layout.tails.data[below];
        const uint32_t z_last = layout.arc_first.data[z + 1];
        // z's arcs after z-x lead to heads above x: each is some arc x-y.
        // Most paths through z price no arc lower: the loop only compares,
        // and what lowers an arc is done apart, out of its registers.
        for (uint32_t other = below + 1; other < z_last; ++other) {
            const uint32_t a = slot[heads[other]];
            const int64_t x_to_y = saturating_add(to_z, up[other]);
            const int64_t y_to_x = saturating_add(down[other], from_z);
            if (offers(x_to_y, up[a]) || offers(y_to_x, down[a])) [[unlikely]] {
                offer_path(index, a, below, other, x_to_y, y_to_x);
            }
        }
    }
}

// Starts fetching the edges of rank x's node, whose records lie anywhere
// in the graph's table: called for the next rank while this one's paths
// are priced.
inline void fetch_edges(const customize_work& work, uint32_t x) {
    const shortcut_layout& layout = *work.index->layout;
    const uint32_t node = layout.node_of.data[x];
    if (node == kMovedAway) return;
    const graph_graph_t& graph = *work.graph;
    const uint32_t count = graph.adjacency.data[node].count;
    const uint32_t* edges = graph.adjacency.data[node].edges;
    for (uint32_t i = 0; i < count; ++i) __builtin_prefetch(&graph.edges.data[edges[i]]);
}

void customize_worker(void* user, uint32_t worker) {
    auto& work = *static_cast<customize_work*>(user);
    const work_plan& plan = *work.plan;
    uint32_t* slot = work.slots.data[worker].data;
    for (uint32_t t = work.tasks.take(); t < work.tasks.end; t = work.tasks.take()) {
        const uint32_t end = plan.task_first.data[t + 1];
        for (uint32_t i = plan.task_first.data[t]; i < end; ++i) {
            if (i + 1 < end) fetch_edges(work, plan.task_ranks.data[i + 1]);
            const uint32_t x = plan.task_ranks.data[i];
            price_rank(work, slot, x);
            // The pruning starts from the prices, and lowers them from the
            // top down.
            graph_graph_shortcuts_t& index = *work.index;
            const uint32_t first = index.layout->arc_first.data[x];
            const uint32_t count = index.layout->arc_first.data[x + 1] - first;
            if (count == 0) continue;
            std::memcpy(index.shortest_up.data + first, index.up.data + first, uint64_t{count} * sizeof(int64_t));
            std::memcpy(index.shortest_down.data + first, index.down.data + first, uint64_t{count} * sizeof(int64_t));
        }
    }
}

}  // namespace

void customize(graph_graph_shortcuts_t& index, const graph_graph_t& graph, uint32_t thread_count,
               graph_graph_parallel_fn parallel_fn, void* parallel_user) {
    const shortcut_layout& layout = *index.layout;
    const uint32_t arcs = layout.heads.count;
    // The pricing writes every arc, so the arcs' entries are left as they
    // come: their pages are first touched by the workers that price them,
    // at once, rather than by one pass here. Only the spare is written now.
    size_for_pricing(index.up, arcs);
    size_for_pricing(index.down, arcs);
    size_for_pricing(index.via, arcs);
    size_for_pricing(index.hops, arcs);
    size_for_pricing(index.shortest_up, arcs);
    size_for_pricing(index.shortest_down, arcs);
    // A layout an update changed plans its work here, for this pricing
    // only: a layout shared with other indexes is never written.
    work_plan own_plan{};
    if (!layout.plan_current) plan_tasks(layout, own_plan);
    const work_plan& plan = layout.plan_current ? layout.plan : own_plan;
    customize_work work{};
    work.index = &index;
    work.graph = &graph;
    work.plan = &plan;
    // As many workers as the widest phase can use.
    uint32_t widest = 1;
    const uint32_t phases = plan.phase_first.count != 0 ? plan.phase_first.count - 1 : 0;
    for (uint32_t k = 0; k < phases; ++k) {
        const uint32_t width = plan.phase_first.data[k + 1] - plan.phase_first.data[k];
        if (width > widest) widest = width;
    }
    const uint32_t workers = worker_count(thread_count, widest);
    array_resize(work.slots, workers);
    for (uint32_t w = 0; w < workers; ++w) array_resize(work.slots.data[w], layout.node_count);
    // Timed from here: the pricing, and with it the first touch of the new
    // tables' pages, shared among the workers, then the climbs' arcs.
    const auto start = std::chrono::steady_clock::now();
    run_phases(plan, false, workers, parallel_fn, parallel_user, work.tasks, &customize_worker, &work);
    for (uint32_t w = 0; w < workers; ++w) array_release(work.slots.data[w]);
    array_release(work.slots);
    prune_for_climbs(index, plan, workers, parallel_fn, parallel_user);
    index.customize_nanoseconds = nanoseconds_since(start);
    index.negative_step = work.negative.load();
    index.customize_workers = workers;
    plan_release(own_plan);
}

uint64_t reprice(graph_graph_shortcuts_t& index, const graph_graph_t& graph, const uint32_t* seeds, uint64_t count,
                 growable_array<uint32_t>& changed_ranks) {
    const shortcut_layout& layout = *index.layout;
    const uint32_t n = layout.node_count;
    customize_work work{};
    work.index = &index;
    work.graph = &graph;
    growable_array<uint32_t> slot{};
    growable_array<uint8_t> queued{};
    growable_array<uint32_t> heap{};  // ranks waiting, lowest on top
    growable_array<int64_t> before{};
    growable_array<arc_hops> hops_before{};
    array_resize(slot, n);
    array_resize(queued, n);
    const auto lowest_first = [](uint32_t a, uint32_t b) { return a > b; };
    const auto enqueue = [&](uint32_t x) {
        if (queued.data[x] != 0) return;
        queued.data[x] = 1;
        array_push(heap, x);
        std::push_heap(heap.data, heap.data + heap.count, lowest_first);
    };
    for (uint64_t i = 0; i < count; ++i) enqueue(seeds[i]);
    uint64_t priced = 0;
    while (heap.count != 0) {
        std::pop_heap(heap.data, heap.data + heap.count, lowest_first);
        const uint32_t x = heap.data[--heap.count];
        const uint32_t first = layout.arc_first.data[x];
        const uint32_t last = layout.arc_first.data[x + 1];
        const uint32_t arcs = last - first;
        array_resize(before, uint64_t{arcs} * 2);
        array_resize(hops_before, arcs);
        for (uint32_t k = 0; k < arcs; ++k) {
            before.data[2 * k] = index.up.data[first + k];
            before.data[2 * k + 1] = index.down.data[first + k];
            hops_before.data[k] = index.hops.data[first + k];
        }
        price_rank(work, slot.data, x);
        ++priced;
        // Arcs above read x's arcs (each head prices its own arcs through
        // x): they change only where one of x's costs or hop counts did.
        bool changed = false;
        for (uint32_t k = 0; k < arcs && !changed; ++k) {
            const uint32_t a = first + k;
            changed = before.data[2 * k] != index.up.data[a] || before.data[2 * k + 1] != index.down.data[a] ||
                      std::memcmp(&hops_before.data[k], &index.hops.data[a], sizeof(arc_hops)) != 0;
        }
        if (changed) {
            array_push(changed_ranks, x);
            for (uint32_t a = first; a < last; ++a) enqueue(layout.heads.data[a]);
        }
    }
    if (work.negative.load()) index.negative_step = true;
    growable_array<uint32_t>* tables[] = {&slot, &heap};
    for (auto* table : tables) array_release(*table);
    array_release(queued);
    array_release(before);
    array_release(hops_before);
    return priced;
}

uint64_t customization_bytes(const graph_graph_shortcuts_t& index) {
    return sizeof(graph_graph_shortcuts_t) + uint64_t{index.up.capacity} * sizeof(int64_t) +
           uint64_t{index.down.capacity} * sizeof(int64_t) + uint64_t{index.via.capacity} * sizeof(arc_via) +
           uint64_t{index.hops.capacity} * sizeof(arc_hops) + climb_arcs_bytes(index);
}

void customization_release(graph_graph_shortcuts_t& index) {
    array_release(index.up);
    array_release(index.down);
    array_release(index.via);
    array_release(index.hops);
    climb_arcs_release(index);
}

}  // namespace graph
