/*
 * Fills the table of task function pointers by looking up each name in the task library, in the
 * order of task_functions.
 */
#include "plugin/task_functions.h"

namespace plugin {

task_function_table_t task_function_table = {};

void task_function_table_fill(task_function_table_t& table, shared_shared_t* task) {
    for (const task_function_entry& function : task_functions) {
        function.store(table, shared_shared_load_function(task, function.name));
    }
}

}  // namespace plugin
