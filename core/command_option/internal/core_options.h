// The options this module registers itself and acts on.
#ifndef CORE_COMMAND_OPTION_INTERNAL_CORE_OPTIONS_H
#define CORE_COMMAND_OPTION_INTERNAL_CORE_OPTIONS_H

#include "core/command_option/command_option.h"

namespace command_option {

// Each handle is defined and registered in core_options.cpp, in this same order; the flags stay
// unset unless given.
extern command_option_t power_save_dev_option;
extern command_option_t console_option;
extern command_option_t arg_file_option;
extern command_option_t optional_arg_file_option;
extern command_option_t arg_file_space_option;
extern command_option_t working_dir_option;
// The login and password handles hold credentials, which the listings never print as values.
extern command_option_t auth_login_option;
extern command_option_t auth_password_option;
extern command_option_t auth_type_option;
extern command_option_t epicapp_option;
extern command_option_t epicenv_option;
extern command_option_t epicusername_option;
extern command_option_t epicuserid_option;
extern command_option_t epiclocale_option;
extern command_option_t epic_portal_option;
extern command_option_t epicsandboxid_option;

}  // namespace command_option

#endif
