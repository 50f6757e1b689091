// The argument grammar, on a small registry of its own.
#include <string>
#include <vector>

#include "core/command_option/internal/visited_files.h"
#include "tests/core/command_option/option_test_support.h"

namespace {

using command_option_test::parse;
using command_option_test::RegistryTest;
using command_option_test::set_options;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// Seven options are registered in order, each on a line of its own, into the empty list that
// RegistryTest provides. Constructing them in SetUp instead of in member initialisers makes
// registration happen after the library's list has been swapped out.
class ParserTest : public RegistryTest {
  protected:
    void SetUp() override {
        RegistryTest::SetUp();
        new (&console_) command_option_t({.short_name = 'c', .name = "console", .description = "Console"}, "p.cpp", 1);
        new (&quiet_) command_option_t({.short_name = 'q', .name = "quiet", .description = "Quiet"}, "p.cpp", 2);
        new (&values_) command_option_t({.short_name = 'v',
                                         .name = "values",
                                         .description = "Values",
                                         .arity = COMMAND_OPTION_ARITY_MANY,
                                         .value_type = COMMAND_OPTION_TYPE_TEXT},
                                        "p.cpp", 3);
        new (&name_) command_option_t({.short_name = 'n',
                                       .name = "name",
                                       .description = "Name",
                                       .arity = COMMAND_OPTION_ARITY_ONE,
                                       .value_type = COMMAND_OPTION_TYPE_TEXT},
                                      "p.cpp", 4);
        new (&long_only_) command_option_t({.name = "long-only",
                                            .description = "Long",
                                            .arity = COMMAND_OPTION_ARITY_ONE,
                                            .value_type = COMMAND_OPTION_TYPE_TEXT},
                                           "p.cpp", 5);
        new (&app_) command_option_t({.name = "-epicapp=",
                                      .prefix_match = true,
                                      .inline_value = true,
                                      .description = "EOS",
                                      .arity = COMMAND_OPTION_ARITY_ONE,
                                      .value_type = COMMAND_OPTION_TYPE_TEXT},
                                     "p.cpp", 6);
        new (&portal_) command_option_t(
            {.name = "-EpicPortal", .prefix_match = true, .inline_value = true, .description = "EOS"}, "p.cpp", 7);
        // The available listing is captured once, for the fatal cases that expect it printed
        // before their message.
        CaptureStdout();
        command_option_print_available();
        listing_ = GetCapturedStdout();
    }
    command_option_t console_, quiet_, values_, name_, long_only_, app_, portal_;
    std::string listing_;
};

// result is the number of arguments parse reports as consumed, and set is the set_options
// rendering expected afterwards.
struct ParseCase {
    const char* name;
    std::vector<const char*> argv;
    bool lenient;
    int32_t result;
    const char* set;
};

TEST_F(ParserTest, ArgumentFormsStoreTheirValues) {
    // The double-dash cases count the "--" itself but nothing after it: {"-c", "--", "-q"} gives 2
    // with only console set. The name=value form is not recognised, so under lenient parsing
    // "--name=x" is skipped and nothing is set.
    const ParseCase kCases[] = {
        {"nothing", {}, false, 0, ""},
        {"long flag", {"--console"}, false, 1, "console"},
        {"short flag", {"-c"}, false, 1, "console"},
        {"packed flags", {"-qc"}, false, 1, "console quiet"},
        {"values up to the next dash", {"--values", "a", "b", "-c"}, false, 4, "console values=[a,b]"},
        {"occurrences accumulate", {"-v", "a", "--values", "b"}, false, 4, "values=[a,b]"},
        {"backslash lets a value begin with a dash", {"-v", "\\-1", "\\\\x"}, false, 3, "values=[-1,\\x]"},
        {"empty argument is a value", {"-v", "", "x"}, false, 3, "values=[,x]"},
        {"one value", {"-n", "x"}, false, 2, "name=[x]"},
        {"prefix value", {"-epicapp=abc"}, false, 1, "-epicapp==[abc]"},
        {"prefix alone stores an empty value", {"-epicapp="}, false, 1, "-epicapp==[]"},
        {"prefix twice keeps both", {"-epicapp=a", "-epicapp=b"}, false, 2, "-epicapp==[a,b]"},
        {"prefix flag ignores the rest", {"-EpicPortalXYZ"}, false, 1, "-EpicPortal"},
        {"prefix is no long name", {"---epicapp=x"}, true, 1, ""},
        {"double dash stops", {"-c", "--", "-q"}, false, 2, "console"},
        {"double dash first", {"--", "-c", "stray"}, false, 1, ""},
        {"lenient skips what does not begin with a dash", {"stray", "-c"}, true, 2, "console"},
        {"lenient skips unknown names", {"--nope", "-z", "-c"}, true, 3, "console"},
        {"lenient skips unknown letters of a pack", {"-zcy"}, true, 1, "console"},
        {"no name=value form", {"--name=x"}, true, 1, ""},
    };
    // Each top-level parse starts by clearing all values, so the cases do not carry state into one
    // another.
    for (const ParseCase& c : kCases) {
        SCOPED_TRACE(c.name);
        CaptureStdout();
        EXPECT_EQ(parse(c.argv, c.lenient), c.result);
        EXPECT_EQ(GetCapturedStdout(), "");  // lenient skips print no listing
        EXPECT_EQ(set_options(), c.set);
    }
}

TEST_F(ParserTest, EveryTopLevelParseStartsFromClearedValues) {
    ASSERT_EQ(parse({"-c", "-v", "a"}, false), 3);
    ASSERT_EQ(parse({"-q"}, false), 1);
    EXPECT_EQ(set_options(), "quiet");
    // Even a negative count with no array still clears the values and consumes nothing.
    EXPECT_EQ(command_option_parse_command_line(-1, nullptr, 0), 0);
    EXPECT_EQ(set_options(), "");
}

struct FatalCase {
    const char* name;
    std::vector<const char*> argv;
    bool lenient;
    // When true, the whole available listing is printed before the error message, as it is for
    // unknown names.
    bool listing;
    const char* message;
};

TEST_F(ParserTest, ErrorsEndTheProcessWithTheirMessage) {
    const FatalCase kCases[] = {
        {"no dash", {"stray"}, false, false, "Command 'stray' doesn't begin with '-', aborted\n"},
        {"lone dash", {"-"}, true, false, "Single '-' is not allowed, aborted\n"},
        {"pack holds an option with values",
         {"-cv"},
         true,
         false,
         "Command 'v/values' cannot be combined with other commands, aborted\n"},
        {"unknown letter in a pack", {"-cz"}, false, false, "No command named 'z' found, aborted\n"},
        {"unknown long name", {"--nope"}, false, true, "No command named 'nope' found, aborted\n"},
        {"unknown short name", {"-z"}, false, true, "No command named 'z' found, aborted\n"},
        {"missing value",
         {"-v", "-c"},
         true,
         false,
         "Command 'v/values' expected argument(s) but no argument was provided, aborted\n"},
        {"missing value at the end",
         {"--long-only"},
         true,
         false,
         "Command '/long-only' expected argument(s) but no argument was provided, aborted\n"},
        {"second value", {"-n", "a", "b"}, true, false, "Multiple arguments given for command 'n/name', aborted\n"},
        {"second occurrence",
         {"-n", "a", "--name", "b"},
         true,
         false,
         "Multiple arguments given for command 'n/name', aborted\n"},
    };
    for (const FatalCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string expected = (c.listing ? listing_ : std::string()) + c.message;
        // Each case runs in a child process that must exit with code 255 and print exactly the
        // expected text.
        EXPECT_FATAL(parse(c.argv, c.lenient), expected.c_str());
    }
}

TEST_F(ParserTest, KeepFirstDropsFurtherValuesOfSingleValueOptions) {
    for (std::vector<const char*> argv : {std::vector<const char*>{"-n", "a", "b"}, {"-n", "a", "-n", "b"}}) {
        command_option_visited_files_t visited;
        // With these arguments, a second value for the one-value option is dropped instead of
        // ending the process, whether it follows directly or comes in another occurrence.
        EXPECT_EQ(command_option_parse(static_cast<int32_t>(argv.size()), argv.data(), 0, &visited, 1, 1),
                  static_cast<int32_t>(argv.size()));
        EXPECT_EQ(set_options(), "name=[a]");
    }
    // Values already there count, also without reset.
    const char* more[] = {"-v", "b"};
    // The earlier name=[a] is still there afterwards, so this call does not clear values before
    // parsing.
    EXPECT_EQ(command_option_parse(2, more, 0, nullptr, 0, 0), 2);
    EXPECT_EQ(set_options(), "values=[b] name=[a]");
}

TEST_F(ParserTest, RequiredOptionsMustBeGivenUnlessTheParseStopsEarly) {
    command_option_t required({.short_name = 'r',
                               .name = "req",
                               .description = "Required",
                               .required = true,
                               .arity = COMMAND_OPTION_ARITY_ONE,
                               .value_type = COMMAND_OPTION_TYPE_TEXT},
                              "p.cpp", 8);
    // Lenient parsing skips unknown names, but it does not excuse a required option that is
    // missing.
    EXPECT_FATAL(parse({"-c"}, true), "Required argument for 'r/req' is missing, aborted\n");
    EXPECT_FATAL(parse({}, true), "Required argument for 'r/req' is missing, aborted\n");
    // A "--" at the start ends the parse before the required check runs, so nothing is fatal and
    // only one argument is consumed.
    EXPECT_EQ(parse({"--", "-r", "x"}, false), 1);
    EXPECT_EQ(parse({"-r", "x"}, false), 2);
    EXPECT_EQ(set_options(), "req=[x]");
}

}  // namespace
