// Runs the worker-pool sample host as a user would: the pool is sized by the
// "threads" option, every worker must be subscribed before the gate opens,
// and the one event the gate's entry sends each worker must come back; lent
// to the plug-in, the pool must search a distance table to the same answer
// as one thread.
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
        {"three workers", "--threads 3",
         "3 of 3 workers answered\ndistance table 900 x 900 on 3 pool workers: same as on one thread\n"},
        {"short option, one worker", "-t 1",
         "1 of 1 workers answered\ndistance table 900 x 900 on 1 pool workers: same as on one thread\n"},
        {"more workers than processors", "--threads 7",
         "7 of 7 workers answered\ndistance table 900 x 900 on 7 pool workers: same as on one thread\n"},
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
