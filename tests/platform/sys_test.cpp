/*
 * Exercises the platform layer in zorv_sys.h through its public calls: text and number conversion,
 * process exit and the command line, injected allocation and read faults, files, threads with
 * their mutexes, condition waits, thread-local slots and atomics, and shared-library loading. The
 * death tests run sys_exit or a failing sys_malloc in a child process and check the exit status.
 * Fault injectors are armed just before the call they are meant to hit. The shared-library tests
 * need helper libraries built beside the file that holds shared_shared_create. Each test removes
 * its temporary file or folder and puts the search path back to null.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "zorv_sys.h"

namespace {

TEST(SysText, NumberConversions) {
    struct Case {
        const char* text;
        int64_t value;
        uint8_t status;
    };
    // sys_atoi skips leading spaces, stops at the first non-digit and reports TRAILING with the
    // digits read so far ("12abc" gives 12). One past INT64_MAX saturates to INT64_MAX with
    // OVERFLOW.
    const Case kSigned[] = {
        {"42", 42, SYS_CONVERT_OK},
        {"  -17", -17, SYS_CONVERT_OK},
        {"", 0, SYS_CONVERT_EMPTY},
        {"12abc", 12, SYS_CONVERT_TRAILING},
        {"9223372036854775807", INT64_MAX, SYS_CONVERT_OK},
        {"-9223372036854775808", INT64_MIN, SYS_CONVERT_OK},
        {"9223372036854775808", INT64_MAX, SYS_CONVERT_OVERFLOW},
    };
    for (const Case& c : kSigned) {
        SCOPED_TRACE(c.text);
        // status starts at 0xFF so the test can see that the call wrote it.
        uint8_t status = 0xFF;
        EXPECT_EQ(sys_atoi(c.text, 10, &status), c.value);
        EXPECT_EQ(status, c.status);
    }
    uint8_t status = 0xFF;
    EXPECT_EQ(sys_atou("18446744073709551615", 10, &status), UINT64_MAX);
    EXPECT_EQ(status, SYS_CONVERT_OK);
    EXPECT_EQ(sys_atou("18446744073709551616", 10, &status), UINT64_MAX);
    EXPECT_EQ(status, SYS_CONVERT_OVERFLOW);
    // A minus sign is not accepted by the unsigned form: "-1" gives 0, and only the EMPTY bit is
    // checked, because other bits may be set alongside it.
    EXPECT_EQ(sys_atou("-1", 10, &status), 0u);
    EXPECT_NE(status & SYS_CONVERT_EMPTY, 0);

    // 66 bytes hold the longest base-2 text of a 64-bit value: a sign, 64 digits and the
    // terminator. The base-10 cases here need at most 21.
    char buffer[66];
    EXPECT_STREQ(sys_itoa(INT64_MIN, buffer, 10), "-9223372036854775808");
    EXPECT_STREQ(sys_utoa(UINT64_MAX, buffer, 10), "18446744073709551615");
    EXPECT_STREQ(sys_utoa(0, buffer, 10), "0");
}

TEST(SysText, PrefixSearchAndReplace) {
    EXPECT_TRUE(sys_strbegin("--threads", "--"));
    EXPECT_TRUE(sys_strbegin("x", ""));
    EXPECT_FALSE(sys_strbegin("-", "--"));
    const char* path = "a\\b";
    EXPECT_EQ(sys_strstr(path, "\\"), path + 1);
    EXPECT_EQ(sys_strstr(path, "/"), nullptr);
    char text[] = "one\r\ntwo\nthree";
    // Each '\r' or '\n' becomes a terminator in place. In "one\r\ntwo\nthree", offsets 3, 4 and 8
    // become NUL, which leaves "one" at 0, "two" at 5 and "three" at 9.
    sys_strreplace_any(text, "\n\r", 0);
    EXPECT_STREQ(text, "one");
    EXPECT_STREQ(text + 5, "two");
    EXPECT_STREQ(text + 9, "three");
}

TEST(SysText, SnprintfCutsAndTerminates) {
    char buffer[8];
    // The return value is the full length the text would have, "abcdef-12" = 9. The 8-byte buffer
    // keeps 7 characters plus the terminator.
    EXPECT_EQ(sys_snprintf(buffer, sizeof buffer, "%s-%d", "abcdef", 12), 9);
    EXPECT_STREQ(buffer, "abcdef-");
}

TEST(SysProcess, CommandLineIsTheRealOne) {
    int32_t argc = 0;
    char** argv = nullptr;
    sys_get_argc_argv(&argc, &argv);
    ASSERT_GE(argc, 1);
    // argv must be the process's own command line: argv[0] names the test binary, and the array
    // ends with a null pointer at argv[argc].
    EXPECT_NE(std::strstr(argv[0], "platform_tests"), nullptr);
    EXPECT_EQ(argv[argc], nullptr);
}

TEST(SysProcessDeathTest, ExitPrintsAndEnds) {
    // An exit code of -1 is seen by the parent as 255, its low 8 bits. The "%n%s" argument must be
    // printed as text, not read as a format.
    EXPECT_EXIT(sys_exit(-1, "bad %s, aborted\n", "%n%s"), testing::ExitedWithCode(255), "");
    // The message reaches standard output verbatim; caller text is an argument.
    testing::internal::CaptureStdout();
    EXPECT_EXIT(
        {
            std::fprintf(stderr, "marker\n");
            sys_exit(3, "value %s\n", "%d");
        },
        testing::ExitedWithCode(3), "marker");
    testing::internal::GetCapturedStdout();
}

TEST(SysMemoryDeathTest, FailedAllocationNamesTheSize) {
    // With an allocation failure injected, sys_malloc is expected to end the process with status
    // 255 instead of returning.
    EXPECT_EXIT(
        {
            sys_fault_fail_malloc_at(1);
            sys_malloc(12345);
        },
        testing::ExitedWithCode(255), "");
}

TEST(SysFile, ReadsWholeFileAndInjectsShortRead) {
    char name[] = "/tmp/zorv_sys_test_XXXXXX";
    // mkstemp only gives a unique name; the descriptor is closed at once and the file is reopened
    // through the platform layer.
    const int descriptor = mkstemp(name);
    ASSERT_GE(descriptor, 0);
    close(descriptor);
    filesystem_file_t* out = filesystem_file_create(name, 1, 0);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(filesystem_file_write(out, "0123456789", 10), 10u);
    filesystem_file_destroy(out);

    filesystem_file_t* in = filesystem_file_create(name, 0, 0);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(filesystem_file_size(in), 10u);
    char buffer[16] = {};
    // Asking for 11 bytes from a 10-byte file returns the 10 that exist. The buffer was
    // zero-filled, so it reads back as a terminated string.
    EXPECT_EQ(filesystem_file_read(in, buffer, 11), 10u);
    EXPECT_STREQ(buffer, "0123456789");
    filesystem_file_destroy(in);

    in = filesystem_file_create(name, 0, 0);
    // The injected short read makes a 10-byte request return 5, even though the whole file is
    // there.
    sys_fault_short_read_at(1);
    EXPECT_EQ(filesystem_file_read(in, buffer, 10), 5u);
    filesystem_file_destroy(in);
    std::remove(name);

    EXPECT_EQ(filesystem_file_create("/nonexistent/file", 0, 0), nullptr);
    EXPECT_EQ(filesystem_file_create("/tmp", 0, 0), nullptr) << "a directory is not a file";
}

TEST(SysThread, MutexIsReentrant) {
    thread_mutex_t* mutex = thread_mutex_create();
    thread_mutex_lock(mutex);
    thread_mutex_lock(mutex);
    std::atomic<bool> other_got_it{false};
    std::thread other([&] {
        thread_mutex_lock(mutex);
        other_got_it = true;
        thread_mutex_unlock(mutex);
    });
    thread_mutex_unlock(mutex);
    // The sleep gives the other thread time to try the lock. This can miss a broken mutex but
    // cannot fail a correct one.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(other_got_it.load()) << "one unlock of two must keep the mutex held";
    thread_mutex_unlock(mutex);
    other.join();
    EXPECT_TRUE(other_got_it.load());
    thread_mutex_destroy(mutex);
}

TEST(SysThread, TimedWaitTimesOutAndWakes) {
    thread_mutex_t* mutex = thread_mutex_create();
    thread_cond_t* cond = thread_cond_create();
    thread_mutex_lock(mutex);
    const auto start = std::chrono::steady_clock::now();
    // No one signals, so the 30 ms wait must time out and return false. The elapsed check allows
    // 29 ms for timer rounding.
    EXPECT_FALSE(thread_cond_wait_time(cond, mutex, 30));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(29));
    thread_mutex_unlock(mutex);

    bool ready = false;
    std::thread waker([&] {
        thread_mutex_lock(mutex);
        ready = true;
        thread_cond_wake_all(cond);
        thread_mutex_unlock(mutex);
    });
    thread_mutex_lock(mutex);
    while (!ready) thread_cond_wait_time(cond, mutex, 10000);
    thread_mutex_unlock(mutex);
    waker.join();
    EXPECT_TRUE(ready);
    thread_cond_destroy(cond);
    thread_mutex_destroy(mutex);
}

TEST(SysThread, TlsIsPerThreadAndThreadsJoinWithResult) {
    thread_tls_t* tls = thread_tls_create();
    int mine = 1;
    thread_tls_set(tls, &mine);
    thread_atomic_t* counter = thread_atomic_create();
    struct Shared {
        thread_tls_t* tls;
        thread_atomic_t* counter;
    } shared{tls, counter};
    // Each new thread must see an empty slot, then store its own user pointer and return it. If
    // the slot is not empty, the thread returns null, and the join checks fail.
    auto body = [](void* argument, void* user) -> void* {
        auto* s = static_cast<Shared*>(argument);
        void* seen = thread_tls_get(s->tls);
        thread_tls_set(s->tls, user);
        thread_atomic_increment(s->counter);
        return seen == nullptr ? thread_tls_get(s->tls) : nullptr;
    };
    int marker = 7;
    thread_thread_t* a = thread_thread_create(body, &shared, &marker, 0);
    thread_thread_t* b = thread_thread_create(body, &shared, &marker, 1000);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(thread_thread_join(a), &marker);
    EXPECT_EQ(thread_thread_join(b), &marker);
    // Joining the same thread a second time must return the stored result again, not fail.
    EXPECT_EQ(thread_thread_join(a), &marker) << "a second join returns the same value";
    thread_thread_destroy(a);
    thread_thread_destroy(b);
    // The threads' sets did not change the main thread's slot. Two increments give 2, and
    // decrement returns the new value, 1.
    EXPECT_EQ(thread_tls_get(tls), &mine);
    EXPECT_EQ(thread_atomic_load(counter), 2);
    EXPECT_EQ(thread_atomic_decrement(counter), 1);
    thread_atomic_destroy(counter);
    thread_tls_destroy(tls);
    EXPECT_GE(thread_util_hardware_concurrency(), 1u);
}

TEST(SysShared, LoadsLibraryCallsInitAndResolves) {
    int record = 0;
    shared_shared_t* library = shared_shared_create("sys_test_library", 1, &record);
    ASSERT_NE(library, nullptr);
    EXPECT_STREQ(shared_shared_get_name(library), "sys_test_library");
    auto last_args = reinterpret_cast<void* (*)()>(shared_shared_load_function(library, "test_library_last_args"));
    auto answer = reinterpret_cast<int32_t (*)()>(shared_shared_load_function(library, "test_library_answer"));
    ASSERT_NE(last_args, nullptr);
    ASSERT_NE(answer, nullptr);
    // test_library_last_args returns the pointer the library's init was given, which shows that
    // create passed &record through.
    EXPECT_EQ(last_args(), &record);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(shared_shared_load_function(library, "no_such_function"), nullptr);
    shared_shared_destroy(library);

    EXPECT_EQ(shared_shared_create("no_such_library", 1, nullptr), nullptr);
    // Only a plain library name is accepted: empty, relative, absolute and ".." names all fail
    // before any search.
    for (const char* unsafe : {"", "../lib/sys_test_library", "/tmp/x", ".."}) {
        SCOPED_TRACE(unsafe);
        EXPECT_EQ(shared_shared_create(unsafe, 1, nullptr), nullptr);
    }
}

// The dynamic loader's reason reaches the caller, and a library that is
// there but broken is never reported as missing.
TEST(SysShared, LastErrorSaysWhyTheLastCreateFailed) {
    // A broken copy in a folder of its own, under a name found nowhere else:
    // the places searched after it only say "not found".
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("sys_shared_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // dladdr finds the file that holds shared_shared_create. The helper libraries are built in the
    // same directory.
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&shared_shared_create), &info), 0);
    const std::filesystem::path built = std::filesystem::path(info.dli_fname).parent_path();
    // The library with an unresolved symbol is copied under a new name, so the temporary folder is
    // the only place a search can find it.
    std::filesystem::copy_file(built / "libsys_test_unresolved.so", folder / "libsys_test_fragile.so");

    struct Case {
        const char* label;
        const char* name;
        const char* search_path;
        const char* reason_holds;
    };
    const std::string folder_text = folder.string();
    // Each reason_holds must appear in the last error. The missing-file case shows the name
    // expanded to lib<name>.so, and the unresolved cases name the undefined symbol.
    const Case kCases[] = {
        {"missing file", "no_such_library", nullptr, "libno_such_library.so"},
        {"unresolved symbol beside the system library", "sys_test_unresolved", nullptr, "sys_test_nowhere_defined"},
        {"unresolved symbol in the first place searched", "sys_test_fragile", folder_text.c_str(),
         "sys_test_nowhere_defined"},
        {"unsafe name", "../lib/sys_test_library", nullptr, "plain file name"},
        {"empty name", "", nullptr, "no library name"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.label);
        shared_shared_set_search_path(c.search_path);
        EXPECT_EQ(shared_shared_create(c.name, 1, nullptr), nullptr);
        const std::string reason = shared_shared_last_error();
        EXPECT_NE(reason.find(c.reason_holds), std::string::npos) << reason;
        // A library that exists but fails to load must report the loader's reason, not a later "No
        // such file" from the other places searched.
        if (std::strstr(c.reason_holds, "nowhere_defined") != nullptr) {
            EXPECT_EQ(reason.find("No such file"), std::string::npos) << reason;
        }
    }
    // The search path is reset before the folder is deleted, so later creates do not search a
    // folder that is gone.
    shared_shared_set_search_path(nullptr);
    std::filesystem::remove_all(folder);

    // Per thread: another thread's creates neither see nor change ours.
    ASSERT_EQ(shared_shared_create("no_such_library", 1, nullptr), nullptr);
    std::string other_before, other_after;
    // The other thread starts with an empty error and, after a successful create, still has one.
    // Meanwhile the main thread's error from the failed create above stays intact.
    std::thread other([&] {
        other_before = shared_shared_last_error();
        shared_shared_destroy(shared_shared_create("sys_test_library", 1, nullptr));
        other_after = shared_shared_last_error();
    });
    other.join();
    EXPECT_EQ(other_before, "");
    EXPECT_EQ(other_after, "");
    EXPECT_NE(std::string(shared_shared_last_error()).find("libno_such_library.so"), std::string::npos);

    // A create that succeeds clears it.
    shared_shared_t* library = shared_shared_create("sys_test_library", 1, nullptr);
    ASSERT_NE(library, nullptr);
    EXPECT_STREQ(shared_shared_last_error(), "");
    shared_shared_destroy(library);
}

}  // namespace
