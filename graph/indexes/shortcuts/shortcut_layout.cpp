// Laying out a shortcut index: the dense graph the order is computed on,
// the ranks, and the elimination that adds the shortcuts.
#include "graph/indexes/shortcuts/shortcut_layout.h"

#include <algorithm>
#include <new>

#include "graph/common/parallel_work.h"
#include "graph/indexes/shortcuts/nested_dissection.h"

namespace graph {
namespace {

// The live edge's two ends as vertices, or false for a loop, an empty slot
// or an end that is not a live node.
bool edge_vertices(const graph_graph_t& graph, const dense_graph& dense, uint32_t e, uint32_t& a, uint32_t& b) {
    const graph_graph_edge_t& edge = graph.edges.data[e];
    // An edge whose id differs from its slot counts as an empty slot, and a loop gives no
    // neighbour: neither belongs in the dense graph the order is computed on.
    if (edge.id != e || edge.from == edge.to) return false;
    // An end past the slots the dense graph was built over has no vertex to map to, so such an
    // edge is left out rather than read out of range.
    if (edge.from >= dense.vertex_of.count || edge.to >= dense.vertex_of.count) return false;
    a = dense.vertex_of.data[edge.from];
    b = dense.vertex_of.data[edge.to];
    return a != kNoRank && b != kNoRank;
}

}  // namespace

// Splits the elimination tree into work that workers can share: ranks
// whose subtree holds more than a sixteenth of the nodes (and every rank
// above them) form the top; below it, each subtree is a task of phase 0.
// The top splits into chains (a rank and the ranks above it while each is
// its parent's only child: one separator, roughly), each a task whose phase
// is one more than the highest phase below it. Tasks of one phase touch no
// arc of each other, and every arc they read was priced in an earlier
// phase.
void plan_tasks(const shortcut_layout& layout, work_plan& plan) {
    const uint32_t n = layout.node_count;
    const uint32_t* parent = layout.parent.data;
    growable_array<uint32_t> size{};
    growable_array<uint32_t> children{};
    array_resize(size, n);
    array_resize(children, n);
    // A parent is always its child's lowest head, so it sits above the child: in one ascending
    // pass every child has already added its size before its parent is reached, and each rank's
    // size ends as its whole subtree.
    for (uint32_t x = 0; x < n; ++x) {
        size.data[x] += 1;
        if (parent[x] != kNoRank) {
            size.data[parent[x]] += size.data[x];
            ++children.data[parent[x]];
        }
    }
    // The threshold is a sixteenth of the nodes, but at least 64: with 100,000 nodes a subtree
    // must hold more than 6,250, and with 500 nodes more than 64.
    const uint32_t big = n / 16 > 64 ? n / 16 : 64;
    // Task of each rank, parents first; `top` marks the ranks of chains.
    growable_array<uint32_t> task_of{};
    growable_array<uint8_t> top{};
    array_resize(task_of, n);
    array_resize(top, n);
    uint32_t tasks = 0;
    // Descending, so a parent's task and its top mark are known before its children. A top rank
    // whose top parent has it as its only child extends the parent's chain; any other top rank
    // opens a chain. A rank below the top whose parent is a root or on a chain opens a subtree
    // task, and the rest join their parent's task.
    for (uint32_t x = n; x-- > 0;) {
        const uint32_t p = parent[x];
        const bool p_top = p != kNoRank && top.data[p] != 0;
        if (size.data[x] > big && (p == kNoRank || p_top)) {
            top.data[x] = 1;
            task_of.data[x] = p_top && children.data[p] == 1 ? task_of.data[p] : tasks++;
        } else if (p == kNoRank || p_top) {
            task_of.data[x] = tasks++;
        } else {
            task_of.data[x] = task_of.data[p];
        }
    }
    growable_array<uint32_t> phase{};
    array_resize(phase, tasks);
    // Each tree edge that crosses tasks puts the parent's task at least one phase above the
    // child's, and the highest such requirement is kept.
    for (uint32_t y = 0; y < n; ++y) {
        const uint32_t p = parent[y];
        if (p == kNoRank || task_of.data[y] == task_of.data[p]) continue;
        const uint32_t below = phase.data[task_of.data[y]] + 1;
        uint32_t& above = phase.data[task_of.data[p]];
        if (below > above) above = below;
    }
    uint32_t phases = 0;
    for (uint32_t t = 0; t < tasks; ++t) phases = phase.data[t] + 1 > phases ? phase.data[t] + 1 : phases;
    // Tasks ordered by phase, the largest first within one, so that the
    // last task dealt out is a small one.
    growable_array<uint32_t> task_size{};
    array_resize(task_size, tasks);
    for (uint32_t x = 0; x < n; ++x) ++task_size.data[task_of.data[x]];
    growable_array<uint32_t> order{};
    array_resize(order, tasks);
    for (uint32_t t = 0; t < tasks; ++t) order.data[t] = t;
    // Ties in phase and size fall back to the task number, so the plan is the same on every run
    // for the same layout.
    std::sort(order.data, order.data + tasks, [&](uint32_t a, uint32_t b) {
        if (phase.data[a] != phase.data[b]) return phase.data[a] < phase.data[b];
        return task_size.data[a] != task_size.data[b] ? task_size.data[a] > task_size.data[b] : a < b;
    });
    growable_array<uint32_t> slot_of{};
    array_resize(slot_of, tasks);
    // slot_of inverts the sort: task t is dealt out at position slot_of[t].
    for (uint32_t i = 0; i < tasks; ++i) slot_of.data[order.data[i]] = i;
    array_resize(plan.phase_first, uint64_t{phases} + 1);
    std::memset(plan.phase_first.data, 0, (uint64_t{phases} + 1) * sizeof(uint32_t));
    // Counts per phase shifted by one, then summed: phase k's tasks take positions phase_first[k]
    // up to phase_first[k + 1].
    for (uint32_t t = 0; t < tasks; ++t) ++plan.phase_first.data[phase.data[t] + 1];
    for (uint32_t k = 0; k < phases; ++k) plan.phase_first.data[k + 1] += plan.phase_first.data[k];
    array_resize(plan.task_first, uint64_t{tasks} + 1);
    std::memset(plan.task_first.data, 0, (uint64_t{tasks} + 1) * sizeof(uint32_t));
    for (uint32_t i = 0; i < tasks; ++i) plan.task_first.data[i + 1] = task_size.data[order.data[i]];
    for (uint32_t i = 0; i < tasks; ++i) plan.task_first.data[i + 1] += plan.task_first.data[i];
    array_resize(plan.task_ranks, n);
    growable_array<uint32_t> fill{};
    array_resize(fill, tasks);
    // Ranks go in ascending, so within a task each rank comes after all its children from the same
    // task, whose arcs it reads when it is priced.
    for (uint32_t x = 0; x < n; ++x) {
        const uint32_t i = slot_of.data[task_of.data[x]];
        plan.task_ranks.data[plan.task_first.data[i] + fill.data[i]++] = x;
    }
    growable_array<uint32_t>* scratch[] = {&size, &children, &task_of, &phase, &task_size, &order, &slot_of, &fill};
    for (auto* table : scratch) array_release(*table);
    array_release(top);
}

void plan_release(work_plan& plan) {
    array_release(plan.task_first);
    array_release(plan.task_ranks);
    array_release(plan.phase_first);
}

void dense_graph_build(const graph_graph_t& graph, dense_graph& dense) {
    const uint32_t slots = graph.nodes.count;
    array_resize(dense.vertex_of, slots);
    // Only the count is reset, so a reused dense graph keeps its storage; vertex_of maps each node
    // slot to its dense vertex or to kNoRank.
    dense.node_of.count = 0;
    for (uint32_t v = 0; v < slots; ++v) {
        if (node_is_live(graph, v)) {
            dense.vertex_of.data[v] = dense.node_of.count;
            array_push(dense.node_of, v);
        } else {
            dense.vertex_of.data[v] = kNoRank;
        }
    }
    const uint32_t n = dense.node_of.count;
    dense.vertex_count = n;
    array_resize(dense.offsets, uint64_t{n} + 1);
    std::memset(dense.offsets.data, 0, (uint64_t{n} + 1) * sizeof(uint32_t));
    uint64_t ends = 0;
    // Two passes over the edges: the first counts each end's degree into offsets[v + 1], the
    // prefix sum turns the counts into starts, and the second fills each vertex's range.
    for (uint32_t e = 1; e < graph.edges.count; ++e) {
        uint32_t a, b;
        if (!edge_vertices(graph, dense, e, a, b)) continue;
        ++dense.offsets.data[a + 1];
        ++dense.offsets.data[b + 1];
        ends += 2;
    }
    // Two ends per edge of a graph whose edge table counts in 32 bits can
    // pass 2^32: the store refuses to grow that far first, so this holds.
    array_resize(dense.neighbours, ends);
    for (uint32_t v = 0; v < n; ++v) dense.offsets.data[v + 1] += dense.offsets.data[v];
    growable_array<uint32_t> fill{};
    array_resize(fill, n);
    for (uint32_t e = 1; e < graph.edges.count; ++e) {
        uint32_t a, b;
        if (!edge_vertices(graph, dense, e, a, b)) continue;
        dense.neighbours.data[dense.offsets.data[a] + fill.data[a]++] = b;
        dense.neighbours.data[dense.offsets.data[b] + fill.data[b]++] = a;
    }
    array_release(fill);
    // Parallel edges join the same pair once.
    uint32_t write = 0;
    for (uint32_t v = 0; v < n; ++v) {
        uint32_t* first = dense.neighbours.data + dense.offsets.data[v];
        uint32_t* last = dense.neighbours.data + dense.offsets.data[v + 1];
        std::sort(first, last);
        dense.offsets.data[v] = write;
        for (uint32_t* p = first; p != last; ++p) {
            if (p != first && *p == p[-1]) continue;
            dense.neighbours.data[write++] = *p;
        }
    }
    dense.offsets.data[n] = write;
    dense.neighbours.count = write;
}

void dense_graph_release(dense_graph& dense) {
    array_release(dense.node_of);
    array_release(dense.vertex_of);
    array_release(dense.offsets);
    array_release(dense.neighbours);
}

int rank_vertices(const dense_graph& dense, const uint32_t* host_order, uint64_t order_count, uint32_t* ranks) {
    const uint32_t n = dense.vertex_count;
    // With no order from the host, the nested-dissection order is inverted into ranks; its failure
    // is reported as the graph being too large.
    if (host_order == nullptr) {
        growable_array<uint32_t> order{};
        array_resize(order, n);
        const bool ordered = nested_dissection_order(n, dense.offsets.data, dense.neighbours.data, order.data);
        if (ordered) {
            for (uint32_t i = 0; i < n; ++i) ranks[order.data[i]] = i;
        }
        array_release(order);
        return ordered ? GRAPH_GRAPH_OK : GRAPH_GRAPH_ERROR_TOO_LARGE;
    }
    // A host order must name every live node exactly once: with the count equal to n and no
    // repeat, every vertex ends up ranked, and a dead, out-of-range or repeated node is refused.
    if (order_count != n) return GRAPH_GRAPH_ERROR_ORDER;
    for (uint32_t v = 0; v < n; ++v) ranks[v] = kNoRank;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t node = host_order[i];
        if (node >= dense.vertex_of.count) return GRAPH_GRAPH_ERROR_ORDER;
        const uint32_t v = dense.vertex_of.data[node];
        if (v == kNoRank || ranks[v] != kNoRank) return GRAPH_GRAPH_ERROR_ORDER;
        ranks[v] = i;
    }
    return GRAPH_GRAPH_OK;
}

