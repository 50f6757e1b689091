// The parts of the plug-in frame that need no host: the start-up hook list
// and the task function table, filled from the real task library.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/command_option/command_option.h"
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
        void* exported = shared_shared_load_function(task, task_functions[i].name);
        EXPECT_NE(exported, nullptr) << task_functions[i].name;
        EXPECT_EQ(slots()[i], exported) << task_functions[i].name;
    }
    EXPECT_EQ(reinterpret_cast<void*>(task_function_table.task_graph_wait),
              shared_shared_load_function(task, "task_graph_wait"));

    // A library without the functions: every slot takes the null lookups.
    shared_shared_t* other = shared_shared_create("zorv_sys", 0, nullptr);
    ASSERT_NE(other, nullptr);
    initialize_pointers_task(other);
    for (int i = 0; i < kTaskFunctionCount; ++i) EXPECT_EQ(slots()[i], nullptr) << task_functions[i].name;
    shared_shared_destroy(other);
    shared_shared_destroy(task);
}

struct startup_view {
    command_option_record_t* list_head;
    shared_context_t* context;
    bool working_dir_set;
};

void look_around(void* argument) {
    auto* view = static_cast<startup_view*>(argument);
    view->list_head = command_option_list;
    view->context = shared_context;
    view->working_dir_set = command_option_find("working-dir").is_set();
}

// Runs last in this program: afterwards the registry is the fake host's.
TEST(SharedInit, WithoutParseByteMergesTheRegistryLeavesValuesAloneAndRunsHooks) {
    // The host's list: one option of its own, registered elsewhere.
    auto* host_record = static_cast<command_option_record_t*>(sys_malloc(sizeof(command_option_record_t)));
    *host_record = command_option_record_t{};
    host_record->name = "host-only";
    host_record->description = "host";
    host_record->file = "host.cpp";
    host_record->line = 1;

    command_option_t working_dir = command_option_find("working-dir");
    ASSERT_NE(working_dir.record, nullptr);
    const char* const folder = "kept";
    command_option_values_destroy(working_dir.set_cstrings(&folder, 1));

    shared_context_t context{};
    context.option_lock = thread_mutex_create();
    context.parse_command_line = 0;
    startup_view view{};
    startup_hook_t hook{look_around, &view, 0, nullptr};
    startup_hooks = nullptr;
    startup_hook_add(&hook);

    shared_init_args_t args{&context, host_record};
    shared_init(&args);

    // The hook ran after the merge, with the context in place.
    EXPECT_EQ(view.list_head, host_record);
    EXPECT_EQ(view.context, &context);
    // No parse: a parse would have reset the value set before.
    EXPECT_TRUE(view.working_dir_set);
    EXPECT_STREQ(working_dir.value_at(0).c_str(), "kept");
    // This image's options now follow the host's in the host's list.
    EXPECT_EQ(command_option_list, host_record);
    EXPECT_EQ(command_option_find("working-dir").record, working_dir.record);
    int records = 0;
    for (command_option_record_t* record = host_record; record != nullptr; record = record->next) ++records;
    EXPECT_EQ(records, 17);  // the host's one and this image's sixteen

    shared_fini();
    EXPECT_EQ(shared_context, &context) << "shared_fini changes nothing";
    EXPECT_EQ(command_option_list, host_record);
    startup_hooks = nullptr;
    shared_context = nullptr;
    thread_mutex_destroy(context.option_lock);
}

}  // namespace
