#include "plugin/task_functions.h"

namespace plugin {

const char* const task_function_names[kTaskFunctionCount] = {
    "task_task_manager_create", "task_task_manager_destroy",
    "task_graph_create",        "task_graph_destroy",
    "task_graph_execute",       "task_graph_execute_linear",
    "task_graph_execute_one",   "task_graph_execute_single_threaded_and_wait",
    "task_graph_wait",          "task_graph_increment_linear",
};

task_function_table_t task_function_table = {};

namespace {

template <class Fn>
void look_up(Fn& slot, shared_shared_t* task, int index) {
    slot = reinterpret_cast<Fn>(shared_shared_load_function(task, task_function_names[index]));
}

}  // namespace

void task_function_table_fill(task_function_table_t& table, shared_shared_t* task) {
    look_up(table.task_task_manager_create, task, 0);
    look_up(table.task_task_manager_destroy, task, 1);
    look_up(table.task_graph_create, task, 2);
    look_up(table.task_graph_destroy, task, 3);
    look_up(table.task_graph_execute, task, 4);
    look_up(table.task_graph_execute_linear, task, 5);
    look_up(table.task_graph_execute_one, task, 6);
    look_up(table.task_graph_execute_single_threaded_and_wait, task, 7);
    look_up(table.task_graph_wait, task, 8);
    look_up(table.task_graph_increment_linear, task, 9);
}

}  // namespace plugin