int layout_build(const graph_graph_t& graph, const dense_graph& dense, const uint32_t* ranks, shortcut_layout& layout) {
    const uint32_t n = dense.vertex_count;
    layout.node_count = n;
    layout.node_slots = graph.nodes.count;
    // Slots of dead nodes keep kNoRank, so rank_of covers every slot of the graph.
    array_resize(layout.rank_of, layout.node_slots);
    for (uint32_t v = 0; v < layout.node_slots; ++v) layout.rank_of.data[v] = kNoRank;
    array_resize(layout.node_of, n);
    for (uint32_t v = 0; v < n; ++v) {
        layout.node_of.data[ranks[v]] = dense.node_of.data[v];
        layout.rank_of.data[dense.node_of.data[v]] = ranks[v];
    }
    // The higher neighbours of each rank in the graph itself.
    growable_array<uint32_t> higher_first{};
    growable_array<uint32_t> higher{};
    array_resize(higher_first, uint64_t{n} + 1);
    for (uint32_t v = 0; v < n; ++v) {
        for (uint32_t i = dense.offsets.data[v]; i < dense.offsets.data[v + 1]; ++i) {
            if (ranks[dense.neighbours.data[i]] > ranks[v]) ++higher_first.data[ranks[v] + 1];
        }
    }
    for (uint32_t x = 0; x < n; ++x) higher_first.data[x + 1] += higher_first.data[x];
    array_resize(higher, higher_first.data[n]);
    {
        growable_array<uint32_t> fill{};
        array_resize(fill, n);
        for (uint32_t v = 0; v < n; ++v) {
            for (uint32_t i = dense.offsets.data[v]; i < dense.offsets.data[v + 1]; ++i) {
                const uint32_t w = ranks[dense.neighbours.data[i]];
                const uint32_t x = ranks[v];
                if (w > x) higher.data[higher_first.data[x] + fill.data[x]++] = w;
            }
        }
        array_release(fill);
    }

    // Elimination: a rank's arcs are its higher neighbours and those of its
    // children in the tree, less itself; its parent is the lowest head.
    array_resize(layout.parent, n);
    array_resize(layout.arc_first, uint64_t{n} + 1);
    layout.heads.count = 0;
    growable_array<uint32_t> first_child{};
    growable_array<uint32_t> next_sibling{};
    growable_array<uint32_t> mark{};
    growable_array<uint32_t> gathered{};
    array_resize(first_child, n);
    array_resize(next_sibling, n);
    array_resize(mark, n);
    for (uint32_t x = 0; x < n; ++x) first_child.data[x] = kNoRank;
    int status = GRAPH_GRAPH_OK;
    // Ranks are eliminated in ascending order, so each child, being lower, already has its arcs
    // when its parent gathers them.
    for (uint32_t x = 0; x < n && status == GRAPH_GRAPH_OK; ++x) {
        gathered.count = 0;
        // mark holds x + 1 for a rank already gathered for x.
        for (uint32_t i = higher_first.data[x]; i < higher_first.data[x + 1]; ++i) {
            const uint32_t w = higher.data[i];
            // mark holds x + 1 rather than a flag, so it needs no clearing between ranks, and its
            // initial zero never matches any rank.
            if (mark.data[w] == x + 1) continue;
            mark.data[w] = x + 1;
            array_push(gathered, w);
        }
        for (uint32_t c = first_child.data[x]; c != kNoRank; c = next_sibling.data[c]) {
            for (uint32_t a = layout.arc_first.data[c]; a < layout.arc_first.data[c + 1]; ++a) {
                const uint32_t w = layout.heads.data[a];
                // A child's arc to x itself ends at the rank being eliminated and is not an arc of
                // x.
                if (w == x || mark.data[w] == x + 1) continue;
                mark.data[w] = x + 1;
                array_push(gathered, w);
            }
        }
        // Heads stay sorted within each rank: the parent is then the first one, and find_arc can
        // search them by halving.
        std::sort(gathered.data, gathered.data + gathered.count);
        if (uint64_t{layout.heads.count} + gathered.count > kArcLimit) {
            status = GRAPH_GRAPH_ERROR_TOO_LARGE;
            break;
        }
        array_append(layout.heads, gathered.data, gathered.count);
        layout.arc_first.data[x + 1] = layout.heads.count;
        // For example, rank 2 with higher neighbours {5, 7} and one child whose heads are {2, 9}
        // gathers {5, 7, 9}, so its parent is 5.
        const uint32_t p = gathered.count != 0 ? gathered.data[0] : kNoRank;
        layout.parent.data[x] = p;
        if (p != kNoRank) {
            next_sibling.data[x] = first_child.data[p];
            first_child.data[p] = x;
        }
    }
    array_release(first_child);
    array_release(next_sibling);
    array_release(mark);
    array_release(gathered);
    array_release(higher_first);
    array_release(higher);
    if (status != GRAPH_GRAPH_OK) return status;

    const uint64_t arcs_laid = layout.heads.count;
    // Every kept edge joins a lower rank to one of its higher neighbours, which the elimination
    // always gathered, so the lookup finds an arc; parallel edges share one arc, and loops and
    // empty slots keep kNoArc.
    array_resize(layout.edge_arc, graph.edges.count);
    for (uint32_t e = 0; e < graph.edges.count; ++e) {
        uint32_t a, b;
        layout.edge_arc.data[e] = kNoArc;
        if (!edge_vertices(graph, dense, e, a, b)) continue;
        const uint32_t ra = ranks[a], rb = ranks[b];
        layout.edge_arc.data[e] = ra < rb ? find_arc(layout, ra, rb) : find_arc(layout, rb, ra);
    }
    // layout_derive marks the plan stale, so the plan is built after it and only then marked
    // current.
    layout_derive(layout);
    plan_tasks(layout, layout.plan);
    layout.plan_current = true;
    keep_spare(layout.heads, spare_arcs(arcs_laid));
    keep_spare(layout.tails, spare_arcs(arcs_laid));
    keep_spare(layout.below_arcs, spare_arcs(arcs_laid));
    // Ranks an update opens or adds grow the tables per rank a little.
    const uint64_t spare_ranks = uint64_t{layout.node_count} / 32 + 64;
    growable_array<uint32_t>* per_rank[] = {&layout.node_of, &layout.parent, &layout.arc_first, &layout.below_first};
    for (auto* table : per_rank) keep_spare(*table, spare_ranks);
    return GRAPH_GRAPH_OK;
}

