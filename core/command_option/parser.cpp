// The command-line parser. Accepted forms, with what they store:
//   --name v1 v2      long name; values up to the next argument that begins
//                     with '-' ("\-1" stores "-1")
//   -x v              one-letter name, values as above
//   -cx               pack of one-letter flags (each must take no argument)
//   -epicapp=v        prefix option: the rest of the argument is the value
//   --                ends the parse; returns the index behind it
// Then: required check, "working-dir", argument files (read depth-first,
// each at most once per top-level parse).
#include <cstring>

#include "core/command_option/command_option.h"
#include "core/command_option/internal/argument_file.h"
#include "core/command_option/internal/core_options.h"
#include "core/command_option/internal/option_lock.h"
#include "core/command_option/internal/option_values.h"
#include "core/command_option/internal/secret_text.h"
#include "core/command_option/internal/short_name_text.h"
#include "core/command_option/internal/visited_files.h"

namespace command_option {
namespace {

command_option_record_t* find_prefix(const char* argument) {
    for (command_option_record_t* record = command_option_list; record != nullptr; record = record->next) {
        if (record->prefix_match != 0 && sys_strbegin(argument, record->name)) return record;
    }
    return nullptr;
}

command_option_record_t* find_long(const char* name) {
    for (command_option_record_t* record = command_option_list; record != nullptr; record = record->next) {
        if (record->prefix_match == 0 && std::strcmp(record->name, name) == 0) return record;
    }
    return nullptr;
}

command_option_record_t* find_short(char letter) {
    for (command_option_record_t* record = command_option_list; record != nullptr; record = record->next) {
        if (record->short_name == letter) return record;
    }
    return nullptr;
}

// A flag given: a list the record held is the registry's, so it goes.
void mark_given(command_option_record_t* record) {
    values_destroy(record->value);
    record->value = COMMAND_OPTION_FLAG_GIVEN;
}

command_option_values_t* values_of(command_option_record_t* record) {
    if (!is_list(record->value)) record->value = values_create();
    return record->value;
}

[[noreturn]] void fail_not_dash(const char* argument, bool follows_secret) {
    sys_exit(-1, "Command '%s' doesn't begin with '-', aborted\n", printable_text(argument, follows_secret).c_str());
}

[[noreturn]] void fail_unknown(const char* name, bool follows_secret) {
    sys_exit(-1, "No command named '%s' found, aborted\n", printable_text(name, follows_secret).c_str());
}

// Values behind a name that is not inline: argv[*i + 1 ...] up to the next
// argument that begins with a dash.
void take_following_values(command_option_record_t* record, int32_t argc, const char* const* argv, int32_t* i,
                           bool keep_first) {
    command_option_values_t* values = values_of(record);
    while (*i + 1 < argc && argv[*i + 1][0] != '-') {
        ++*i;
        const char* value = argv[*i];
        if (value[0] == '\\') ++value;
        if (keep_first && record->arity == COMMAND_OPTION_ARITY_ONE && values->count == 1) continue;
        values_append(values, value);
        if (record->arity == COMMAND_OPTION_ARITY_ONE && values->count >= 2) {
            sys_exit(-1, "Multiple arguments given for command '%s/%s', aborted\n", short_name_text(record).text,
                     record->name);
        }
    }
}

void store_values(command_option_record_t* record, const char* remainder, int32_t argc, const char* const* argv,
                  int32_t* i, bool keep_first) {
    if (record->arity == COMMAND_OPTION_ARITY_FLAG) {
        mark_given(record);
        return;
    }
    if (record->inline_value != 0 && remainder != nullptr) {
        values_append(values_of(record), remainder);
        return;
    }
    take_following_values(record, argc, argv, i, keep_first);
    if (values_of(record)->count == 0) {
        sys_exit(-1, "Command '%s/%s' expected argument(s) but no argument was provided, aborted\n",
                 short_name_text(record).text, record->name);
    }
}

void parse_pack(const char* letters, bool lenient) {
    for (const char* letter = letters; *letter != '\0'; ++letter) {
        command_option_record_t* record = find_short(*letter);
        if (record == nullptr) {
            if (lenient) continue;
            sys_exit(-1, "No command named '%s' found, aborted\n", short_name_text(*letter).text);
        }
        if (record->arity != COMMAND_OPTION_ARITY_FLAG) {
            sys_exit(-1, "Command '%s/%s' cannot be combined with other commands, aborted\n",
                     short_name_text(record).text, record->name);
        }
        mark_given(record);
    }
}

void check_required() {
    for (const command_option_record_t* record = command_option_list; record != nullptr; record = record->next) {
        if (record->required != 0 && record->value == nullptr) {
            sys_exit(-1, "Required argument for '%s/%s' is missing, aborted\n", short_name_text(record).text,
                     record->name);
        }
    }
}

// Entered before any argument file opens, so relative file names resolve
// against it; once per value per top-level parse.
void change_working_directory(command_option_visited_files_t* visited) {
    option_lock_guard guard;
    const command_option_values_t* values = list_of(working_dir_option.record);
    if (values == nullptr || values->count == 0) return;
    const option_text& directory = values->items[0];
    if (visited != nullptr && visited->entered && visited->entered_directory.length() == directory.length() &&
        visited->entered_directory.equals(directory.c_str())) {
        return;
    }
    filesystem_set_current_directory(directory.c_str());
    if (visited != nullptr) {
        visited->entered_directory = directory;
        visited->entered = true;
    }
}

enum class file_kind { required, optional, space_separated };

// The k-th argument file by the counts as they stand now: "arg-file" values
// first, then "optional-arg-file", then "arg-file-space". False past the end.
bool pick_file(uint64_t k, option_text* name, file_kind* kind) {
    const struct {
        const command_option_t* option;
        file_kind kind;
    } sources[] = {{&arg_file_option, file_kind::required},
                   {&optional_arg_file_option, file_kind::optional},
                   {&arg_file_space_option, file_kind::space_separated}};
    for (const auto& source : sources) {
        option_lock_guard guard;
        const command_option_values_t* values = list_of(source.option->record);
        const uint32_t count = values != nullptr ? values->count : 0;
        if (k < count) {
            *name = values->items[k];
            *kind = source.kind;
            return true;
        }
        k -= count;
    }
    return false;
}

// An open argument file and its bytes, released however the parse of its
// contents ends.
struct open_argument_file {
    filesystem_file_t* file = nullptr;
    file_bytes contents;
    open_argument_file() = default;
    open_argument_file(const open_argument_file&) = delete;
    open_argument_file& operator=(const open_argument_file&) = delete;
    ~open_argument_file() {
        sys_free(contents.bytes);
        filesystem_file_destroy(file);
    }
};

void parse_file(option_text name, file_kind kind, bool lenient, command_option_visited_files_t* visited) {
    if (sys_strstr(name.c_str(), "\\") != nullptr) sys_strreplace_any(name.data(), "\\", '/');
    if (visited->contains(name)) return;
    visited->names.emplace_back(name);

    open_argument_file opened;
    opened.file = filesystem_file_create(name.c_str(), 0, 0);
    if (opened.file != nullptr) opened.contents = read_whole_file(opened.file);
    if (opened.contents.bytes == nullptr) {
        if (kind == file_kind::optional) return;
        sys_exit(-1, "Cannot open argument file '%s', aborted\n", printable_text(name.c_str(), false).c_str());
    }
    small_list<const char*, 8> arguments;
    split_arguments(opened.contents, kind == file_kind::space_separated ? file_layout::spaces : file_layout::lines,
                    arguments);
    if (arguments.size() != 0) {
        command_option_parse(static_cast<int32_t>(arguments.size()), arguments.data(), lenient ? 1 : 0, visited, 0,
                             kind == file_kind::optional ? 1 : 0);
    }
}

void parse_files(bool lenient, command_option_visited_files_t* visited) {
    // A caller that brings no visited list still gets the read-once rule.
    command_option_visited_files_t own;
    if (visited == nullptr) visited = &own;
    const uint64_t total = uint64_t{command_option_value_count(&arg_file_option)} +
                           command_option_value_count(&optional_arg_file_option) +
                           command_option_value_count(&arg_file_space_option);
    for (uint64_t k = 0; k < total; ++k) {
        option_text name;
        file_kind kind = file_kind::required;
        if (!pick_file(k, &name, &kind)) break;
        parse_file(name, kind, lenient, visited);
    }
}

}  // namespace
}  // namespace command_option

