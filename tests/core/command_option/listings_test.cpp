/*
 * Checks the two listings: command_option_print_available prints each option's short and long name
 * with its description, and command_option_print_set prints only the names of options that hold a
 * value. Under RegistryTest only the records built in the test are on the list; the second test
 * runs against the full core registry. Output is captured from standard output and compared text
 * for text.
 */
#include <string>

#include "tests/core/command_option/option_test_support.h"

namespace {

using command_option_test::OptionTest;
using command_option_test::RegistryTest;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// The last record registered is printed first. Every long name gets a "--" in front, even one that
// already starts with a dash. Names with no short letter are indented in place of the "-c/"
// column.
TEST_F(RegistryTest, ListingsPrintNamesInListOrderAndNeverValues) {
    command_option_t flag({.short_name = 'c', .name = "console", .description = "Console mode"}, "a.cpp", 1);
    command_option_t plain({.name = "working-dir",
                            .description = "Sets the dir",
                            .arity = COMMAND_OPTION_ARITY_ONE,
                            .value_type = COMMAND_OPTION_TYPE_TEXT},
                           "a.cpp", 2);
    command_option_t secret({.name = "-AUTH_PASSWORD=",
                             .prefix_match = true,
                             .inline_value = true,
                             .description = "EOS",
                             .arity = COMMAND_OPTION_ARITY_ONE,
                             .value_type = COMMAND_OPTION_TYPE_TEXT},
                            "a.cpp", 3);

    CaptureStdout();
    command_option_print_available();
    EXPECT_EQ(GetCapturedStdout(),
              "Available options:\n"
              "     ---AUTH_PASSWORD=               EOS\n"
              "     --working-dir                   Sets the dir\n"
              "  -c/--console                       Console mode\n");

    CaptureStdout();
    command_option_print_set();
    // When nothing is set, only the header line is printed.
    EXPECT_EQ(GetCapturedStdout(), "Set options:\n");

    const char* password[] = {"hunter2"};
    secret.set_cstrings(password, 1);
    flag.set_flag(1);
    CaptureStdout();
    command_option_print_set();
    // The stored value never appears; each set name is padded to a narrower column than in the
    // available listing.
    EXPECT_EQ(GetCapturedStdout(),
              "Set options:\n"
              "     ---AUTH_PASSWORD=     \n"
              "  -c/--console             \n");
}

TEST_F(OptionTest, AvailableListsEveryCoreOptionOnce) {
    CaptureStdout();
    command_option_print_available();
    const std::string out = GetCapturedStdout();
    EXPECT_EQ(out.rfind("Available options:\n", 0), 0u);
    for (const command_option_record_t* r = command_option_list; r != nullptr; r = r->next) {
        // The trailing space keeps a name from matching a longer name that begins with it.
        const std::string name = std::string("--") + r->name + " ";
        const size_t first = out.find(name);
        EXPECT_NE(first, std::string::npos) << r->name;
        // A second match anywhere after the first would mean the option was listed twice.
        EXPECT_EQ(out.find(name, first + 1), std::string::npos) << r->name;
    }
    // Checks one complete line, including the padding of the description column.
    EXPECT_NE(out.find("  -f/--arg-file                      File which contains extra command line arguments\n"),
              std::string::npos);
}

}  // namespace
