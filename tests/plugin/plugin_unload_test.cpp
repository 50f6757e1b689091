// A host with options of its own loads the built plug-in through the
// reactor's loader, reloads it and unloads it, a hundred times over. The
// records the plug-in brought into the host's list must leave with its image:
// afterwards the host lists, parses and looks up options as if the plug-in
// had never been there, and every reload adopts the plug-in's options again,
// each once.
//
// Built twice from this file:
// - a host without a worker pool (core options shared with the plug-in, but
//   no "threads"): the plug-in appends only its "threads";
// - a host whose core was built elsewhere (HOST_CORE_BUILT_ELSEWHERE: its
//   registration sites name other files), which is what an engine built
//   apart from the plug-in looks like: every plug-in option is appended.
//   This host has the whole reactor, so it also unloads through
//   reactor_destroy.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "core/base/shared_context.h"
#include "core/command_option/command_option.h"
#include "core/reactor/reactor_library.h"
#include "tests/plugin/elf_symbols.h"
#ifdef HOST_CORE_BUILT_ELSEWHERE
#include "core/reactor/reactor.h"
#endif

namespace {

using namespace reactor;

#ifdef HOST_CORE_BUILT_ELSEWHERE
constexpr size_t kAppendedByPlugin = 17;
#else
constexpr size_t kAppendedByPlugin = 1;
#endif
constexpr int kCycles = 100;

// An option only the host has.
command_option_t host_level_option({.short_name = 'l',
                                    .name = "host-level",
                                    .description = "Level the host runs at",
                                    .arity = COMMAND_OPTION_ARITY_ONE,
                                    .value_type = COMMAND_OPTION_TYPE_UINT},
                                   COMMAND_OPTION_SITE);

std::vector<command_option_record_t*> records() {
    std::vector<command_option_record_t*> list;
    for (command_option_record_t* record = command_option_list; record != nullptr; record = record->next) {
        list.push_back(record);
    }
    return list;
}

std::string listing() {
    ::testing::internal::CaptureStdout();
    command_option_print_available();
    return ::testing::internal::GetCapturedStdout();
}

std::string set_listing() {
    ::testing::internal::CaptureStdout();
    command_option_print_set();
    return ::testing::internal::GetCapturedStdout();
}

class PluginUnload : public ::testing::Test {
  protected:
    void SetUp() override {
        context_.option_lock = thread_mutex_create();
        context_.parse_command_line = 0;  // this process's command line is the test runner's
        shared_context = &context_;
        host_records_ = records();
        host_listing_ = listing();
        host_threads_ = command_option_find("threads").record;
        ASSERT_EQ(host_threads_ != nullptr, kAppendedByPlugin == 17) << "the host was not built as intended";
    }
    void TearDown() override {
        reactor_library_unload_all(&list_);
        for (command_option_record_t* record : host_records_) command_option_values_destroy(record->value);
        for (command_option_record_t* record : host_records_) record->value = nullptr;
        shared_context = nullptr;
        thread_mutex_destroy(context_.option_lock);
    }

