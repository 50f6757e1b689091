// A record's one-letter name as a text for messages: empty when it has none.
#ifndef CORE_COMMAND_OPTION_INTERNAL_SHORT_NAME_TEXT_H
#define CORE_COMMAND_OPTION_INTERNAL_SHORT_NAME_TEXT_H

#include "core/command_option/command_option.h"

namespace command_option {

struct short_name_text {
    explicit short_name_text(const command_option_record_t* record) : text{record->short_name, '\0'} {}
    explicit short_name_text(char letter) : text{letter, '\0'} {}
    char text[2];
};

}  // namespace command_option

#endif
