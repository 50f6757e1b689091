// Runs the worker-pool sample host as a user would: the pool is sized by the
// "threads" option, every worker must be subscribed before the gate opens,
// and the one event the gate's entry sends each worker must come back.
#include <string>

#include "tests/examples/host_process.h"

namespace {

host_process::run_result run_host(const std::string& arguments) {
    return host_process::run(WORKER_HOST_BINARY, arguments);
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
        const host_process::run_result run = run_host(c.arguments);
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(run.out, c.out) << run.err;
        EXPECT_EQ(run.err, "");
    }
}

}  // namespace
