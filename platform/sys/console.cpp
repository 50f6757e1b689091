/*
 * Gives the host printing, formatting, exit and command-line services on top of the C library.
 * Output goes to standard output and is flushed at once. The command line is read from
 * /proc/self/cmdline on first use and kept for the rest of the process.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "zorv_sys.h"

// The message goes to standard output, not standard error, and both streams are flushed so nothing
// buffered is lost before the process exits with the code.
extern "C" void sys_exit(int32_t code, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stdout, format, arguments);
    va_end(arguments);
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(code);
}

extern "C" int32_t sys_printf(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int written = std::vfprintf(stdout, format, arguments);
    va_end(arguments);
    std::fflush(stdout);
    return written;
}

extern "C" int32_t sys_vsnprintf(char* buffer, uint64_t size, const char* format, va_list arguments) {
    return std::vsnprintf(buffer, size, format, arguments);
}

extern "C" int32_t sys_snprintf(char* buffer, uint64_t size, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(buffer, size, format, arguments);
    va_end(arguments);
    return length;
}

namespace {

// The entries of vector point into bytes, so bytes must not change once vector is filled; like
// argv, vector ends with a null entry.
struct command_line {
    std::vector<char> bytes;
    std::vector<char*> vector;
};

// /proc/self/cmdline holds the arguments as consecutive zero-terminated
// strings; reading it lets any host work without handing us argc/argv.
command_line* read_command_line() {
    auto* line = new command_line();
    if (FILE* file = std::fopen("/proc/self/cmdline", "rb")) {
        char chunk[4096];
        size_t got = 0;
        while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) line->bytes.insert(line->bytes.end(), chunk, chunk + got);
        std::fclose(file);
    }
    // The terminator is added before any pointer is taken, because a later push_back could move
    // bytes; without it, strlen would run past the last argument.
    if (!line->bytes.empty() && line->bytes.back() != '\0') line->bytes.push_back('\0');
    for (size_t start = 0; start < line->bytes.size();) {
        line->vector.push_back(&line->bytes[start]);
        start += std::strlen(&line->bytes[start]) + 1;
    }
    line->vector.push_back(nullptr);
    return line;
}

}  // namespace

extern "C" void sys_get_argc_argv(int32_t* argc, char*** argv) {
    // Kept for the life of the process: callers hold on to the strings.
    static command_line* const line = read_command_line();
    if (argc != nullptr) *argc = static_cast<int32_t>(line->vector.size() - 1);
    if (argv != nullptr) *argv = line->vector.data();
}
