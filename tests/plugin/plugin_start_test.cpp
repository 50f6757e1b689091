// Starts the plug-in from a host process of its own, so that the command line
// the plug-in fetches from the system library is the one given here.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct run_result {
    int status;  // exit code, or -1 when the host did not exit normally
    std::string output;
};

run_result run_host(bool parse, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), PLUGIN_START_HOST);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::string parse_variable = std::string("PLUGIN_START_PARSE=") + (parse ? "1" : "0");
    std::vector<char*> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) environment.push_back(*variable);
    environment.push_back(parse_variable.data());
    environment.push_back(nullptr);

    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return {-1, "pipe failed"};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_ends[1]);
    run_result result{-1, {}};
    if (spawned != 0) {
        close(pipe_ends[0]);
        result.output = "spawn failed";
        return result;
    }
    char chunk[4096];
    for (ssize_t got; (got = read(pipe_ends[0], chunk, sizeof chunk)) > 0;) result.output.append(chunk, got);
    close(pipe_ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

bool has_line(const std::string& output, const std::string& line) {
    return ("\n" + output).find("\n" + line + "\n") != std::string::npos;
}

// The host's list after adoption: every core option once (the plug-in's
// copies were merged into the host's records), the host's own option, and at
// the end the one option of the plug-in that the host lacks.
void expect_merged_list(const std::string& output) {
    const size_t start = ("\n" + output).find("\nlist: ");
    ASSERT_NE(start, std::string::npos) << output;
    std::istringstream words(output.substr(start + 6, output.find('\n', start) - start - 6));
    std::vector<std::string> names{std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
    EXPECT_EQ(names.size(), 18u) << output;
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size()) << output;
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.back(), "threads") << output;
    EXPECT_EQ(std::count(names.begin(), names.end(), "host-level"), 1) << output;
}

TEST(PluginStart, CommandLineValuesReachHostAndPluginHandles) {
    struct Case {
        const char* name;
        bool parse;
        std::vector<std::string> arguments;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"lenient parse skips unknown options and stray words",
         true,
         {"--threads", "6", "--no-such-option", "-c", "-z", "stray", "--host-level", "3"},
         {"host threads: set=1 values=6", "host console: set=1", "host host-level: set=1 values=3",
          "plugin threads: set=1 values=6", "plugin console: set=1"}},
        {"short names and packed flags",
         true,
         {"-t", "12", "-cz"},
         {"host threads: set=1 values=12", "host console: set=1", "plugin threads: set=1 values=12"}},
        {"only the program's name: the parse still runs and resets every value",
         true,
         {},
         {"host threads: set=0", "host console: set=0", "host host-level: set=0"}},
        {"parse byte 0 leaves the command line and every value alone",
         false,
         {"--threads", "6", "-c", "--host-level", "3"},
         {"host threads: set=0", "host console: set=0", "host host-level: set=1 values=9", "plugin threads: set=0",
          "plugin console: set=0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const run_result run = run_host(c.parse, c.arguments);
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_TRUE(has_line(run.output, "plugin threads shares the host's record: 1")) << run.output;
        EXPECT_TRUE(has_line(run.output, "plugin console shares the host's record: 1")) << run.output;
        expect_merged_list(run.output);
        // Run with PLUGIN_START_DIR set (scripts/test.sh does, with a plug-in
        // built from a copy of the tree in another folder), the same holds
        // for a plug-in whose registration sites were compiled elsewhere.
        if (const char* directory = std::getenv("PLUGIN_START_DIR")) {
            EXPECT_TRUE(has_line(run.output, std::string("plugin file: ") + directory + "/libgraph.so")) << run.output;
        }
        for (const std::string& line : c.lines) EXPECT_TRUE(has_line(run.output, line)) << line << "\n" << run.output;
    }
}

TEST(PluginStart, LenientModeStillEndsTheProcessOnRealErrors) {
    // A known option without its argument is not something lenient mode forgives.
    const run_result run = run_host(true, {"--host-level"});
    EXPECT_EQ(run.status, 255) << run.output;
    EXPECT_NE(run.output.find("host-level"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("list:"), std::string::npos) << run.output;
}

}  // namespace