void run_phases(const work_plan& plan, bool top_down, uint32_t workers, graph_graph_parallel_fn parallel_fn,
                void* parallel_user, phase_tasks& tasks, graph_graph_work_fn work, void* work_user) {
    // Phases run one after another, bottom-up for pricing or top-down when top_down is set, each
    // resetting the shared counter that its tasks are taken from.
    const uint32_t phases = plan.phase_first.count != 0 ? plan.phase_first.count - 1 : 0;
    for (uint32_t i = 0; i < phases; ++i) {
        const uint32_t k = top_down ? phases - 1 - i : i;
        tasks.next.store(plan.phase_first.data[k], std::memory_order_relaxed);
        tasks.end = plan.phase_first.data[k + 1];
        const uint32_t width = tasks.end - plan.phase_first.data[k];
        // A phase of a single task, or a single worker, runs on the calling thread as worker 0;
        // otherwise no more workers are started than the phase has tasks.
        if (width > 1 && workers > 1) {
            run_workers(width < workers ? width : workers, parallel_fn, parallel_user, work, work_user);
        } else {
            work(work_user, 0);
        }
    }
}

void layout_derive(shortcut_layout& layout) {
    const uint32_t n = layout.node_count;
    array_resize(layout.parent, n);
    for (uint32_t x = 0; x < n; ++x) {
        const bool top = layout.arc_first.data[x] == layout.arc_first.data[x + 1];
        // Heads are sorted within each rank, so the first one is the lowest and therefore the
        // parent; a rank with no arcs is a root.
        layout.parent.data[x] = top ? kNoRank : layout.heads.data[layout.arc_first.data[x]];
    }
    // The arcs coming up to each rank, lower ends ascending.
    const uint32_t arcs = layout.heads.count;
    array_resize(layout.below_first, uint64_t{n} + 1);
    std::memset(layout.below_first.data, 0, (uint64_t{n} + 1) * sizeof(uint32_t));
    // Counting sort by head: because tails are visited in ascending order, each rank's below arcs
    // come out with their lower ends ascending.
    for (uint32_t a = 0; a < arcs; ++a) ++layout.below_first.data[layout.heads.data[a] + 1];
    for (uint32_t x = 0; x < n; ++x) layout.below_first.data[x + 1] += layout.below_first.data[x];
    array_resize(layout.below_arcs, arcs);
    array_resize(layout.tails, arcs);
    {
        growable_array<uint32_t> fill{};
        array_resize(fill, n);
        for (uint32_t z = 0; z < n; ++z) {
            for (uint32_t a = layout.arc_first.data[z]; a < layout.arc_first.data[z + 1]; ++a) {
                const uint32_t y = layout.heads.data[a];
                layout.below_arcs.data[layout.below_first.data[y] + fill.data[y]++] = a;
                layout.tails.data[a] = z;
            }
        }
        array_release(fill);
    }
    // Height: the longest climb, counted in nodes.
    {
        growable_array<uint32_t> depth{};
        array_resize(depth, n);
        layout.tree_height = 0;
        // Descending, so a parent's depth is known before its children's. For a chain 0 to 1 to 3
        // the depths are 3, 2 and 1, and the height is 3.
        for (uint32_t x = n; x-- > 0;) {
            const uint32_t p = layout.parent.data[x];
            depth.data[x] = p == kNoRank ? 1 : depth.data[p] + 1;
            if (depth.data[x] > layout.tree_height) layout.tree_height = depth.data[x];
        }
        array_release(depth);
    }
    // The tables changed, so any plan built earlier no longer matches them and must be rebuilt
    // before it is used.
    layout.plan_current = false;
}

