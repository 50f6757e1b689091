// The task library's functions as this library keeps them. Filled by
// initialize_pointers_task; nothing in the library calls them yet.
#pragma once

#include <cstddef>
#include <type_traits>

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

// One task function: the export's name and where its address goes. Both
// come from one token (TASK_FUNCTION), so a name cannot drift from its slot.
struct task_function_entry {
    const char* name;
    size_t offset;  // of the slot in task_function_table_t
    void (*store)(task_function_table_t& table, void* address);
};

template <auto slot>
void store_task_function(task_function_table_t& table, void* address) {
    table.*slot = reinterpret_cast<std::remove_reference_t<decltype(table.*slot)>>(address);
}

// clang-format off
#define TASK_FUNCTION(function) \
    {#function, offsetof(task_function_table_t, function), &store_task_function<&task_function_table_t::function>}

// In lookup order.
constexpr int kTaskFunctionCount = 10;
inline constexpr task_function_entry task_functions[kTaskFunctionCount] = {
    TASK_FUNCTION(task_task_manager_create),
    TASK_FUNCTION(task_task_manager_destroy),
    TASK_FUNCTION(task_graph_create),
    TASK_FUNCTION(task_graph_destroy),
    TASK_FUNCTION(task_graph_execute),
    TASK_FUNCTION(task_graph_execute_linear),
    TASK_FUNCTION(task_graph_execute_one),
    TASK_FUNCTION(task_graph_execute_single_threaded_and_wait),
    TASK_FUNCTION(task_graph_wait),
    TASK_FUNCTION(task_graph_increment_linear),
};
#undef TASK_FUNCTION
// clang-format on

// Slot i lies at byte offset i * sizeof(void*): the table is the lookup
// order laid out, one pointer per function and none left out.
constexpr bool slots_follow_lookup_order() {
    for (int i = 0; i < kTaskFunctionCount; ++i) {
        if (task_functions[i].offset != static_cast<size_t>(i) * sizeof(void*)) return false;
    }
    return true;
}
static_assert(sizeof(task_function_table_t) == kTaskFunctionCount * sizeof(void*) && slots_follow_lookup_order(),
              "one pointer per task function, in lookup order");

// Null at load.
extern task_function_table_t task_function_table;

// Looks every name up in `task`, in lookup order, and stores what the
// lookup returns, null included.
void task_function_table_fill(task_function_table_t& table, shared_shared_t* task);

}  // namespace plugin
