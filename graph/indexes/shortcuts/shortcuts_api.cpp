// The shortcut index's public calls: lay out, customize, release, describe.
#include <chrono>
#include <new>

#include "graph/common/elapsed.h"
#include "graph/common/record_size.h"
#include "graph/indexes/shortcuts/shortcut_customize.h"
#include "graph/indexes/shortcuts/shortcut_layout.h"
#include "graph/indexes/shortcuts/shortcut_update.h"
#include "graph/store/edge_journal.h"

namespace graph {
namespace {

// The status pointer is optional: a null one means the caller did not ask for it, and the result
// is still returned.
void set_status(int* status, int value) {
    if (status != nullptr) *status = value;
}

// A null scale gives every type GRAPH_GRAPH_SCALE_ONE. Otherwise scale must hold
// GRAPH_GRAPH_TYPE_COUNT entries, one factor per type.
void set_profile(graph_graph_shortcuts_t& index, const int64_t* scale) {
    for (uint32_t t = 0; t < GRAPH_GRAPH_TYPE_COUNT; ++t) {
        index.factors[t] = scale != nullptr ? scale[t] : GRAPH_GRAPH_SCALE_ONE;
    }
}

// The index starts zeroed and takes over one hold on `layout` that the caller has already counted.
// That hold is either the initial 1 of a fresh layout or the increment made before sharing one.
graph_graph_shortcuts_t* new_index(shortcut_layout* layout) {
    auto* index = static_cast<graph_graph_shortcuts_t*>(sys_malloc(sizeof(graph_graph_shortcuts_t)));
    std::memset(static_cast<void*>(index), 0, sizeof *index);
    index->layout = layout;
    return index;
}

shortcut_layout* new_layout() {
    void* storage = sys_malloc(sizeof(shortcut_layout));
    std::memset(storage, 0, sizeof(shortcut_layout));
    auto* layout = static_cast<shortcut_layout*>(storage);
    // A std::atomic must be constructed, so the counter is built in place over the zeroed storage.
    // It starts at 1 because the caller holds the only reference.
    new (&layout->holders) std::atomic<uint32_t>(1);
    return layout;
}

void drop_layout(shortcut_layout* layout) {
    // fetch_sub returns the value before the decrement, so only the call that takes the count from
    // 1 to 0 releases the contents and frees them. acq_rel makes the other holders' earlier writes
    // visible to that release.
    if (layout->holders.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    layout_release(layout);
    sys_free(layout);
}

// Orders the graph's live nodes (or takes the host's order) and lays out
// the shortcuts; keep_going(phase) after the order (1) and the layout (2)
// may cancel. On GRAPH_GRAPH_OK `layout` is a new layout held once.
template <class KeepGoing>
int build_layout(const graph_graph_t& graph, const uint32_t* order, uint64_t order_count, KeepGoing keep_going,
                 shortcut_layout*& layout) {
    dense_graph dense{};
    dense_graph_build(graph, dense);
    growable_array<uint32_t> ranks{};
    array_resize(ranks, dense.vertex_count);
    auto start = std::chrono::steady_clock::now();
    // When the host gives an order, the ranks are taken from it; otherwise they are computed from
    // the dense graph.
    int result = rank_vertices(dense, order, order_count, ranks.data);
    // Only an order computed here is timed; a host-supplied order reports 0 nanoseconds.
    const uint64_t order_nanoseconds = order != nullptr ? 0 : nanoseconds_since(start);
    if (result == GRAPH_GRAPH_OK && !keep_going(1)) result = GRAPH_GRAPH_ERROR_CANCELLED;
    // The layout is allocated even after a failed or cancelled order, so that a single drop below
    // covers every failure path.
    shortcut_layout* built = new_layout();
    if (result == GRAPH_GRAPH_OK) {
        start = std::chrono::steady_clock::now();
        result = layout_build(graph, dense, ranks.data, *built);
        built->layout_nanoseconds = nanoseconds_since(start);
        built->order_nanoseconds = order_nanoseconds;
        built->built_on = stamp_of(graph);
        built->journal_position = journal_end(graph);
        built->graph_bytes = graph_bytes_of(graph);
        // These fresh_ values record the layout's state as built, for comparison with later
        // repairs and their update counts.
        built->fresh_arc_count = built->heads.count;
        built->fresh_tree_height = built->tree_height;
        // The last offset counts adjacency entries, and halving it treats each edge as listed from
        // both ends. For example, 6 entries give 3 edges.
        built->fresh_edge_count = dense.offsets.data[dense.vertex_count] / 2;
        built->removed_since_order = 0;
    }
    // The scratch arrays are released before the phase 2 check, so a cancel there leaks nothing.
    array_release(ranks);
    dense_graph_release(dense);
    if (result == GRAPH_GRAPH_OK && !keep_going(2)) result = GRAPH_GRAPH_ERROR_CANCELLED;
    if (result != GRAPH_GRAPH_OK) {
        drop_layout(built);
        return result;
    }
    // `layout` is written only on success; on any error it keeps whatever value it had.
    layout = built;
    return GRAPH_GRAPH_OK;
}

void customize_for_profile(graph_graph_shortcuts_t& index, const graph_graph_t& graph, const int64_t* scale,
                           uint32_t thread_count, graph_graph_parallel_fn parallel_fn, void* parallel_user) {
    // The factors are stored on the index before customize runs over it.
    set_profile(index, scale);
    customize(index, graph, thread_count, parallel_fn, parallel_user);
}

}  // namespace
}  // namespace graph

extern "C" GRAPH_API graph_graph_shortcuts_t* graph_graph_shortcuts_create(const graph_graph_shortcuts_args_t* caller,
                                                                           int* status) {
    if (caller == nullptr) {
        graph::set_status(status, GRAPH_GRAPH_ERROR_ARGUMENT);
        return nullptr;
    }
    graph_graph_shortcuts_args_t args;
    // The caller's record is copied into a local `args`, with the smallest accepted size given. A
    // read error is passed back as the status.
    const int read = graph::read_record(caller, GRAPH_GRAPH_SHORTCUTS_ARGS_FIRST_SIZE, args);
    if (read != GRAPH_GRAPH_OK) {
        graph::set_status(status, read);
        return nullptr;
    }
    // A graph is required. `order` may be null only when order_count is 0.
    if (args.graph == nullptr || (args.order == nullptr && args.order_count != 0)) {
        graph::set_status(status, GRAPH_GRAPH_ERROR_ARGUMENT);
        return nullptr;
    }
    const graph_graph_t& graph = *args.graph;
    // Phases are reported out of 3. With no progress callback the build never cancels; a callback
    // that returns false cancels at that phase.
    auto keep_going = [&](uint64_t phase) {
        return args.progress_fn == nullptr || args.progress_fn(args.progress_user, phase, 3);
    };

    graph::shortcut_layout* layout = nullptr;
    const int result = graph::build_layout(graph, args.order, args.order_count, keep_going, layout);
    if (result != GRAPH_GRAPH_OK) {
        graph::set_status(status, result);
        return nullptr;
    }
    // The new index takes over the single hold from build_layout.
    graph_graph_shortcuts_t* index = graph::new_index(layout);
    graph::customize_for_profile(*index, graph, args.type_cost_scale, args.thread_count, args.parallel_fn,
                                 args.parallel_user);
    // Destroying the index on cancel also drops its layout, which frees it because this is the
    // only holder.
    if (!keep_going(3)) {
        graph_graph_shortcuts_destroy(index);
        graph::set_status(status, GRAPH_GRAPH_ERROR_CANCELLED);
        return nullptr;
    }
    graph::set_status(status, GRAPH_GRAPH_OK);
    return index;
}

extern "C" GRAPH_API graph_graph_shortcuts_t* graph_graph_shortcuts_customize(
    const graph_graph_shortcuts_t* base, const graph_graph_shortcuts_customize_args_t* caller, int* status) {
    if (base == nullptr || caller == nullptr) {
        graph::set_status(status, GRAPH_GRAPH_ERROR_ARGUMENT);
        return nullptr;
    }
    graph_graph_shortcuts_customize_args_t args;
    const int read = graph::read_record(caller, GRAPH_GRAPH_SHORTCUTS_CUSTOMIZE_ARGS_FIRST_SIZE, args);
    if (read != GRAPH_GRAPH_OK) {
        graph::set_status(status, read);
        return nullptr;
    }
    graph::shortcut_layout* layout = base->layout;
    const graph_graph_t& graph = *layout->built_on.graph;
    // A layout whose graph has changed since it was built cannot be shared, so no new index is
    // made.
    if (!graph::shortcuts_current(*base, graph)) {
        graph::set_status(status, GRAPH_GRAPH_ERROR_STALE);
        return nullptr;
    }
    // The hold is counted before the layout is shared. Relaxed ordering is enough because `base`
    // already keeps the layout alive.
    layout->holders.fetch_add(1, std::memory_order_relaxed);
    graph_graph_shortcuts_t* index = graph::new_index(layout);
    graph::customize_for_profile(*index, graph, args.type_cost_scale, args.thread_count, args.parallel_fn,
                                 args.parallel_user);
    graph::set_status(status, GRAPH_GRAPH_OK);
    return index;
}

extern "C" GRAPH_API void graph_graph_shortcuts_destroy(graph_graph_shortcuts_t* index) {
    if (index == nullptr) return;
    // The customization belongs to this index alone. The layout is freed only when this is its
    // last holder.
    graph::customization_release(*index);
    graph::drop_layout(index->layout);
    sys_free(index);
}

extern "C" GRAPH_API void graph_graph_shortcuts_get_info(const graph_graph_shortcuts_t* index,
                                                         graph_graph_shortcuts_info_t* info) {
    // Neither `index` nor `info` is checked for null.
    const graph::shortcut_layout& layout = *index->layout;
    graph_graph_shortcuts_info_t full{};
    // The caller's declared size is echoed, so write_record writes back only what that size
    // covers.
    full.size = info->size;
    // Currency is computed at call time against the graph the layout was built on.
    full.current = graph::shortcuts_current(*index, *layout.built_on.graph) ? 1 : 0;
    full.node_count = layout.node_count;
    full.tree_height = layout.tree_height;
    full.shortcut_count = layout.heads.count;
    // A shared layout is counted in full by every index that holds it.
    full.bytes = graph::layout_bytes(layout) + graph::customization_bytes(*index);
    full.graph_bytes = layout.graph_bytes;
    full.order_nanoseconds = layout.order_nanoseconds;
    full.layout_nanoseconds = layout.layout_nanoseconds;
    full.customize_nanoseconds = index->customize_nanoseconds;
    full.customize_workers = index->customize_workers;
    full.negative_step = index->negative_step ? 1 : 0;
    full.fresh_shortcut_count = layout.fresh_arc_count;
    full.fresh_tree_height = layout.fresh_tree_height;
    full.updates = layout.updates;
    graph::write_record(info, full);
}

extern "C" GRAPH_API int graph_graph_shortcuts_update(graph_graph_shortcuts_t* index,
                                                      const graph_graph_index_update_args_t* caller,
                                                      graph_graph_index_update_report_t* report) {
    // The timer starts before the checks so that the reported nanoseconds cover the whole call.
    const auto start = std::chrono::steady_clock::now();
    if (index == nullptr || caller == nullptr) return GRAPH_GRAPH_ERROR_ARGUMENT;
    if (report != nullptr && report->size < GRAPH_GRAPH_ANSWER_MINIMUM_SIZE) return GRAPH_GRAPH_ERROR_ARGUMENT;
    graph_graph_index_update_args_t args;
    const int read = graph::read_record(caller, GRAPH_GRAPH_INDEX_UPDATE_ARGS_FIRST_SIZE, args);
    if (read != GRAPH_GRAPH_OK) return read;
    const graph::index_stamp& stamp = index->layout->built_on;
    // Only the graph the layout was built on, at the same serial, is accepted; any other graph is
    // an argument error, not a cause for a rebuild.
    if (args.graph == nullptr || args.graph != stamp.graph || args.graph->serial != stamp.serial) {
        return GRAPH_GRAPH_ERROR_ARGUMENT;
    }
    const graph_graph_t& graph = *args.graph;
    graph_graph_index_update_report_t full{};
    full.outcome = GRAPH_GRAPH_UPDATE_CURRENT;
    if (!graph::shortcuts_current(*index, graph) || index->layout->needs_rebuild) {
        // The layout is this index's to change only when no other shares it.
        if (index->layout->holders.load(std::memory_order_acquire) != 1) {
            graph::shortcut_layout* own = graph::layout_copy(*index->layout);
            graph::drop_layout(index->layout);
            index->layout = own;
        }
        graph::repair_counts counts{};
        const graph::repair_outcome outcome =
            graph::repair_shortcuts(*index, graph, args.thread_count, args.parallel_fn, args.parallel_user, counts);
        // Returning here writes no report, and the layout may already have been copied.
        if (outcome == graph::repair_outcome::too_large) return GRAPH_GRAPH_ERROR_TOO_LARGE;
        full.edges_read = counts.edges_read;
        if (outcome == graph::repair_outcome::repaired) {
            full.outcome = GRAPH_GRAPH_UPDATE_REPAIRED;
            full.touched = counts.ranks_priced;
            full.shortcuts_added = counts.shortcuts_added;
        } else {
            graph::shortcut_layout* layout = nullptr;
            const int result = graph::build_layout(
                graph, nullptr, 0, [](uint64_t) { return true; }, layout);
            // On failure the index keeps its current layout.
            if (result != GRAPH_GRAPH_OK) return result;
            graph::drop_layout(index->layout);
            index->layout = layout;
            // customize is called directly rather than through customize_for_profile, so the
            // index's existing factors carry over to the new layout.
            graph::customize(*index, graph, args.thread_count, args.parallel_fn, args.parallel_user);
            full.outcome = GRAPH_GRAPH_UPDATE_REBUILT;
            // A rebuild reports every node as touched.
            full.touched = layout->node_count;
        }
    } else {
        // Data changes alone: nothing to price, the journal position moves on.
        index->layout->journal_position = graph::journal_end(graph);
    }
    full.nanoseconds = graph::nanoseconds_since(start);
    // The report is optional, and its size was checked on entry.
    if (report != nullptr) {
        full.size = report->size;
        graph::write_record(report, full);
    }
    return GRAPH_GRAPH_OK;
}
