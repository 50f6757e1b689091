// Runs the worker-pool sample host as a user would: the pool is sized by the
// "threads" option, every worker must be subscribed before the gate opens,
// and the one event the gate's entry sends each worker must come back.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

struct run_result {
    int status = -1;
    std::string out;
    std::string err;
};

run_result run_host(const std::string& arguments) {
    run_result result;
    // Test programs run in parallel and share the temporary folder.
    const std::string err_file = testing::TempDir() + "/worker_host." + std::to_string(getpid()) + ".err";
    std::string command = WORKER_HOST_BINARY;
    command += ' ';
    command += arguments;
    command += " 2>";
    command += err_file;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[4096];
    size_t got = 0;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, got);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream err(err_file);
    result.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
    std::remove(err_file.c_str());
    return result;
}

TEST(WorkerHost, EveryWorkerOfThePoolAnswersTheEventSentFromTheGate) {
    struct Case {
        const char* name;
        const char* arguments;
        const char* out;
    };
    const Case kCases[] = {
        {"three workers", "--threads 3", "3 of 3 workers answered\n"},
        {"short option, one worker", "-t 1", "1 of 1 workers answered\n"},
        {"more workers than processors", "--threads 7", "7 of 7 workers answered\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const run_result run = run_host(c.arguments);
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(run.out, c.out) << run.err;
        EXPECT_EQ(run.err, "");
    }
}

}  // namespace
