/*
 * Wraps a POSIX file descriptor in an opaque handle for opening, sizing, reading, writing and
 * closing files. Reads and writes loop until the whole length is moved or the descriptor reports
 * end of file or an error.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "fault_injection.h"
#include "zorv_sys.h"

struct filesystem_file_t {
    int descriptor;
};

extern "C" bool filesystem_set_current_directory(const char* path) { return ::chdir(path) == 0; }

extern "C" filesystem_file_t* filesystem_file_create(const char* name, uint32_t mode, uint32_t flags) {
    if (name == nullptr || flags != 0) return nullptr;
    // Mode 1 opens for writing, creating or emptying the file, and any other mode opens read-only.
    // Close-on-exec keeps the descriptor out of programs started later.
    const int open_flags = (mode == 1 ? O_WRONLY | O_CREAT | O_TRUNC : O_RDONLY) | O_CLOEXEC;
    const int descriptor = ::open(name, open_flags, 0644);
    if (descriptor < 0) return nullptr;
    struct stat info {};
    // Opening a directory read-only succeeds, so this type check is what refuses a directory.
    if (::fstat(descriptor, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(descriptor);
        return nullptr;
    }
    auto* file = static_cast<filesystem_file_t*>(sys_malloc(sizeof(filesystem_file_t)));
    file->descriptor = descriptor;
    return file;
}

extern "C" uint64_t filesystem_file_size(filesystem_file_t* file) {
    struct stat info {};
    // Zero stands for both an empty file and a failure.
    if (file == nullptr || ::fstat(file->descriptor, &info) != 0 || info.st_size < 0) return 0;
    return static_cast<uint64_t>(info.st_size);
}

extern "C" uint64_t filesystem_file_read(filesystem_file_t* file, void* buffer, uint64_t length) {
    if (file == nullptr) return 0;
    // An injected short read halves the request, so the caller gets fewer bytes than it asked for.
    if (zorv_sys::fault_short_read_now()) length /= 2;
    uint64_t done = 0;
    while (done < length) {
        const ssize_t got = ::read(file->descriptor, static_cast<char*>(buffer) + done, length - done);
        // A call cut short by a signal is retried. Zero (end of file) or any other error stops the
        // loop, and the bytes moved so far are returned.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<uint64_t>(got);
    }
    return done;
}

extern "C" uint64_t filesystem_file_write(filesystem_file_t* file, const void* buffer, uint64_t length) {
    if (file == nullptr) return 0;
    uint64_t done = 0;
    while (done < length) {
        const ssize_t put = ::write(file->descriptor, static_cast<const char*>(buffer) + done, length - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) break;
        done += static_cast<uint64_t>(put);
    }
    return done;
}

extern "C" void filesystem_file_destroy(filesystem_file_t* file) {
    if (file == nullptr) return;
    ::close(file->descriptor);
    sys_free(file);
}
