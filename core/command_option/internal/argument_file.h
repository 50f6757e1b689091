// Reading one argument file and cutting it into arguments.
#ifndef CORE_COMMAND_OPTION_INTERNAL_ARGUMENT_FILE_H
#define CORE_COMMAND_OPTION_INTERNAL_ARGUMENT_FILE_H

#include <cstdint>

#include "core/command_option/internal/small_list.h"
#include "zorv_sys.h"

namespace command_option {

// Largest file read: its arguments are counted in 32 signed bits and its
// texts measured in 32 bits. A bigger file is reported as one that cannot
// be opened, never read short.
constexpr uint64_t kMaxArgumentFileSize = INT32_MAX - 1;

// The file's bytes and a terminating zero in one sys_malloc buffer.
struct file_bytes {
    char* bytes = nullptr;
    uint64_t size = 0;
};

// Reads the whole open file. Null bytes when the file is larger than
// kMaxArgumentFileSize or cannot be read in full: the caller treats both
// as a file that cannot be opened.
file_bytes read_whole_file(filesystem_file_t* file);

enum class file_layout { lines, spaces };

// Cuts `file` in place and collects its arguments (pointers into the
// buffer):
//   lines:  "a b\r\n\n--x"       -> {"a b", "--x"}
//   spaces: "-f \"my file\"  x"  -> {"-f", "my file", "x"}
// Line breaks stay inside arguments of a space-separated file; empty lines
// and repeated separators yield nothing; a zero byte in the file separates.
void split_arguments(file_bytes& file, file_layout layout, small_list<const char*, 8>& arguments);

}  // namespace command_option

#endif
