// Leaving out of the climbs the arcs that no cheapest path takes.
#include "graph/indexes/shortcuts/shortcut_prune.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "graph/common/parallel_work.h"
#include "graph/search/query_steps.h"

namespace graph {
namespace {

struct prune_work {
    graph_graph_shortcuts_t* index;
    const work_plan* plan;
    std::atomic<uint32_t> next{0};
    uint32_t end = 0;
};

// Arcs from which the pass is spread over the workers.
constexpr uint32_t kSpreadFrom = 1 << 16;

inline void lower_to(int64_t& best, int64_t candidate) {
    if (candidate < best) best = candidate;
}

// Sets rank x's arcs' cheapest costs: each arc's price, lowered by the
// paths round nodes above x. For two heads y < z of x the arcs x-y, x-z and
// y-z make a triangle, and each of x's two arcs may go round by the other
// two; y-z belongs to a rank above x, whose arcs hold their cheapest costs
// already. That makes x's arcs cheapest too: a cheapest path from x to a
// head climbs first to some z by a cheapest path that passes only nodes
// below both (the arc x-z's price), then goes from z to the head. Every
// cost written is that of a real path, so an arc priced above it is on no
// cheapest path, whatever was looked at.
void prune_rank(graph_graph_shortcuts_t& index, uint32_t x) {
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
            lower_to(x_to_y, saturating_add(up[c], down[b]));  // x -> z -> y
            lower_to(y_to_x, saturating_add(up[b], down[c]));  // y -> z -> x
            lower_to(up[c], saturating_add(x_to_y, up[b]));    // x -> y -> z
            lower_to(down[c], saturating_add(down[b], y_to_x));
        }
        up[a] = x_to_y;
        down[a] = y_to_x;
    }
}

void prune_worker(void* user, uint32_t) {
    auto& work = *static_cast<prune_work*>(user);
    const work_plan& plan = *work.plan;
    for (uint32_t t = work.next.fetch_add(1, std::memory_order_relaxed); t < work.end;
         t = work.next.fetch_add(1, std::memory_order_relaxed)) {
        for (uint32_t i = plan.task_first.data[t + 1]; i-- > plan.task_first.data[t];) {
            prune_rank(*work.index, plan.task_ranks.data[i]);
        }
    }
}

// Packs one direction's kept arcs, rank by rank. Room is kept spare, so
// that an update that keeps a few more arcs finds it.
void pack(const graph_graph_shortcuts_t& index, const int64_t* price, const int64_t* shortest, uint32_t side,
          climb_arcs& climbs) {
    const shortcut_layout& layout = *index.layout;
    const uint32_t n = layout.node_count;
    const uint32_t arcs = layout.heads.count;
    uint32_t kept = 0;
    for (uint32_t a = 0; a < arcs; ++a) kept += price[a] != kNoPath && price[a] <= shortest[a];
    array_resize(climbs.first, uint64_t{n} + 1);
    if (climbs.heads.capacity < kept) {
        array_reserve_exact(climbs.heads, uint64_t{kept} + spare_arcs(kept));
        array_reserve_exact(climbs.costs, uint64_t{kept} + spare_arcs(kept));
        array_reserve_exact(climbs.hops, uint64_t{kept} + spare_arcs(kept));
    }
    climbs.heads.count = kept;
    climbs.costs.count = kept;
    climbs.hops.count = kept;
    uint32_t k = 0;
    for (uint32_t x = 0; x < n; ++x) {
        climbs.first.data[x] = k;
        for (uint32_t a = layout.arc_first.data[x]; a < layout.arc_first.data[x + 1]; ++a) {
            if (price[a] == kNoPath || price[a] > shortest[a]) continue;
            climbs.heads.data[k] = layout.heads.data[a];
            climbs.costs.data[k] = price[a];
            climbs.hops.data[k] = index.hops.data[a].hops[side];
            ++k;
        }
    }
    climbs.first.data[n] = k;
}

void pack_both(graph_graph_shortcuts_t& index) {
    pack(index, index.up.data, index.shortest_up.data, kUp, index.climbs[kUp]);
    pack(index, index.down.data, index.shortest_down.data, kDown, index.climbs[kDown]);
}