uint32_t find_arc(const shortcut_layout& layout, uint32_t low, uint32_t high) {
    const uint32_t* begin = layout.heads.data + layout.arc_first.data[low];
    const uint32_t* end = layout.heads.data + layout.arc_first.data[low + 1];
    const uint32_t* at = std::lower_bound(begin, end, high);
    // The result is an index into the whole heads table, not an offset within low's range.
    return at != end && *at == high ? static_cast<uint32_t>(at - layout.heads.data) : kNoArc;
}

namespace {

// Every table of a layout, listed once for its size and its release.
template <class Layout, class Visit>
void for_each_table(Layout& layout, Visit visit) {
    // One list serves both the byte count and the release, so the two cannot disagree about which
    // tables a layout owns.
    for (auto* table : {&layout.rank_of, &layout.node_of, &layout.parent, &layout.arc_first, &layout.heads,
                        &layout.below_first, &layout.tails, &layout.below_arcs, &layout.edge_arc,
                        &layout.plan.task_first, &layout.plan.task_ranks, &layout.plan.phase_first}) {
        visit(*table);
    }
}

}  // namespace

uint64_t layout_bytes(const shortcut_layout& layout) {
    uint64_t bytes = sizeof(shortcut_layout);
    for_each_table(
        layout, [&](const growable_array<uint32_t>& table) { bytes += uint64_t{table.capacity} * sizeof(uint32_t); });
    return bytes;
}

void layout_release(shortcut_layout* layout) {
    for_each_table(*layout, [](growable_array<uint32_t>& table) { array_release(table); });
}

shortcut_layout* layout_copy(const shortcut_layout& layout) {
    void* storage = sys_malloc(sizeof(shortcut_layout));
    // The bytes are copied first and then repaired: the holder count starts again at one for the
    // copy, and each table is given storage of its own.
    std::memcpy(storage, static_cast<const void*>(&layout), sizeof(shortcut_layout));
    auto* copy = static_cast<shortcut_layout*>(storage);
    new (&copy->holders) std::atomic<uint32_t>(1);
    // The tables still point at the original's storage: each gets its own.
    for_each_table(*copy, [](growable_array<uint32_t>& table) {
        growable_array<uint32_t> own{};
        array_append(own, table.data, table.count);
        table = own;
    });
    return copy;
}

}  // namespace graph
