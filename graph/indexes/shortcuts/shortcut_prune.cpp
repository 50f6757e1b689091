// Leaving out of the climbs the arcs that no cheapest path takes.
#include "graph/indexes/shortcuts/shortcut_prune.h"

#include <algorithm>
#include <cstring>

#include "graph/indexes/shortcuts/shortcut_layout.h"
#include "graph/search/query_steps.h"

namespace graph {
namespace {

// Arcs from which the pass is spread over the workers.
constexpr uint32_t kSpreadFrom = 1 << 16;

inline void lower_to(int64_t& best, int64_t candidate) {
    if (candidate < best) best = candidate;
}

// Writes rank x's kept arcs at the front of its arcs' places, on both
// sides: a direction is kept when it prices a path and no path between its
// ends is cheaper.
void write_climb_arcs(graph_graph_shortcuts_t& index, uint32_t x) {
    const shortcut_layout& layout = *index.layout;
    const uint32_t first = layout.arc_first.data[x];
    const uint32_t last = layout.arc_first.data[x + 1];
    const int64_t* prices[2] = {index.up.data, index.down.data};
    const int64_t* shortest[2] = {index.shortest_up.data, index.shortest_down.data};
    for (uint32_t side = 0; side < 2; ++side) {
        climb_arcs& climbs = index.climbs[side];
        // Every arc is written at the next place, which only a kept one
        // takes: no branch on what follows no pattern. The place written is
        // never past the arc's own.
        uint32_t k = first;
        for (uint32_t a = first; a < last; ++a) {
            const int64_t price = prices[side][a];
            climbs.heads.data[k] = layout.heads.data[a];
            climbs.costs.data[k] = price;
            climbs.hops.data[k] = index.hops.data[a].hops[side];
            k += static_cast<uint32_t>(price != kNoPath && price <= shortest[side][a]);
        }
        climbs.kept.data[x] = k - first;
    }
}

// Sizes the climbs' tables to the layout's arcs and ranks.
void size_climb_arcs(graph_graph_shortcuts_t& index) {
    const shortcut_layout& layout = *index.layout;
    const uint32_t arcs = layout.heads.count;
    for (climb_arcs& climbs : index.climbs) {
        // Grown with room to spare, so that the next updates' arcs fit.
        if (climbs.heads.capacity < arcs) {
            size_for_pricing(climbs.heads, arcs);
            size_for_pricing(climbs.costs, arcs);
            size_for_pricing(climbs.hops, arcs);
        }
        climbs.heads.count = arcs;
        climbs.costs.count = arcs;
        climbs.hops.count = arcs;
        array_resize(climbs.kept, layout.node_count);
    }
}

struct push_work {
    graph_graph_shortcuts_t* index;
    const work_plan* plan;
    phase_tasks tasks;
    growable_array<growable_array<uint32_t>> slots;  // per worker: per rank, an arc of the rank being done
};

// The full pass, rank y's turn: y's arcs hold their cheapest costs already
// (every path round a node that lowers one was offered by a rank above), so
// its climb arcs are written; then y, as the middle of every triangle
// x < y < z it is the middle of, offers the arcs x-y and x-z below it the
// way round by the other two. Each triangle is met once, and the ranks
// below are written only by their ancestors, one task of a phase each.
void push_rank(push_work& work, uint32_t* slot, uint32_t y) {
    graph_graph_shortcuts_t& index = *work.index;
    const shortcut_layout& layout = *index.layout;
    write_climb_arcs(index, y);
    const uint32_t* heads = layout.heads.data;
    int64_t* up = index.shortest_up.data;
    int64_t* down = index.shortest_down.data;
    for (uint32_t b = layout.arc_first.data[y]; b < layout.arc_first.data[y + 1]; ++b) slot[heads[b]] = b;
    for (uint32_t i = layout.below_first.data[y]; i < layout.below_first.data[y + 1]; ++i) {
        const uint32_t a = layout.below_arcs.data[i];  // x-y
        const uint32_t x = layout.tails.data[a];
        const uint32_t x_last = layout.arc_first.data[x + 1];
        int64_t x_to_y = up[a];
        int64_t y_to_x = down[a];
        // x's arcs after x-y lead to heads above y: each is some arc y-z.
        for (uint32_t c = a + 1; c < x_last; ++c) {
            const uint32_t b = slot[heads[c]];
            lower_to(x_to_y, saturating_add(up[c], down[b]));  // x -> z -> y
            lower_to(y_to_x, saturating_add(up[b], down[c]));  // y -> z -> x
            lower_to(up[c], saturating_add(x_to_y, up[b]));    // x -> y -> z
            lower_to(down[c], saturating_add(down[b], y_to_x));
        }
        up[a] = x_to_y;
        down[a] = y_to_x;
    }
}

void push_worker(void* user, uint32_t worker) {
    auto& work = *static_cast<push_work*>(user);
    const work_plan& plan = *work.plan;
    uint32_t* slot = work.slots.data[worker].data;
    for (uint32_t t = work.tasks.take(); t < work.tasks.end; t = work.tasks.take()) {
        for (uint32_t i = plan.task_first.data[t + 1]; i-- > plan.task_first.data[t];) {
            push_rank(work, slot, plan.task_ranks.data[i]);
        }
    }
}

// An update's turn for rank x: its arcs' cheapest costs from their prices
// and the arcs above x, by every triangle x is the lowest corner of. For
// two heads y < z of x, the arc y-z belongs to a rank above x and holds its
// cheapest cost already.
void pull_rank(graph_graph_shortcuts_t& index, uint32_t x) {
    const shortcut_layout& layout = *index.layout;
    const uint32_t* heads = layout.heads.data;
    int64_t* up = index.shortest_up.data;
    int64_t* down = index.shortest_down.data;
    const uint32_t first = layout.arc_first.data[x];
    const uint32_t last = layout.arc_first.data[x + 1];
    for (uint32_t a = first; a < last; ++a) {
        up[a] = index.up.data[a];
        down[a] = index.down.data[a];
    }
    for (uint32_t a = first; a < last; ++a) {
        const uint32_t y = heads[a];
        int64_t x_to_y = up[a];
        int64_t y_to_x = down[a];
        // y's arcs and x's arcs above a, both heads ascending: x's heads
        // above y are heads of y too, which the walk meets in step.
        uint32_t b = layout.arc_first.data[y];
        const uint32_t y_last = layout.arc_first.data[y + 1];
        for (uint32_t c = a + 1; c < last; ++c) {
            const uint32_t z = heads[c];
            while (b < y_last && heads[b] < z) ++b;
            if (b == y_last) break;
            if (heads[b] != z) continue;
            lower_to(x_to_y, saturating_add(up[c], down[b]));
            lower_to(y_to_x, saturating_add(up[b], down[c]));
            lower_to(up[c], saturating_add(x_to_y, up[b]));
            lower_to(down[c], saturating_add(down[b], y_to_x));
        }
        up[a] = x_to_y;
        down[a] = y_to_x;
    }
}

}  // namespace

void prune_for_climbs(graph_graph_shortcuts_t& index, const work_plan& plan, uint32_t workers,
                      graph_graph_parallel_fn parallel_fn, void* parallel_user) {
    const shortcut_layout& layout = *index.layout;
    size_climb_arcs(index);
    push_work work{};
    work.index = &index;
    work.plan = &plan;
    // A small layout is done sooner than threads start.
    if (layout.heads.count < kSpreadFrom) workers = 1;
    array_resize(work.slots, workers);
    for (uint32_t w = 0; w < workers; ++w) array_resize(work.slots.data[w], layout.node_count);
    // Top ranks first: a phase's tasks write only the arcs of their own
    // task and of earlier phases' tasks below them, and read the arcs above.
    run_phases(plan, true, workers, parallel_fn, parallel_user, work.tasks, &push_worker, &work);
    for (uint32_t w = 0; w < workers; ++w) array_release(work.slots.data[w]);
    array_release(work.slots);
}

uint64_t reprune(graph_graph_shortcuts_t& index, const uint32_t* ranks, uint64_t count, bool restructured) {
    const shortcut_layout& layout = *index.layout;
    const uint32_t n = layout.node_count;
    growable_array<uint8_t> queued{};
    growable_array<uint32_t> heap{};  // ranks waiting, highest on top
    growable_array<int64_t> before{};
    growable_array<uint32_t> changed_heads{};
    growable_array<uint32_t> done_ranks{};
    array_resize(queued, n);  // all 0
    const auto enqueue = [&](uint32_t x) {
        if (queued.data[x] != 0) return;
        queued.data[x] = 1;
        array_push(heap, x);
        std::push_heap(heap.data, heap.data + heap.count);
    };
    for (uint64_t i = 0; i < count; ++i) enqueue(ranks[i]);
    while (heap.count != 0) {
        std::pop_heap(heap.data, heap.data + heap.count);
        const uint32_t x = heap.data[--heap.count];
        const uint32_t first = layout.arc_first.data[x];
        const uint32_t arcs = layout.arc_first.data[x + 1] - first;
        array_resize(before, uint64_t{arcs} * 2);
        if (arcs != 0) {
            std::memcpy(before.data, index.shortest_up.data + first, uint64_t{arcs} * sizeof(int64_t));
            std::memcpy(before.data + arcs, index.shortest_down.data + first, uint64_t{arcs} * sizeof(int64_t));
        }
        pull_rank(index, x);
        array_push(done_ranks, x);
        // A rank below reads an arc x-z of x's when both x and z are among
        // its heads: only those whose cheapest cost changed are looked for.
        changed_heads.count = 0;
        for (uint32_t k = 0; k < arcs; ++k) {
            if (before.data[k] != index.shortest_up.data[first + k] ||
                before.data[arcs + k] != index.shortest_down.data[first + k]) {
                array_push(changed_heads, layout.heads.data[first + k]);
            }
        }
        if (changed_heads.count == 0) continue;
        for (uint32_t i = layout.below_first.data[x]; i < layout.below_first.data[x + 1]; ++i) {
            const uint32_t below = layout.below_arcs.data[i];
            const uint32_t w = layout.tails.data[below];
            if (queued.data[w] != 0) continue;
            // w's heads above x, ascending, against the changed ones.
            const uint32_t w_last = layout.arc_first.data[w + 1];
            uint32_t k = 0;
            for (uint32_t a = below + 1; a < w_last && k < changed_heads.count; ++a) {
                while (k < changed_heads.count && changed_heads.data[k] < layout.heads.data[a]) ++k;
                if (k < changed_heads.count && changed_heads.data[k] == layout.heads.data[a]) {
                    enqueue(w);
                    break;
                }
            }
        }
    }
    // An update that inserted arcs or opened ranks moved arcs and renamed
    // heads everywhere: every rank's climb arcs are written again.
    size_climb_arcs(index);
    if (restructured) {
        for (uint32_t x = 0; x < n; ++x) write_climb_arcs(index, x);
    } else {
        for (uint32_t i = 0; i < done_ranks.count; ++i) write_climb_arcs(index, done_ranks.data[i]);
    }
    array_release(queued);
    array_release(heap);
    array_release(before);
    array_release(changed_heads);
    const uint64_t done = done_ranks.count;
    array_release(done_ranks);
    return done;
}

uint64_t climb_arcs_bytes(const graph_graph_shortcuts_t& index) {
    uint64_t bytes = uint64_t{index.shortest_up.capacity + index.shortest_down.capacity} * sizeof(int64_t);
    for (const climb_arcs& climbs : index.climbs) {
        bytes += uint64_t{climbs.kept.capacity} * 4 + uint64_t{climbs.heads.capacity} * 4 +
                 uint64_t{climbs.costs.capacity} * 8 + uint64_t{climbs.hops.capacity} * 2;
    }
    return bytes;
}

void climb_arcs_release(graph_graph_shortcuts_t& index) {
    array_release(index.shortest_up);
    array_release(index.shortest_down);
    for (climb_arcs& climbs : index.climbs) {
        array_release(climbs.kept);
        array_release(climbs.heads);
        array_release(climbs.costs);
        array_release(climbs.hops);
    }
}

}  // namespace graph