// Writes again, in their places, the kept arcs of the ranks listed, when
// each still keeps as many as before on both sides (the other ranks' arcs
// and the layout unchanged). False, with nothing written, otherwise.
bool repack_in_place(graph_graph_shortcuts_t& index, const growable_array<uint32_t>& ranks) {
    const shortcut_layout& layout = *index.layout;
    const int64_t* prices[2] = {index.up.data, index.down.data};
    const int64_t* shortest[2] = {index.shortest_up.data, index.shortest_down.data};
    const auto keeps = [&](uint32_t side, uint32_t a) {
        return prices[side][a] != kNoPath && prices[side][a] <= shortest[side][a];
    };
    for (uint32_t i = 0; i < ranks.count; ++i) {
        const uint32_t x = ranks.data[i];
        for (uint32_t side = 0; side < 2; ++side) {
            uint32_t kept = 0;
            for (uint32_t a = layout.arc_first.data[x]; a < layout.arc_first.data[x + 1]; ++a) kept += keeps(side, a);
            const climb_arcs& climbs = index.climbs[side];
            if (kept != climbs.first.data[x + 1] - climbs.first.data[x]) return false;
        }
    }
    for (uint32_t i = 0; i < ranks.count; ++i) {
        const uint32_t x = ranks.data[i];
        for (uint32_t side = 0; side < 2; ++side) {
            climb_arcs& climbs = index.climbs[side];
            uint32_t k = climbs.first.data[x];
            for (uint32_t a = layout.arc_first.data[x]; a < layout.arc_first.data[x + 1]; ++a) {
                if (!keeps(side, a)) continue;
                climbs.heads.data[k] = layout.heads.data[a];
                climbs.costs.data[k] = prices[side][a];
                climbs.hops.data[k] = index.hops.data[a].hops[side];
                ++k;
            }
        }
    }
    return true;
}

}  // namespace

void prune_for_climbs(graph_graph_shortcuts_t& index, const work_plan& plan, uint32_t workers,
                      graph_graph_parallel_fn parallel_fn, void* parallel_user) {
    const uint32_t arcs = index.layout->heads.count;
    // Written rank by rank, by the workers that do the ranks.
    size_for_pricing(index.shortest_up, arcs);
    size_for_pricing(index.shortest_down, arcs);
    prune_work work{};
    work.index = &index;
    work.plan = &plan;
    // Top ranks first: a phase's tasks read only arcs of later phases and
    // of their own task, whose ranks they do highest first.
    const uint32_t phases = plan.phase_first.count != 0 ? plan.phase_first.count - 1 : 0;
    // A small layout is done sooner than threads start.
    if (arcs < kSpreadFrom) workers = 1;
    for (uint32_t k = phases; k-- > 0;) {
        work.next.store(plan.phase_first.data[k], std::memory_order_relaxed);
        work.end = plan.phase_first.data[k + 1];
        const uint32_t width = work.end - plan.phase_first.data[k];
        if (width > 1 && workers > 1) {
            run_workers(width < workers ? width : workers, parallel_fn, parallel_user, &prune_worker, &work);
        } else {
            prune_worker(&work, 0);
        }
    }
    pack_both(index);
}

uint64_t reprune(graph_graph_shortcuts_t& index, const uint32_t* ranks, uint64_t count, bool restructured) {
    const shortcut_layout& layout = *index.layout;
    const uint32_t n = layout.node_count;
    growable_array<uint8_t> queued{};
    growable_array<uint32_t> heap{};  // ranks waiting, highest on top
    growable_array<int64_t> before{};
    growable_array<uint32_t> changed_heads{};
    growable_array<uint32_t> done_ranks{};
    array_resize(queued, n);
    std::memset(queued.data, 0, n);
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
        std::memcpy(before.data, index.shortest_up.data + first, uint64_t{arcs} * sizeof(int64_t));
        std::memcpy(before.data + arcs, index.shortest_down.data + first, uint64_t{arcs} * sizeof(int64_t));
        prune_rank(index, x);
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
    if (restructured || !repack_in_place(index, done_ranks)) pack_both(index);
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
        bytes += uint64_t{climbs.first.capacity} * 4 + uint64_t{climbs.heads.capacity} * 4 +
                 uint64_t{climbs.costs.capacity} * 8 + uint64_t{climbs.hops.capacity} * 2;
    }
    return bytes;
}

void climb_arcs_release(graph_graph_shortcuts_t& index) {
    array_release(index.shortest_up);
    array_release(index.shortest_down);
    for (climb_arcs& climbs : index.climbs) {
        array_release(climbs.first);
        array_release(climbs.heads);
        array_release(climbs.costs);
        array_release(climbs.hops);
    }
}

}  // namespace graph
