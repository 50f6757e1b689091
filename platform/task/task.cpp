/*
 * Runs a graph's tasks one after another on the calling thread, task i being fn(user, i), with a
 * single cursor `completed` recording how far the graph has got. Every execute and wait entry
 * point is a call to run_until with a different end: the task count for full runs, `released` for
 * linear runs, and completed + 1 for execute_one. `released` grows only through
 * task_graph_increment_linear and is capped at the task count, so a linear run never reaches past
 * the graph. The manager only records its worker count, and nothing here reads it back.
 */
#include "task.h"

#include "zorv_sys.h"

struct task_task_manager_t {
    uint32_t worker_count;
};

struct task_graph_t {
    task_task_manager_t* manager;
    task_fn fn;
    void* user;
    uint32_t task_count;
    uint32_t completed;  // tasks 0 .. completed-1 have run
    uint32_t released;   // tasks 0 .. released-1 may run linearly
};

namespace {

// Runs tasks from `completed` up to end - 1 and returns how many ran during this call; when end <=
// completed nothing runs and 0 is returned. Example: completed 2 and end 5 run tasks 2, 3 and 4
// and return 3. A task that calls back into its own graph moves `completed` itself, and the outer
// loop goes on from there, so the returned count includes those nested runs.
uint32_t run_until(task_graph_t* graph, uint32_t end) {
    const uint32_t first = graph->completed;
    while (graph->completed < end) {
        // Counted before the call: a task that asks its own graph to go on
        // must not run itself a second time.
        const uint32_t index = graph->completed++;
        graph->fn(graph->user, index);
    }
    return graph->completed - first;
}

}  // namespace

extern "C" task_task_manager_t* task_task_manager_create(uint32_t worker_count) {
    auto* manager = static_cast<task_task_manager_t*>(sys_malloc(sizeof(task_task_manager_t)));
    manager->worker_count = worker_count;
    return manager;
}

extern "C" void task_task_manager_destroy(task_task_manager_t* manager) { sys_free(manager); }

extern "C" task_graph_t* task_graph_create(task_task_manager_t* manager, uint32_t task_count, task_fn fn, void* user) {
    auto* graph = static_cast<task_graph_t*>(sys_malloc(sizeof(task_graph_t)));
    *graph = task_graph_t{manager, fn, user, task_count, 0, 0};
    return graph;
}

extern "C" void task_graph_destroy(task_graph_t* graph) { sys_free(graph); }

extern "C" uint32_t task_graph_execute(task_graph_t* graph) { return run_until(graph, graph->task_count); }

extern "C" uint32_t task_graph_execute_linear(task_graph_t* graph) { return run_until(graph, graph->released); }

extern "C" bool task_graph_execute_one(task_graph_t* graph) {
    // Without this check, run_until would run the next task even when it has not been released.
    if (graph->completed >= graph->released) return false;
    return run_until(graph, graph->completed + 1) == 1;
}

extern "C" uint32_t task_graph_execute_single_threaded_and_wait(task_graph_t* graph) {
    return run_until(graph, graph->task_count);
}

// The body is the same as task_graph_execute because everything runs on the calling thread:
// waiting means running what is left, and a second call returns 0.
extern "C" uint32_t task_graph_wait(task_graph_t* graph) { return run_until(graph, graph->task_count); }

extern "C" uint32_t task_graph_increment_linear(task_graph_t* graph, uint32_t count) {
    // Summed in 64 bits so the addition cannot wrap. Example: released 10, count 0xFFFFFFFF and
    // task_count 20 give 20, where a 32-bit sum would wrap to 9.
    const uint64_t released = uint64_t{graph->released} + count;
    graph->released = released > graph->task_count ? graph->task_count : static_cast<uint32_t>(released);
    return graph->released;
}
