// The core options, registered by static initialisation in this order (the
// order of the definitions below). Every library that contains this module
// registers them from this same site, which is what lets adoption merge them
// into one shared record per option.
#include "core/command_option/internal/core_options.h"

namespace command_option {
namespace {
constexpr uint32_t kFlag = COMMAND_OPTION_ARITY_FLAG;
constexpr uint32_t kOne = COMMAND_OPTION_ARITY_ONE;
constexpr uint32_t kMany = COMMAND_OPTION_ARITY_MANY;
constexpr uint32_t kNone = COMMAND_OPTION_TYPE_NONE;
constexpr uint32_t kText = COMMAND_OPTION_TYPE_TEXT;
// Options an outside launcher passes as "-name=value" in one argument.
constexpr const char* kLauncherGroup = "EOS";
}  // namespace

command_option_t power_save_dev_option(0, "power-save-dev", 0, 0, "Super-power saving mode", 0, kFlag, kNone,
                                       COMMAND_OPTION_SITE);
command_option_t console_option('c', "console", 0, 0, "Omit loading of libraries unsuited for console mode", 0, kFlag,
                                kNone, COMMAND_OPTION_SITE);
command_option_t arg_file_option('f', "arg-file", 0, 0, "File which contains extra command line arguments", 0, kMany,
                                 kText, COMMAND_OPTION_SITE);
command_option_t optional_arg_file_option('o', "optional-arg-file", 0, 0,
                                          "Optional file which contains extra command line arguments", 0, kMany, kText,
                                          COMMAND_OPTION_SITE);
command_option_t arg_file_space_option(
    0, "arg-file-space", 0, 0,
    "File which contains extra command line arguments(separated by space instead of newline)", 0, kMany, kText,
    COMMAND_OPTION_SITE);
command_option_t working_dir_option(0, "working-dir", 0, 0, "Sets the current working dir", 0, kOne, kText,
                                    COMMAND_OPTION_SITE);
command_option_t auth_login_option(0, "-AUTH_LOGIN=", 1, 1, kLauncherGroup, 0, kOne, kText, COMMAND_OPTION_SITE);
command_option_t auth_password_option(0, "-AUTH_PASSWORD=", 1, 1, kLauncherGroup, 0, kOne, kText, COMMAND_OPTION_SITE);
command_option_t auth_type_option(0, "-AUTH_TYPE=", 1, 1, kLauncherGroup, 0, kOne, kText, COMMAND_OPTION_SITE);
command_option_t epicapp_option(0, "-epicapp=", 1, 1, kLauncherGroup, 0, kOne, kText, COMMAND_OPTION_SITE);
command_option_t epicenv_option(0, "-epicenv=", 1, 1, kLauncherGroup, 0, kOne, kText, COMMAND_OPTION_SITE);
command_option_t epicusername_option(0, "-epicusername=", 1, 1, kLauncherGroup, 0, kOne, kText, COMMAND_OPTION_SITE);
command_option_t epicuserid_option(0, "-epicuserid=", 1, 1, kLauncherGroup, 0, kOne, kText, COMMAND_OPTION_SITE);
command_option_t epiclocale_option(0, "-epiclocale=", 1, 1, kLauncherGroup, 0, kOne, kText, COMMAND_OPTION_SITE);
command_option_t epic_portal_option(0, "-EpicPortal", 1, 1, kLauncherGroup, 0, kFlag, kNone, COMMAND_OPTION_SITE);
command_option_t epicsandboxid_option(0, "-epicsandboxid=", 1, 1, kLauncherGroup, 0, kOne, kText, COMMAND_OPTION_SITE);

}  // namespace command_option
