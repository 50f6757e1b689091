// The task library's functions as this library keeps them. Filled by
// initialize_pointers_task; nothing in the library calls them yet.
#pragma once

#include "task/task.h"
#include "zorv_sys.h"

namespace plugin {

struct task_function_table_t {
    task_task_manager_create_fn task_task_manager_create;
    task_task_manager_destroy_fn task_task_manager_destroy;
    task_graph_create_fn task_graph_create;
    task_graph_destroy_fn task_graph_destroy;
    task_graph_execute_fn task_graph_execute;
    task_graph_execute_linear_fn task_graph_execute_linear;
    task_graph_execute_one_fn task_graph_execute_one;
    task_graph_execute_single_threaded_and_wait_fn task_graph_execute_single_threaded_and_wait;
    task_graph_wait_fn task_graph_wait;
    task_graph_increment_linear_fn task_graph_increment_linear;
};

// Export names in lookup order, one per slot of the table, slot i at
// byte offset i * sizeof(void*).
constexpr int kTaskFunctionCount = 10;
extern const char* const task_function_names[kTaskFunctionCount];
static_assert(sizeof(task_function_table_t) == kTaskFunctionCount * sizeof(void*),
              "one pointer per task function, in lookup order");

// Null at load.
extern task_function_table_t task_function_table;

// Looks every name up in `task` and stores what the lookup returns.
void task_function_table_fill(task_function_table_t& table, shared_shared_t* task);

}  // namespace plugin
