// The reactor's loader brings up the built plug-in and the stand-in task
// library through the system library, in both orders. The plug-in's task
// function table is hidden; the test reads it through the plug-in's static
// symbol table and compares every slot with what the task library exports.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/command_option/command_option.h"
#include "core/reactor/reactor_library.h"
#include "tests/plugin/elf_symbols.h"

namespace {

using namespace reactor;

const char* const kTaskFunctions[] = {
    "task_task_manager_create", "task_task_manager_destroy",
    "task_graph_create",        "task_graph_destroy",
    "task_graph_execute",       "task_graph_execute_linear",
    "task_graph_execute_one",   "task_graph_execute_single_threaded_and_wait",
    "task_graph_wait",          "task_graph_increment_linear",
};
constexpr int kSlots = 10;

// The plug-in's table, read in place.
std::vector<void*> task_table_of(shared_shared_t* plugin) {
    const uintptr_t address = plugin_test::hidden_symbol_address(shared_shared_load_function(plugin, "shared_init"),
                                                                 "_ZN6plugin19task_function_tableE");
    if (address == 0) return {};
    std::vector<void*> slots(kSlots);
    std::memcpy(slots.data(), reinterpret_cast<const void*>(address), kSlots * sizeof(void*));
    return slots;
}

class PluginLoad : public ::testing::Test {
  protected:
    void SetUp() override {
        context_.option_lock = thread_mutex_create();
        context_.parse_command_line = 0;  // this process's command line is the test runner's
        shared_context = &context_;
    }
    void TearDown() override {
        reactor_library_unload_all(&list_);
        shared_context = nullptr;
        thread_mutex_destroy(context_.option_lock);
    }

    shared_context_t context_{};
    reactor_library_list list_{};
};

TEST_F(PluginLoad, TaskLibraryIsHandedToThePluginInEitherOrder) {
    for (const bool plugin_first : {true, false}) {
        SCOPED_TRACE(plugin_first ? "graph, then task" : "task, then graph");
        const char* first = plugin_first ? "graph" : "task";
        const char* second = plugin_first ? "task" : "graph";
        ASSERT_EQ(reactor_library_load(&list_, first, 0), 1);
        if (plugin_first) {
            const std::vector<void*> before = task_table_of(reactor_library_handle(&list_, "graph"));
            ASSERT_EQ(before.size(), static_cast<size_t>(kSlots)) << "no .symtab entry for the task table";
            EXPECT_EQ(before, std::vector<void*>(kSlots, nullptr)) << "filled before the task library came";
        }
        ASSERT_EQ(reactor_library_load(&list_, second, 0), 1);

        shared_shared_t* task = reactor_library_handle(&list_, "task");
        const std::vector<void*> slots = task_table_of(reactor_library_handle(&list_, "graph"));
        ASSERT_EQ(slots.size(), static_cast<size_t>(kSlots));
        for (int i = 0; i < kSlots; ++i) {
            void* exported = shared_shared_load_function(task, kTaskFunctions[i]);
            EXPECT_NE(exported, nullptr) << kTaskFunctions[i];
            EXPECT_EQ(slots[i], exported) << kTaskFunctions[i];
        }
        reactor_library_unload_all(&list_);
    }
}

TEST_F(PluginLoad, PluginJoinsThisImagesOptionRegistry) {
    command_option_t threads = command_option_find("threads");
    ASSERT_NE(threads.record, nullptr);
    ASSERT_EQ(reactor_library_load(&list_, "graph", 0), 1);
    shared_shared_t* plugin = reactor_library_handle(&list_, "graph");

    // The plug-in's own "threads" handle now reads this image's record: the
    // registration site is the same, so adoption merged the two.
    const command_option_t* handle = plugin_test::plugin_option_handle(plugin, plugin_test::kPluginThreadsHandle);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->record, threads.record);
    // And nothing was appended: every record of the plug-in was a duplicate.
    std::vector<std::string> names;
    for (command_option_record_t* record = command_option_list; record != nullptr; record = record->next) {
        names.emplace_back(record->name);
    }
    EXPECT_EQ(names.size(), 17u);
    EXPECT_EQ(command_option_find("threads").record, threads.record);
}

}  // namespace
