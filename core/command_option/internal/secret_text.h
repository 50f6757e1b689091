// Keeping credentials out of console output. "-AUTH_PASSWORD=" and
// "-AUTH_LOGIN=" carry secrets in the same argument; a message that would
// echo caller text holding one prints a placeholder for the secret instead.
#ifndef CORE_COMMAND_OPTION_INTERNAL_SECRET_TEXT_H
#define CORE_COMMAND_OPTION_INTERNAL_SECRET_TEXT_H

#include "core/command_option/command_option.h"

namespace command_option {

bool is_secret_option(const command_option_record_t* record);

// The text a message may show for caller text `text`:
//   "--AUTH_PASSWORD=hunter2"   -> "--AUTH_PASSWORD=<hidden>"
//   "x-AUTH_LOGIN=me"           -> "x-AUTH_LOGIN=<hidden>"
//   anything, follows_secret    -> "<hidden>"   (the argument right behind a
//                                   secret option: a value split off by a
//                                   space, or written as a separate argument)
//   "--verbose"                 -> "--verbose"
option_text printable_text(const char* text, bool follows_secret);

}  // namespace command_option

#endif
