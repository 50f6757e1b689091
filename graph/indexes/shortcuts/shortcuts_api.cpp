// The shortcut index's public calls: lay out, customize, release, describe.
#include <chrono>
#include <new>

#include "graph/common/record_size.h"
#include "graph/indexes/shortcuts/shortcut_customize.h"
#include "graph/indexes/shortcuts/shortcut_layout.h"

namespace graph {
namespace {

uint64_t nanoseconds_since(std::chrono::steady_clock::time_point start) {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
}

void set_status(int* status, int value) {
    if (status != nullptr) *status = value;
}

void set_profile(graph_graph_shortcuts_t& index, const int64_t* scale) {
    for (uint32_t t = 0; t < GRAPH_GRAPH_TYPE_COUNT; ++t) {
        index.factors[t] = scale != nullptr ? scale[t] : GRAPH_GRAPH_SCALE_ONE;
    }
}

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
    new (&layout->holders) std::atomic<uint32_t>(1);
    return layout;
}

void drop_layout(shortcut_layout* layout) {
    if (layout->holders.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    layout_release(layout);
    sys_free(layout);
}

void customize_for_profile(graph_graph_shortcuts_t& index, const graph_graph_t& graph, const int64_t* scale,
                           uint32_t thread_count, graph_graph_parallel_fn parallel_fn, void* parallel_user) {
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
    const int read = graph::read_record(caller, GRAPH_GRAPH_SHORTCUTS_ARGS_FIRST_SIZE, args);
    if (read != GRAPH_GRAPH_OK) {
        graph::set_status(status, read);
        return nullptr;
    }
    if (args.graph == nullptr || (args.order == nullptr && args.order_count != 0)) {
        graph::set_status(status, GRAPH_GRAPH_ERROR_ARGUMENT);
        return nullptr;
    }
    const graph_graph_t& graph = *args.graph;
    auto keep_going = [&](uint64_t phase) {
        return args.progress_fn == nullptr || args.progress_fn(args.progress_user, phase, 3);
    };

    graph::dense_graph dense{};
    graph::dense_graph_build(graph, dense);
    graph::growable_array<uint32_t> ranks{};
    graph::array_resize(ranks, dense.vertex_count);
    auto start = std::chrono::steady_clock::now();
    int result = graph::rank_vertices(dense, args.order, args.order_count, ranks.data);
    const uint64_t order_nanoseconds = args.order != nullptr ? 0 : graph::nanoseconds_since(start);
    if (result == GRAPH_GRAPH_OK && !keep_going(1)) result = GRAPH_GRAPH_ERROR_CANCELLED;
    graph::shortcut_layout* layout = graph::new_layout();
    if (result == GRAPH_GRAPH_OK) {
        start = std::chrono::steady_clock::now();
        result = graph::layout_build(graph, dense, ranks.data, *layout);
        layout->layout_nanoseconds = graph::nanoseconds_since(start);
        layout->order_nanoseconds = order_nanoseconds;
        layout->built_on = graph::stamp_of(graph);
        layout->graph_bytes = graph::graph_bytes_of(graph);
    }
    graph::array_release(ranks);
    graph::dense_graph_release(dense);
    if (result == GRAPH_GRAPH_OK && !keep_going(2)) result = GRAPH_GRAPH_ERROR_CANCELLED;
    if (result != GRAPH_GRAPH_OK) {
        graph::drop_layout(layout);
        graph::set_status(status, result);
        return nullptr;
    }
    graph_graph_shortcuts_t* index = graph::new_index(layout);
    graph::customize_for_profile(*index, graph, args.type_cost_scale, args.thread_count, args.parallel_fn,
                                 args.parallel_user);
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
    if (!graph::shortcuts_current(*base, graph)) {
        graph::set_status(status, GRAPH_GRAPH_ERROR_STALE);
        return nullptr;
    }
    layout->holders.fetch_add(1, std::memory_order_relaxed);
    graph_graph_shortcuts_t* index = graph::new_index(layout);
    graph::customize_for_profile(*index, graph, args.type_cost_scale, args.thread_count, args.parallel_fn,
                                 args.parallel_user);
    graph::set_status(status, GRAPH_GRAPH_OK);
    return index;
}

extern "C" GRAPH_API void graph_graph_shortcuts_destroy(graph_graph_shortcuts_t* index) {
    if (index == nullptr) return;
    graph::customization_release(*index);
    graph::drop_layout(index->layout);
    sys_free(index);
}

extern "C" GRAPH_API void graph_graph_shortcuts_get_info(const graph_graph_shortcuts_t* index,
                                                         graph_graph_shortcuts_info_t* info) {
    const graph::shortcut_layout& layout = *index->layout;
    graph_graph_shortcuts_info_t full{};
    full.size = info->size;
    full.current = graph::shortcuts_current(*index, *layout.built_on.graph) ? 1 : 0;
    full.node_count = layout.node_count;
    full.tree_height = layout.tree_height;
    full.shortcut_count = layout.heads.count;
    full.bytes = graph::layout_bytes(layout) + graph::customization_bytes(*index);
    full.graph_bytes = layout.graph_bytes;
    full.order_nanoseconds = layout.order_nanoseconds;
    full.layout_nanoseconds = layout.layout_nanoseconds;
    full.customize_nanoseconds = index->customize_nanoseconds;
    full.customize_workers = index->customize_workers;
    full.negative_step = index->negative_step ? 1 : 0;
    graph::write_record(info, full);
}
