// The argument files one top-level parse has tried to open (normalised
// names), so that every file is read at most once per parse, however the
// files name each other.
#ifndef CORE_COMMAND_OPTION_INTERNAL_VISITED_FILES_H
#define CORE_COMMAND_OPTION_INTERNAL_VISITED_FILES_H

#include "core/command_option/command_option.h"
#include "core/command_option/internal/small_list.h"

struct command_option_visited_files_t {
    command_option::small_list<option_text, 8> names;
    // The "working-dir" value this top-level parse has entered. Nested
    // parses see the same value again; entering a relative directory a
    // second time would land in a different one.
    option_text entered_directory;
    bool entered = false;

    bool contains(const option_text& name) const {
        for (const option_text& visited : names) {
            if (visited.length() == name.length() && visited.equals(name.c_str())) return true;
        }
        return false;
    }
};

#endif
