// Runs a piece of code in a forked child and reports how the child ended
// and everything it printed. Fault-injection sweeps need this rather than a
// death test: whether the N-th allocation ends the process or the operation
// completes is what each run finds out, not something known beforehand.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#define RELIABILITY_TEST_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RELIABILITY_TEST_LSAN 1
#endif
#endif
#ifdef RELIABILITY_TEST_LSAN
#include <sanitizer/lsan_interface.h>
#endif

namespace reliability_test {

struct child_result {
    bool exited = false;  // false: killed by a signal
    int code = -1;        // exit code when exited
    std::string output;   // standard output and standard error, interleaved
};

// Exit code of a child whose body returned normally.
constexpr int kCompleted = 42;

inline child_result run_in_child(const std::function<void()>& body) {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) std::abort();
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) std::abort();
    if (pid == 0) {
        ::close(pipe_ends[0]);
        ::dup2(pipe_ends[1], STDOUT_FILENO);
        ::dup2(pipe_ends[1], STDERR_FILENO);
        ::close(pipe_ends[1]);
#ifdef RELIABILITY_TEST_LSAN
        // A child that ends through sys_exit mid-operation still holds what
        // the interrupted calls allocated; that is the process ending, not
        // a leak. Out-of-bounds accesses are still reported.
        __lsan_disable();
#endif
        body();
        std::fflush(nullptr);
        // Skips exit handlers: the child's copy of the test state (and of
        // the objects the body built) is not the parent's to tear down.
        ::_exit(kCompleted);
    }
    ::close(pipe_ends[1]);
    child_result result;
    char chunk[4096];
    ssize_t got = 0;
    while ((got = ::read(pipe_ends[0], chunk, sizeof chunk)) > 0) result.output.append(chunk, static_cast<size_t>(got));
    ::close(pipe_ends[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.exited = WIFEXITED(status);
    result.code = result.exited ? WEXITSTATUS(status) : -WTERMSIG(status);
    return result;
}

}  // namespace reliability_test
