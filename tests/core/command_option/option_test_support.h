// Shared fixture and helpers of the command-option tests.
#ifndef TESTS_CORE_COMMAND_OPTION_OPTION_TEST_SUPPORT_H
#define TESTS_CORE_COMMAND_OPTION_OPTION_TEST_SUPPORT_H

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/command_option/command_option.h"
#include "core/command_option/internal/option_values.h"
#include "core/command_option/internal/registry.h"

namespace command_option_test {

// sys_exit prints to standard output, which death tests do not see: the
// dying child sends it to standard error instead.
inline void route_stdout_to_stderr() {
    std::fflush(stdout);
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
}

// The process ends through sys_exit(-1, ...) printing exactly `output`.
#define EXPECT_FATAL(statement, output)                      \
    EXPECT_EXIT(                                             \
        {                                                    \
            ::command_option_test::route_stdout_to_stderr(); \
            statement;                                       \
        },                                                   \
        ::testing::ExitedWithCode(255), ::testing::StrEq(output))

// The values of an option as plain strings ("<flag>" for a given flag).
inline std::vector<std::string> values_of(const command_option_t& option) {
    std::vector<std::string> values;
    if (option.record->value == COMMAND_OPTION_FLAG_GIVEN) return {"<flag>"};
    for (uint32_t i = 0; i < option.value_count(); ++i) values.emplace_back(option.value_at(i).c_str());
    return values;
}

// Every set option, in registration order: "console arg-file=[a,b]".
inline std::string set_options() {
    std::vector<const command_option_record_t*> records;
    for (const command_option_record_t* r = command_option_list; r != nullptr; r = r->next) records.push_back(r);
    std::string out;
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        const command_option_record_t* record = *it;
        if (record->value == nullptr) continue;
        if (!out.empty()) out += ' ';
        out += record->name;
        if (record->value == COMMAND_OPTION_FLAG_GIVEN) continue;
        out += "=[";
        for (uint32_t i = 0; i < record->value->count; ++i) {
            if (i != 0) out += ',';
            out += record->value->items[i].c_str();
        }
        out += ']';
    }
    return out;
}

// Installs a host context with a real re-entrant option_lock (as after
// shared_init), clears every option's value and puts everything back
// afterwards: every record whole (a typed setter rewrites value_type too),
// and the working directory, so tests do not leak state.
class OptionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::memset(&context_, 0, sizeof context_);
        context_.option_lock = thread_mutex_create();
        shared_context = &context_;
        for (command_option_record_t* r = command_option_list; r != nullptr; r = r->next) {
            saved_.push_back({r, *r});
            r->value = nullptr;
        }
        char cwd[4096];
        ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
        cwd_ = cwd;
    }
    void TearDown() override {
        ASSERT_EQ(::chdir(cwd_.c_str()), 0);
        for (command_option_record_t* r = command_option_list; r != nullptr; r = r->next) {
            command_option::values_destroy(r->value);
            r->value = nullptr;
        }
        for (const auto& [record, saved] : saved_) *record = saved;
        shared_context = nullptr;
        thread_mutex_destroy(context_.option_lock);
    }

    shared_context_t context_;
    std::vector<std::pair<command_option_record_t*, command_option_record_t>> saved_;
    std::string cwd_;
};

// Runs registrations against an empty list of their own and puts the
// library's list back afterwards.
class RegistryTest : public OptionTest {
  protected:
    void SetUp() override {
        OptionTest::SetUp();
        library_list_ = command_option_list;
        command_option_list = nullptr;
    }
    void TearDown() override {
        // The records these tests made die with them; so do the note of
        // handles bound to a site twice, which names handles on our stack,
        // and the note of records an adoption appended, freed just below.
        command_option::release_extra_bindings();
        command_option::forget_brought_records();
        while (command_option_list != nullptr) {
            command_option_record_t* next = command_option_list->next;
            command_option::values_destroy(command_option_list->value);
            sys_free(command_option_list);
            command_option_list = next;
        }
        command_option_list = library_list_;
        OptionTest::TearDown();
    }
    command_option_record_t* library_list_ = nullptr;
};

// Parses a list of literals.
inline int32_t parse(std::vector<const char*> argv, bool lenient) {
    return command_option_parse_command_line(static_cast<int32_t>(argv.size()), argv.data(), lenient ? 1 : 0);
}

}  // namespace command_option_test

#endif
