// Random argument lists and argument-file contents through the command-line
// parser, lenient and strict, top-level and nested.
//
// Input: byte 0 picks the mode (bits below); the rest is split at 0x1e into
// the argument list (arguments separated by zero bytes) and the contents of
// the in-memory files "f0" to "f3", which the arguments may name.
//
// The fatal path of the parser is sys_exit, which must not end the fuzzer:
// this program defines sys_exit itself (its definition takes precedence over
// the system library's export), formats the message and throws back to the
// harness. The file and directory services are defined here too, serving
// the four files from memory, so that no input can reach the real file
// system or change the working directory.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/command_option/command_option.h"
#include "core/command_option/internal/option_values.h"
#include "core/command_option/internal/visited_files.h"

namespace {

enum : uint8_t {
    kLenient = 1 << 0,
    kNestedParse = 1 << 1,  // command_option_parse instead of the top level
    kResetValues = 1 << 2,
    kKeepFirst = 1 << 3,
    kWithContext = 1 << 4,  // a host context with a real option_lock
    kShortRead = 1 << 5,    // f1 reads short
    kHugeFile = 1 << 6,     // f2 reports a size no argument file may have
};

struct fuzz_exit {};

struct memory_file {
    std::string name;
    std::string bytes;
    bool short_read = false;
    bool huge = false;
};
std::vector<memory_file> files;

struct memory_handle {
    const memory_file* file;
    uint64_t position;
};

// Options beyond the core ones, so that one-value and many-value letters and
// packs get exercised too.
command_option_t one_value({.short_name = 'n',
                            .name = "name",
                            .description = "One value",
                            .arity = COMMAND_OPTION_ARITY_ONE,
                            .value_type = COMMAND_OPTION_TYPE_TEXT},
                           COMMAND_OPTION_SITE);
command_option_t many_values({.short_name = 'v',
                              .name = "values",
                              .description = "Values",
                              .arity = COMMAND_OPTION_ARITY_MANY,
                              .value_type = COMMAND_OPTION_TYPE_TEXT},
                             COMMAND_OPTION_SITE);
command_option_t flag({.short_name = 'q', .name = "quiet", .description = "Flag"}, COMMAND_OPTION_SITE);

__attribute__((format(printf, 1, 0))) void format_and_drop(const char* format, va_list arguments) {
    // Formatting runs every argument through the format, which is where a
    // mismatched or dangling argument would show.
    char buffer[512];
    std::vsnprintf(buffer, sizeof buffer, format, arguments);
}

void clear_values() {
    for (command_option_record_t* record = command_option_list; record != nullptr; record = record->next) {
        command_option::values_destroy(record->value);
        record->value = nullptr;
    }
}

}  // namespace

extern "C" {

// option_text keeps heap pointers at 4-byte boundaries inside its lists.
__attribute__((visibility("default"), used)) const char* __lsan_default_options() { return "use_unaligned=1"; }

__attribute__((visibility("default"))) void sys_exit(int32_t, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    format_and_drop(format, arguments);
    va_end(arguments);
    throw fuzz_exit{};
}

__attribute__((visibility("default"))) int32_t sys_printf(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    format_and_drop(format, arguments);
    va_end(arguments);
    return 0;
}

__attribute__((visibility("default"))) bool filesystem_set_current_directory(const char*) { return true; }

__attribute__((visibility("default"))) filesystem_file_t* filesystem_file_create(const char* name, uint32_t mode,
                                                                                 uint32_t flags) {
    if (mode != 0 || flags != 0) return nullptr;
    for (const memory_file& file : files) {
        if (file.name == name) return reinterpret_cast<filesystem_file_t*>(new memory_handle{&file, 0});
    }
    return nullptr;
}

__attribute__((visibility("default"))) uint64_t filesystem_file_size(filesystem_file_t* handle) {
    const memory_file* file = reinterpret_cast<memory_handle*>(handle)->file;
    return file->huge ? uint64_t{1} << 40 : file->bytes.size();
}

__attribute__((visibility("default"))) uint64_t filesystem_file_read(filesystem_file_t* handle, void* buffer,
                                                                     uint64_t length) {
    auto* open = reinterpret_cast<memory_handle*>(handle);
    if (open->file->short_read) length /= 2;
    const uint64_t left = open->file->bytes.size() - open->position;
    const uint64_t count = length < left ? length : left;
    std::memcpy(buffer, open->file->bytes.data() + open->position, count);
    open->position += count;
    return count;
}

__attribute__((visibility("default"))) void filesystem_file_destroy(filesystem_file_t* handle) {
    delete reinterpret_cast<memory_handle*>(handle);
}

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t mode = data[0];
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);

    std::vector<std::string> sections;
    for (size_t start = 0;;) {
        const size_t end = input.find('\x1e', start);
        sections.push_back(input.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    std::vector<std::string> arguments;
    for (size_t start = 0; start <= sections[0].size();) {
        const size_t end = sections[0].find('\0', start);
        arguments.push_back(sections[0].substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    if (sections[0].empty()) argv.clear();

    files.clear();
    for (size_t i = 1; i < sections.size() && i <= 4; ++i) {
        memory_file file;
        file.name = "f" + std::to_string(i - 1);
        file.bytes = sections[i];
        file.short_read = (mode & kShortRead) != 0 && i == 2;
        file.huge = (mode & kHugeFile) != 0 && i == 3;
        files.push_back(file);
    }

    shared_context_t context{};
    if ((mode & kWithContext) != 0) {
        context.option_lock = thread_mutex_create();
        shared_context = &context;
    }
    const uint8_t lenient = (mode & kLenient) != 0 ? 1 : 0;
    const int32_t argc = static_cast<int32_t>(argv.size());
    try {
        int32_t result = 0;
        if ((mode & kNestedParse) != 0) {
            command_option_visited_files_t visited;
            result = command_option_parse(argc, argv.data(), lenient, &visited, (mode & kResetValues) ? 1 : 0,
                                          (mode & kKeepFirst) ? 1 : 0);
        } else {
            result = command_option_parse_command_line(argc, argv.data(), lenient);
        }
        if (result < 0 || result > argc) __builtin_trap();
        command_option_print_set();
    } catch (const fuzz_exit&) {
    }
    clear_values();
    if (shared_context != nullptr) {
        shared_context = nullptr;
        thread_mutex_destroy(context.option_lock);
    }
    return 0;
}

}  // extern "C"
