// The two listings of the registry. They print names and descriptions only,
// never values: some options carry credentials.
#include "core/command_option/command_option.h"
#include "core/command_option/internal/option_lock.h"
#include "core/command_option/internal/short_name_text.h"

using namespace command_option;

// Walks the shared list in link order and pads names to 30 columns. Options without a short name
// are indented so their long names line up with the others.
extern "C" void command_option_print_available(void) {
    option_lock_guard guard;
    sys_printf("Available options:\n");
    for (const command_option_record_t* record = command_option_list; record != nullptr; record = record->next) {
        if (record->short_name != 0) {
            sys_printf("  -%s/--%-30s%s\n", short_name_text(record).text, record->name, record->description);
        } else {
            sys_printf("     --%-30s%s\n", record->name, record->description);
        }
    }
}

// Prints only names, so a credential option shows up as given without its value.
extern "C" void command_option_print_set(void) {
    option_lock_guard guard;
    sys_printf("Set options:\n");
    for (const command_option_record_t* record = command_option_list; record != nullptr; record = record->next) {
        // A null value means the option was not given; a flag marker counts as given and is
        // printed.
        if (record->value == nullptr) continue;
        if (record->short_name != 0) {
            sys_printf("  -%s/--%-20s\n", short_name_text(record).text, record->name);
        } else {
            sys_printf("     --%-20s\n", record->name);
        }
    }
}