    // The plug-in is in service: its records follow the host's, the host's
    // own records are untouched, no registration site is there twice, and
    // the plug-in's handles read records of the shared list. A value put
    // into the plug-in's "threads" record is the one its departure must free.
    void expect_joined(shared_shared_t* plugin) {
        ASSERT_NE(plugin, nullptr);
        const std::vector<command_option_record_t*> list = records();
        ASSERT_EQ(list.size(), host_records_.size() + kAppendedByPlugin);
        ASSERT_TRUE(std::equal(host_records_.begin(), host_records_.end(), list.begin()));
        std::vector<std::tuple<std::string, int32_t, std::string>> sites;
        for (const command_option_record_t* record : list) {
            const std::tuple<std::string, int32_t, std::string> site{record->file, record->line, record->name};
            EXPECT_EQ(std::count(sites.begin(), sites.end(), site), 0) << record->name << " adopted twice";
            sites.push_back(site);
        }
        for (size_t i = host_records_.size(); i < list.size(); ++i) {
            EXPECT_EQ(list[i]->owner->record, list[i]) << list[i]->name << ": the plug-in's handle lost its record";
        }
        command_option_t* threads = plugin_test::plugin_option_handle(plugin, plugin_test::kPluginThreadsHandle);
        command_option_t* console = plugin_test::plugin_option_handle(plugin, plugin_test::kPluginConsoleHandle);
        ASSERT_NE(threads, nullptr);
        ASSERT_NE(console, nullptr);
        EXPECT_NE(std::find(list.begin() + static_cast<ptrdiff_t>(host_records_.size()), list.end(), threads->record),
                  list.end())
            << "the plug-in's threads is not one it brought";
        EXPECT_NE(std::find(list.begin(), list.end(), console->record), list.end());
        EXPECT_FALSE(threads->is_set()) << "a fresh image starts without a value";

        const uint64_t three = 3;
        command_option_values_destroy(threads->set_uints(&three, 1));
        EXPECT_EQ(threads->uint_at(0), 3u);
        if (host_threads_ == nullptr) {
            EXPECT_EQ(command_option_find("threads").record, threads->record);
            EXPECT_NE(listing().find("--threads"), std::string::npos);
        }
    }

    // The plug-in is gone: the host's list is exactly what it was before the
    // first load, and listing, parsing and looking up work on it alone.
    void expect_left() {
        ASSERT_EQ(records(), host_records_);
        EXPECT_EQ(listing(), host_listing_);
        EXPECT_EQ(command_option_find("threads").record, host_threads_);

        const char* const argv[] = {"--threads", "4", "--host-level", "5", "-c"};
        command_option_parse_command_line(5, argv, 1);
        EXPECT_EQ(host_level_option.uint_at(0), 5u);
        if (host_threads_ != nullptr) {
            EXPECT_EQ(command_option_find("threads").uint_at(0), 4u);
        }
        const std::string set = set_listing();
        EXPECT_NE(set.find("-l/--host-level "), std::string::npos) << set;
        EXPECT_NE(set.find("-c/--console "), std::string::npos) << set;
        EXPECT_EQ(set.find("-t/--threads ") != std::string::npos, host_threads_ != nullptr) << set;
        EXPECT_EQ(std::count(set.begin(), set.end(), '\n'), host_threads_ != nullptr ? 4 : 3) << set;
    }

    shared_context_t context_{};
    reactor_library_list list_{};
    std::vector<command_option_record_t*> host_records_;
    std::string host_listing_;
    command_option_record_t* host_threads_ = nullptr;
};

TEST_F(PluginUnload, LoadReloadUnloadCyclesLeaveTheHostsListAsItWas) {
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        ASSERT_EQ(reactor_library_load(&list_, "graph", 0), 1);
        ASSERT_NO_FATAL_FAILURE(expect_joined(reactor_library_handle(&list_, "graph")));
        ASSERT_EQ(reactor_library_load(&list_, "graph", 1), 1);
        ASSERT_NO_FATAL_FAILURE(expect_joined(reactor_library_handle(&list_, "graph")));
        reactor_library_unload_all(&list_);
        ASSERT_NO_FATAL_FAILURE(expect_left());
    }
}

#ifdef HOST_CORE_BUILT_ELSEWHERE
TEST_F(PluginUnload, ReactorDestroyUnloadsThePluginsRecordsToo) {
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        reactor_t engine;
        reactor_create(&engine);
        ASSERT_EQ(reactor_library_load(&engine.libraries, "graph", 0), 1);
        ASSERT_NO_FATAL_FAILURE(expect_joined(reactor_library_handle(&engine.libraries, "graph")));
        reactor_destroy(&engine);
        ASSERT_NO_FATAL_FAILURE(expect_left());
    }
}
#endif

}  // namespace
