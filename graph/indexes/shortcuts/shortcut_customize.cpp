// Customizing a shortcut index: pricing every arc for one profile, from the
// edges it stands for and the arcs below it, subtrees on several workers.
#include "graph/indexes/shortcuts/shortcut_customize.h"

#include "graph/common/parallel_work.h"
#include "graph/search/query_steps.h"

namespace graph {
namespace {

struct customize_work {
    graph_graph_shortcuts_t* index;
    const graph_graph_t* graph;
    item_dealer dealer;
    growable_array<growable_array<uint32_t>> slots;  // per worker: per rank, an arc of the rank priced
    std::atomic<bool> negative{false};
};

// One direction of every arc, as price_rank writes it.
struct direction {
    int64_t* cost;
    uint16_t* hops;
    uint32_t* middle;
    uint32_t* edge;

    void reset(uint32_t a) const {
        cost[a] = kNoPath;
        hops[a] = 0;
        middle[a] = kNoRank;
        edge[a] = 0;
    }
    void lower_by_edge(uint32_t a, int64_t step, uint32_t e) const {
        if (step < cost[a]) {
            cost[a] = step;
            hops[a] = 1;
            middle[a] = kNoRank;
            edge[a] = e;
        }
    }
    void lower_through(uint32_t a, int64_t candidate, uint32_t candidate_hops, uint32_t z) const {
        if (candidate < cost[a]) {
            cost[a] = candidate;
            hops[a] = static_cast<uint16_t>(candidate_hops);
            middle[a] = z;
            edge[a] = 0;
        }
    }
};

// Prices the arcs of rank x: the edges between x and each head, then every
// path through a node below both ends, whose two arcs are priced already.
// Writes only x's own arcs.
void price_rank(customize_work& work, uint32_t* slot, uint32_t x) {
    graph_graph_shortcuts_t& index = *work.index;
    const shortcut_layout& layout = *index.layout;
    const graph_graph_t& graph = *work.graph;
    const direction up_way{index.up.data, index.up_hops.data, index.up_middle.data, index.up_edge.data};
    const direction down_way{index.down.data, index.down_hops.data, index.down_middle.data, index.down_edge.data};
    const int64_t* up = index.up.data;
    const int64_t* down = index.down.data;
    const uint16_t* up_hops = index.up_hops.data;
    const uint16_t* down_hops = index.down_hops.data;
    const uint32_t first = layout.arc_first.data[x];
    const uint32_t last = layout.arc_first.data[x + 1];
    for (uint32_t a = first; a < last; ++a) {
        up_way.reset(a);
        down_way.reset(a);
        slot[layout.heads.data[a]] = a;
    }
    if (first == last) return;
    const uint32_t node = layout.node_of.data[x];
    const graph_graph_adjacency_t& list = graph.adjacency.data[node];
    bool negative = false;
    for (uint32_t i = 0; i < list.count; ++i) {
        const uint32_t e = list.edges[i];
        const graph_graph_edge_t& edge = graph.edges.data[e];
        const uint32_t a = e < layout.edge_arc.count ? layout.edge_arc.data[e] : kNoArc;
        if (a == kNoArc || a < first || a >= last) continue;  // joins a lower rank, or none
        const uint32_t word = first_word(&edge);
        const int64_t factor = index.factors[word & kEdgeTypeWordMask];
        if (factor <= 0) continue;
        const int64_t step = scale_cost(edge.cost, factor);
        if (step < 0) negative = true;
        const bool directed = (word & kEdgeDirectedWordBit) != 0;
        // From this node to the head, and back, along the edge.
        if (!directed || edge.from == node) up_way.lower_by_edge(a, step, e);
        if (!directed || edge.to == node) down_way.lower_by_edge(a, step, e);
    }
    if (negative) work.negative.store(true, std::memory_order_relaxed);
    for (uint32_t i = layout.below_first.data[x]; i < layout.below_first.data[x + 1]; ++i) {
        const uint32_t below = layout.below_arcs.data[i];  // z-x
        const int64_t to_z = down[below];                  // x -> z
        const int64_t from_z = up[below];                  // z -> x
        const uint32_t to_z_hops = down_hops[below];
        const uint32_t from_z_hops = up_hops[below];
        const uint32_t z = layout.below_tails.data[i];
        const uint32_t z_last = layout.arc_first.data[z + 1];
        // z's arcs after z-x lead to heads above x: each is some arc x-y.
        for (uint32_t other = below + 1; other < z_last; ++other) {
            const uint32_t a = slot[layout.heads.data[other]];
            up_way.lower_through(a, saturating_add(to_z, up[other]), to_z_hops + up_hops[other], z);
            down_way.lower_through(a, saturating_add(down[other], from_z), down_hops[other] + from_z_hops, z);
        }
    }
}

void customize_worker(void* user, uint32_t worker) {
    auto& work = *static_cast<customize_work*>(user);
    const shortcut_layout& layout = *work.index->layout;
    uint32_t* slot = work.slots.data[worker].data;
    const uint64_t tasks = work.dealer.items;
    for (uint64_t t = work.dealer.take(); t < tasks; t = work.dealer.take()) {
        for (uint32_t i = layout.task_first.data[t]; i < layout.task_first.data[t + 1]; ++i) {
            price_rank(work, slot, layout.task_ranks.data[i]);
        }
    }
}

}  // namespace

void customize(graph_graph_shortcuts_t& index, const graph_graph_t& graph, uint32_t thread_count,
               graph_graph_parallel_fn parallel_fn, void* parallel_user) {
    const shortcut_layout& layout = *index.layout;
    const uint32_t arcs = layout.heads.count;
    array_resize(index.up, arcs);
    array_resize(index.down, arcs);
    array_resize(index.up_hops, arcs);
    array_resize(index.down_hops, arcs);
    array_resize(index.up_middle, arcs);
    array_resize(index.down_middle, arcs);
    array_resize(index.up_edge, arcs);
    array_resize(index.down_edge, arcs);
    customize_work work{};
    work.index = &index;
    work.graph = &graph;
    const uint64_t tasks = layout.task_first.count != 0 ? layout.task_first.count - 1 : 0;
    work.dealer.items = tasks;
    const uint32_t workers = worker_count(thread_count, tasks);
    array_resize(work.slots, workers);
    for (uint32_t w = 0; w < workers; ++w) array_resize(work.slots.data[w], layout.node_count);
    if (tasks != 0) run_workers(workers, parallel_fn, parallel_user, &customize_worker, &work);
    // The top of the tree: every rank there waits for the subtrees below it.
    for (uint32_t i = 0; i < layout.top_ranks.count; ++i)
        price_rank(work, work.slots.data[0].data, layout.top_ranks.data[i]);
    index.negative_step = work.negative.load();
    index.customize_workers = workers;
    for (uint32_t w = 0; w < workers; ++w) array_release(work.slots.data[w]);
    array_release(work.slots);
}

uint64_t customization_bytes(const graph_graph_shortcuts_t& index) {
    return sizeof(graph_graph_shortcuts_t) + uint64_t{index.up.capacity} * sizeof(int64_t) +
           uint64_t{index.down.capacity} * sizeof(int64_t) + uint64_t{index.up_hops.capacity} * sizeof(uint16_t) +
           uint64_t{index.down_hops.capacity} * sizeof(uint16_t) +
           uint64_t{index.up_middle.capacity} * sizeof(uint32_t) +
           uint64_t{index.down_middle.capacity} * sizeof(uint32_t) +
           uint64_t{index.up_edge.capacity} * sizeof(uint32_t) + uint64_t{index.down_edge.capacity} * sizeof(uint32_t);
}

void customization_release(graph_graph_shortcuts_t& index) {
    array_release(index.up);
    array_release(index.down);
    array_release(index.up_hops);
    array_release(index.down_hops);
    array_release(index.up_middle);
    array_release(index.down_middle);
    array_release(index.up_edge);
    array_release(index.down_edge);
}

}  // namespace graph
