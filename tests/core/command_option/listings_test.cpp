#include <string>

#include "tests/core/command_option/option_test_support.h"

namespace {

using command_option_test::OptionTest;
using command_option_test::RegistryTest;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

TEST_F(RegistryTest, ListingsPrintNamesInListOrderAndNeverValues) {
    command_option_t flag('c', "console", 0, 0, "Console mode", 0, 0, 0, "a.cpp", 1);
    command_option_t plain(0, "working-dir", 0, 0, "Sets the dir", 0, 1, 2, "a.cpp", 2);
    command_option_t secret(0, "-AUTH_PASSWORD=", 1, 1, "EOS", 0, 1, 2, "a.cpp", 3);

    CaptureStdout();
    command_option_print_available();
    EXPECT_EQ(GetCapturedStdout(),
              "Available options:\n"
              "     ---AUTH_PASSWORD=               EOS\n"
              "     --working-dir                   Sets the dir\n"
              "  -c/--console                       Console mode\n");

    CaptureStdout();
    command_option_print_set();
    EXPECT_EQ(GetCapturedStdout(), "Set options:\n");

    const char* password[] = {"hunter2"};
    secret.set_cstrings(password, 1);
    flag.set_flag(1);
    CaptureStdout();
    command_option_print_set();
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
        const std::string name = std::string("--") + r->name + " ";
        const size_t first = out.find(name);
        EXPECT_NE(first, std::string::npos) << r->name;
        EXPECT_EQ(out.find(name, first + 1), std::string::npos) << r->name;
    }
    EXPECT_NE(out.find("  -f/--arg-file                      File which contains extra command line arguments\n"),
              std::string::npos);
}

}  // namespace
