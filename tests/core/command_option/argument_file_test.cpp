// Argument files, the working directory and credentials, on the library's
// own registry.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/core/command_option/option_test_support.h"

namespace {

using command_option_test::OptionTest;
using command_option_test::parse;
using command_option_test::values_of;
using Strings = std::vector<std::string>;
using ::testing::HasSubstr;
using ::testing::Not;

// Each test gets a fresh temporary directory for its argument files, and TearDown removes it
// again; the option registry comes from OptionTest.
class ArgumentFileTest : public OptionTest {
  protected:
    void SetUp() override {
        OptionTest::SetUp();
        // mkdtemp rewrites the trailing XXXXXX in place, so the array must be writable, and dir_
        // is read from it only after the call.
        char pattern[] = "/tmp/command_option_test.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        OptionTest::TearDown();
        // The single quotes pass the path to the shell as one word; the characters mkdtemp fills
        // in are letters and digits.
        const std::string remove = "rm -rf '" + dir_ + "'";
        EXPECT_EQ(std::system(remove.c_str()), 0);
    }
    // Writes `contents` to dir/name and returns the full path.
    std::string write(const std::string& name, const std::string& contents) {
        const std::string path = dir_ + "/" + name;
        // The temporary stream is flushed and closed at the end of the statement, so the file is
        // complete before any parse reads it. Binary mode keeps \r and zero bytes exactly as
        // given.
        std::ofstream(path, std::ios::binary) << contents;
        return path;
    }
    // Builds the contents of a line-separated file, one argument per line, each ending in a
    // newline.
    std::string lines(const std::vector<std::string>& arguments) {
        std::string out;
        for (const std::string& a : arguments) out += a + "\n";
        return out;
    }
    // Returns the values stored for the option of that name, in the order they were given.
    Strings option(const char* name) { return values_of(command_option_find(name)); }
    std::string dir_;
};

TEST_F(ArgumentFileTest, LineSeparatedFilesKeepSpacesAndSkipEmptyLines) {
    // The file mixes CRLF and LF endings with empty lines. Only non-empty lines become arguments,
    // spaces and quotes inside a line are kept, and the last line needs no newline.
    const std::string file = write("a.args", "--console\r\n\n\r\n-epicenv=with \"quoted\" space\n-epicapp=x");
    // The expected counts in these tests equal the number of command-line entries passed, not the
    // number of arguments the files add.
    ASSERT_EQ(parse({"-f", file.c_str()}, false), 2);
    EXPECT_TRUE(command_option_find("console").is_set());
    EXPECT_EQ(option("-epicenv="), Strings{"with \"quoted\" space"});
    EXPECT_EQ(option("-epicapp="), Strings{"x"});
}

TEST_F(ArgumentFileTest, TwoFilesBehindOneNameAreReadInOrder) {
    const std::string first = write("first.args", "-epicapp=1");
    const std::string second = write("second.args", "-epicapp=2");
    // Both paths after one --arg-file are stored under it, and the files are read in that order.
    ASSERT_EQ(parse({"--arg-file", first.c_str(), second.c_str(), "-c"}, false), 4);
    EXPECT_EQ(option("arg-file"), (Strings{first, second}));
    EXPECT_EQ(option("-epicapp="), (Strings{"1", "2"}));
}

TEST_F(ArgumentFileTest, NestedFilesAreReadDepthFirstAndEachOnce) {
    const std::string a = dir_ + "/a.args", b = dir_ + "/b.args", c = dir_ + "/c.args";
    // File a names b and itself, and b names a and itself. Each file is read at most once, so the
    // values are a then b and the recursion stops.
    write("a.args", lines({"-epicapp=a", "-f", b, a}));
    write("b.args", lines({"-epicapp=b", "-f", a, b}));
    write("c.args", lines({"-epicapp=c"}));
    ASSERT_EQ(parse({"-f", a.c_str()}, false), 2);
    EXPECT_EQ(option("-epicapp="), (Strings{"a", "b"}));
    // A nested parse walks every file named so far: a's parse reaches c,
    // still pending at the top, before the b that a itself names.
    ASSERT_EQ(parse({"-f", a.c_str(), c.c_str()}, false), 3);
    // Trace: a is read, then the pending c, then the b that a names.
    EXPECT_EQ(option("-epicapp="), (Strings{"a", "c", "b"}));
}

TEST_F(ArgumentFileTest, SpaceSeparatedFilesGroupQuotedText) {
    const std::string spaced = write("with space.args", "-epicenv=inner");
    const std::string self = dir_ + "/space.args";
    write("space.args",
          "-epicapp=\"x  y\"  -epicenv=v\n-epicuserid=u \"-f\" \"" + spaced + "\" --arg-file-space " + self);
    ASSERT_EQ(parse({"--arg-file-space", self.c_str()}, false), 2);
    EXPECT_EQ(option("-epicapp="), Strings{"x  y"});
    // A line break is no separator here: it stays inside its argument.
    EXPECT_EQ(option("-epicenv="), (Strings{"v\n-epicuserid=u", "inner"}));
    // -epicuserid=u was absorbed into the previous value, so this option stays unset.
    EXPECT_FALSE(command_option_find("-epicuserid=").is_set());
    EXPECT_EQ(option("arg-file"), Strings{spaced});
    EXPECT_EQ(option("arg-file-space"), (Strings{self, self}));  // read once all the same
}

TEST_F(ArgumentFileTest, ZeroBytesSeparateArgumentsAndEmptyFilesParseNothing) {
    // The length 22 is given explicitly because the literal holds a zero byte that would otherwise
    // end the string: 10 + 1 + 10 + 1 bytes. The zero byte separates the two arguments.
    const std::string zero = write("zero.args", std::string("-epicapp=a\0-epicenv=b\n", 22));
    const std::string empty = write("empty.args", "");
    const std::string blank = write("blank.args", "\n\r\n");
    // An empty file and a file holding only line breaks add no arguments and raise no error.
    ASSERT_EQ(parse({"-f", zero.c_str(), empty.c_str(), blank.c_str()}, false), 4);
    EXPECT_EQ(option("-epicapp="), Strings{"a"});
    EXPECT_EQ(option("-epicenv="), Strings{"b"});
}

TEST_F(ArgumentFileTest, MissingFiles) {
    // A missing file behind -o is no error, and its name is still stored under optional-arg-file.
    ASSERT_EQ(parse({"-o", (dir_ + "/missing.args").c_str()}, false), 2);
    EXPECT_EQ(option("optional-arg-file"), Strings{dir_ + "/missing.args"});
    const std::string windows_name = dir_ + "\\sub\\missing.args";
    // The expected message shows the backslashes in the file name turned into slashes.
    EXPECT_FATAL(parse({"-f", windows_name.c_str()}, true),
                 ("Cannot open argument file '" + dir_ + "/sub/missing.args', aborted\n").c_str());
    // A directory is not a file.
    EXPECT_FATAL(parse({"--arg-file-space", dir_.c_str()}, true),
                 ("Cannot open argument file '" + dir_ + "', aborted\n").c_str());
}

TEST_F(ArgumentFileTest, FilesThatCannotBeReadInFullCountAsUnopenable) {
    const std::string file = write("short.args", lines({"-epicapp=" + std::string(100, 'x')}));
    // The value 1 makes the next filesystem_file_read return half the bytes; it is reset right
    // after so later reads are whole.
    sys_fault_short_read_at(1);
    // A short read counts as an unopenable file: behind -o the parse goes on and nothing from the
    // file is stored.
    EXPECT_EQ(parse({"-o", file.c_str()}, false), 2);
    sys_fault_short_read_at(0);
    EXPECT_FALSE(command_option_find("-epicapp=").is_set());
    // The same short read behind -f ends the process with the unopenable-file message.
    EXPECT_FATAL(
        {
            sys_fault_short_read_at(1);
            parse({"-f", file.c_str()}, false);
        },
        ("Cannot open argument file '" + file + "', aborted\n").c_str());

    // Larger than an argument file may be: refused before any allocation.
    const std::string huge = dir_ + "/huge.args";
    const int descriptor = ::open(huge.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(descriptor, 0);
    // off_t{3} << 30 is 3221225472 bytes.
    ASSERT_EQ(::ftruncate(descriptor, off_t{3} << 30), 0);  // sparse: no disk used
    ::close(descriptor);
    EXPECT_FATAL(parse({"-f", huge.c_str()}, false), ("Cannot open argument file '" + huge + "', aborted\n").c_str());
    // Behind -o the same oversized file is skipped without ending the process.
    EXPECT_EQ(parse({"-o", huge.c_str()}, false), 2);
}

TEST_F(ArgumentFileTest, OptionalFilesKeepTheFirstSingleValue) {
    const std::string sub = dir_ + "/sub";
    ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
    const std::string file = write("wd.args", lines({"--working-dir", "/nonexistent-elsewhere"}));
    // working-dir takes a single value. A second value from an optional file is dropped and the
    // first is kept, while the same second value from -f is fatal.
    ASSERT_EQ(parse({"--working-dir", sub.c_str(), "-o", file.c_str()}, false), 4);
    EXPECT_EQ(option("working-dir"), Strings{sub});
    EXPECT_FATAL(parse({"--working-dir", sub.c_str(), "-f", file.c_str()}, false),
                 "Multiple arguments given for command '/working-dir', aborted\n");
    EXPECT_FATAL(parse({"--working-dir"}, true),
                 "Command '/working-dir' expected argument(s) but no argument was provided, aborted\n");
}

TEST_F(ArgumentFileTest, WorkingDirectoryResolvesRelativeFileNames) {
    ASSERT_EQ(::mkdir((dir_ + "/conf").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((dir_ + "/conf/conf").c_str(), 0755), 0);
    // more.args is a relative name and is found inside conf, the directory the parse entered.
    write("conf/rel.args", lines({"-epicapp=relative", "-o", "more.args"}));
    write("conf/more.args", lines({"-epicenv=more"}));
    // Relative names resolve from dir_ after this chdir. The test leaves the process in dir_/conf,
    // which is checked below.
    ASSERT_EQ(::chdir(dir_.c_str()), 0);
    // A relative directory is entered once per top-level parse, not again by
    // each nested parse (which would land in conf/conf).
    ASSERT_EQ(parse({"--working-dir", "conf", "-f", "rel.args"}, false), 4);
    EXPECT_EQ(option("-epicapp="), Strings{"relative"});
    EXPECT_EQ(option("-epicenv="), Strings{"more"});
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    char expected[4096];
    // getcwd returns a path without symbolic links, so the expected path is resolved the same way
    // before the comparison.
    ASSERT_NE(::realpath((dir_ + "/conf").c_str(), expected), nullptr);
    EXPECT_STREQ(cwd, expected);
}

TEST_F(ArgumentFileTest, WorkingDirectoryPathsKeepSpacesAndBackslashes) {
    // The directory name holds a space and a backslash. A line-separated file keeps both, and the
    // stored value keeps the backslash as given.
    const std::string file = write("wd.args", "--working-dir\n" + dir_ + "/odd dir\\name\n");
    ASSERT_EQ(::mkdir((dir_ + "/odd dir\\name").c_str(), 0755), 0);
    ASSERT_EQ(parse({"-f", file.c_str()}, false), 2);
    EXPECT_EQ(option("working-dir"), Strings{dir_ + "/odd dir\\name"});
}

TEST_F(ArgumentFileTest, PackOfFileAndOptionalFileLettersCannotCombine) {
    // -fo is a pack of the single letters f and o, and that combination is refused.
    EXPECT_FATAL(parse({"-fo"}, true), "Command 'f/arg-file' cannot be combined with other commands, aborted\n");
}

// Credentials never reach the console: not through the listing, not through
// any message, whatever path the parse takes.
TEST_F(ArgumentFileTest, CredentialsNeverAppearInOutput) {
    // Markers that must never appear in any captured output.
    const std::string kPassword = "Pw-7f3c9e";
    const std::string kLogin = "Lg-51ab0d";
    const std::string password = "-AUTH_PASSWORD=" + kPassword;
    const std::string login = "-AUTH_LOGIN=" + kLogin;
    const std::string space_file = write("secret.args", "-AUTH_PASSWORD=first " + kPassword + " --x");
    const std::string line_file = write("secret.lines", lines({password, login, "-c", "--nope"}));
    const std::string double_dash = "--AUTH_PASSWORD=" + kPassword;
    const std::string escaped = "\\" + password;
    // Each case holds a label for the trace, a command line that ends the process, and text that
    // the message must contain.
    struct Case {
        const char* name;
        std::vector<const char*> argv;
        const char* expect;
    };
    // The expected messages show each secret value replaced by <hidden>, whether it arrives
    // inline, behind two dashes, split off by a space, as the next argument, as a file name or
    // from a file.
    const Case kCases[] = {
        {"listing after secrets", {password.c_str(), login.c_str(), "-c", "--nope"}, "No command named 'nope' found"},
        {"secret behind two dashes", {double_dash.c_str()}, "No command named 'AUTH_PASSWORD=<hidden>' found"},
        {"value split off by a space", {"--arg-file-space", space_file.c_str()}, "Command '<hidden>' doesn't begin"},
        {"value as the next argument", {"-AUTH_LOGIN=", kLogin.c_str()}, "Command '<hidden>' doesn't begin"},
        {"secret as a file name", {"-f", escaped.c_str()}, "Cannot open argument file '-AUTH_PASSWORD=<hidden>'"},
        {"secrets in a file", {"-f", line_file.c_str()}, "No command named 'nope' found"},
        {"missing argument after secrets", {password.c_str(), login.c_str(), "-f"}, "expected argument(s)"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Standard output is routed to standard error because EXPECT_EXIT matches its pattern
        // against standard error; exit code 255 is expected.
        EXPECT_EXIT(
            {
                command_option_test::route_stdout_to_stderr();
                parse(c.argv, false);
            },
            ::testing::ExitedWithCode(255),
            ::testing::AllOf(HasSubstr(c.expect), Not(HasSubstr(kPassword)), Not(HasSubstr(kLogin))));
    }
    ::testing::internal::CaptureStdout();
    // After a successful parse with both secrets set, both listings are captured; the option name
    // may appear in them, but neither value may.
    ASSERT_EQ(parse({password.c_str(), login.c_str()}, false), 2);
    command_option_print_set();
    command_option_print_available();
    const std::string listed = ::testing::internal::GetCapturedStdout();
    EXPECT_THAT(listed, HasSubstr("-AUTH_PASSWORD="));
    EXPECT_THAT(listed, Not(HasSubstr(kPassword)));
    EXPECT_THAT(listed, Not(HasSubstr(kLogin)));
    EXPECT_EQ(option("-AUTH_PASSWORD="), Strings{kPassword});  // still stored for its reader
}

}  // namespace
