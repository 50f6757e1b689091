#include "core/command_option/internal/argument_file.h"

#include <cstring>

namespace command_option {

file_bytes read_whole_file(filesystem_file_t* file) {
    const uint64_t size = filesystem_file_size(file);
    if (size > kMaxArgumentFileSize) return {};
    char* bytes = static_cast<char*>(sys_malloc(size + 1));
    std::memset(bytes, 0, size + 1);
    // Asking one byte more than the size tells a file that grew since it was
    // measured from one read in full.
    const uint64_t read = filesystem_file_read(file, bytes, size + 1);
    if (read != size) {
        sys_free(bytes);
        return {};
    }
    bytes[size] = '\0';
    return {bytes, size};
}

void split_arguments(file_bytes& file, file_layout layout, small_list<const char*, 8>& arguments) {
    char* const bytes = file.bytes;
    uint64_t end = file.size;
    if (layout == file_layout::lines) {
        // The replacement stops at a zero byte, so it runs once per
        // zero-separated stretch to reach every line break of the file.
        for (uint64_t at = 0; at < end; at += std::strlen(bytes + at) + 1) {
            sys_strreplace_any(bytes + at, "\n\r", '\0');
        }
    } else {
        bool quoted = false;
        uint64_t kept = 0;
        for (uint64_t at = 0; at < end; ++at) {
            const char byte = bytes[at];
            if (byte == '"') {
                quoted = !quoted;
                continue;
            }
            bytes[kept++] = byte == ' ' && !quoted ? '\0' : byte;
        }
        bytes[kept] = '\0';
        end = kept;
    }
    for (uint64_t at = 0; at < end; ++at) {
        if (bytes[at] != '\0' && (at == 0 || bytes[at - 1] == '\0')) arguments.emplace_back(bytes + at);
    }
}

}  // namespace command_option
