// The parts of the plug-in frame that need no host: the start-up hook list
// and the task function table, filled from the real task library.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plugin/plugin_entry.h"
#include "plugin/startup_hooks.h"
#include "plugin/task_functions.h"

namespace {

using namespace plugin;

std::string ran;

void note(void* argument) { ran += static_cast<const char*>(argument); }

TEST(StartupHooks, RunHighestPriorityFirstAndNewestFirstAmongEquals) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, int32_t>> added;  // label, priority, in order of adding
        const char* expected;
    };
    const Case cases[] = {
        {"empty list runs nothing", {}, ""},
        {"falling priorities", {{"a", 3}, {"b", 2}, {"c", 1}}, "abc"},
        {"rising priorities", {{"a", 1}, {"b", 2}, {"c", 3}}, "cba"},
        {"equal priorities, newest first", {{"a", 5}, {"b", 5}, {"c", 5}}, "cba"},
        {"mixed, negative too", {{"a", 0}, {"b", -4}, {"c", 7}, {"d", 0}, {"e", -4}}, "cdaeb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<startup_hook_t> hooks(c.added.size());
        startup_hooks = nullptr;
        for (size_t i = 0; i < c.added.size(); ++i) {
            hooks[i] = {note, const_cast<char*>(c.added[i].first), c.added[i].second, nullptr};
            startup_hook_add(&hooks[i]);
        }
        ran.clear();
        startup_hooks_run();
        EXPECT_EQ(ran, c.expected);
        startup_hooks = nullptr;
    }
}

TEST(TaskFunctions, EverySlotTakesWhatTheTaskLibraryExportsAndIsOverwrittenOnEveryCall) {
    shared_shared_t* task = shared_shared_create("task", 0, nullptr);
    ASSERT_NE(task, nullptr);
    auto slots = [] { return reinterpret_cast<void* const*>(&task_function_table); };

    std::memset(static_cast<void*>(&task_function_table), 0xA5, sizeof task_function_table);
    initialize_pointers_task(task);
    for (int i = 0; i < kTaskFunctionCount; ++i) {
        void* exported = shared_shared_load_function(task, task_function_names[i]);
        EXPECT_NE(exported, nullptr) << task_function_names[i];
        EXPECT_EQ(slots()[i], exported) << task_function_names[i];
    }
    EXPECT_EQ(reinterpret_cast<void*>(task_function_table.task_graph_wait),
              shared_shared_load_function(task, "task_graph_wait"));

    // A library without the functions: every slot takes the null lookups.
    shared_shared_t* other = shared_shared_create("zorv_sys", 0, nullptr);
    ASSERT_NE(other, nullptr);
    initialize_pointers_task(other);
    for (int i = 0; i < kTaskFunctionCount; ++i) EXPECT_EQ(slots()[i], nullptr) << task_function_names[i];
    shared_shared_destroy(other);
    shared_shared_destroy(task);
}

}  // namespace