using namespace command_option;

extern "C" int32_t command_option_parse(int32_t argc, const char* const* argv, uint8_t lenient,
                                        command_option_visited_files_t* visited_files, uint8_t reset_values,
                                        uint8_t keep_first) {
    option_lock_guard guard;
    // A negative count (a host that found no command line at all and passed
    // its count less one) is an empty list, not a reason to index argv.
    if (argc < 0) argc = 0;
    if (reset_values != 0) {
        // Lists installed in records are the registry's (see the header);
        // lists callers took or got back from setters are not reachable here.
        for (command_option_record_t* record = command_option_list; record != nullptr; record = record->next) {
            values_destroy(record->value);
            record->value = nullptr;
        }
    }
    bool last_was_secret = false;
    for (int32_t i = 0; i < argc; ++i) {
        const char* argument = argv[i];
        const bool follows_secret = last_was_secret;
        last_was_secret = false;

        command_option_record_t* record = find_prefix(argument);
        const char* remainder = nullptr;
        if (record != nullptr) {
            remainder = argument + std::strlen(record->name);
            last_was_secret = is_secret_option(record);
        } else if (argument[0] != '-') {
            if (lenient != 0) continue;
            fail_not_dash(argument, follows_secret);
        } else if (argument[1] == '-') {
            if (argument[2] == '\0') return i + 1;
            record = find_long(argument + 2);
        } else if (argument[1] == '\0') {
            sys_exit(-1, "Single '-' is not allowed, aborted\n");
        } else if (argument[2] == '\0') {
            record = find_short(argument[1]);
        } else {
            parse_pack(argument + 1, lenient != 0);
            continue;
        }
        if (record == nullptr) {
            if (lenient != 0) continue;
            command_option_print_available();
            fail_unknown(argument + (argument[1] == '-' ? 2 : 1), follows_secret);
        }
        store_values(record, remainder, argc, argv, &i, keep_first != 0);
    }
    check_required();
    change_working_directory(visited_files);
    if (!command_option_is_set(&arg_file_option) && !command_option_is_set(&optional_arg_file_option) &&
        !command_option_is_set(&arg_file_space_option)) {
        return argc;
    }
    parse_files(lenient != 0, visited_files);
    return argc;
}

extern "C" int32_t command_option_parse_command_line(int32_t argc, const char* const* argv, uint8_t lenient) {
    option_lock_guard guard;
    command_option_visited_files_t visited_files;
    return command_option_parse(argc, argv, lenient, &visited_files, 1, 0);
}
