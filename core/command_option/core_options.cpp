// The core options, registered by static initialisation in this order (the
// order of the definitions below). Every library that contains this module
// registers them from this same site, which is what lets adoption merge them
// into one shared record per option.
#include "core/command_option/internal/core_options.h"

namespace command_option {
namespace {
// Short aliases for the arity and value-type constants, so the definitions below fit on one line
// each.
constexpr uint32_t kOne = COMMAND_OPTION_ARITY_ONE;
constexpr uint32_t kMany = COMMAND_OPTION_ARITY_MANY;
constexpr uint32_t kText = COMMAND_OPTION_TYPE_TEXT;
// Options an outside launcher passes as "-name=value" in one argument; the
// listing shows the group's name in place of a description.
constexpr const char* kLauncherGroup = "EOS";

// Builds a launcher option whose value follows the prefix inside the same argument, such as
// "-epicenv=x". It is matched by prefix, takes exactly one text value, and shows the group name in
// the listing.
constexpr command_option_definition launcher_value(const char* prefix) {
    return {.name = prefix,
            .prefix_match = true,
            .inline_value = true,
            .description = kLauncherGroup,
            .arity = kOne,
            .value_type = kText};
}
// Same prefix matching as launcher_value, but it sets no arity or value type, so those fields keep
// their defaults.
constexpr command_option_definition launcher_flag(const char* prefix) {
    return {.name = prefix, .prefix_match = true, .inline_value = true, .description = kLauncherGroup};
}
}  // namespace

// With no arity or value type, this option keeps the defaults, like the launcher flags.
command_option_t power_save_dev_option({.name = "power-save-dev", .description = "Super-power saving mode"},
                                       COMMAND_OPTION_SITE);
command_option_t console_option({.short_name = 'c',
                                 .name = "console",
                                 .description = "Omit loading of libraries unsuited for console mode"},
                                COMMAND_OPTION_SITE);
// Takes several text values; 'f' is its short name.
command_option_t arg_file_option({.short_name = 'f',
                                  .name = "arg-file",
                                  .description = "File which contains extra command line arguments",
                                  .arity = kMany,
                                  .value_type = kText},
                                 COMMAND_OPTION_SITE);
// Built the same way as arg-file, under its own name and short letter 'o'.
command_option_t optional_arg_file_option({.short_name = 'o',
                                           .name = "optional-arg-file",
                                           .description = "Optional file which contains extra command line arguments",
                                           .arity = kMany,
                                           .value_type = kText},
                                          COMMAND_OPTION_SITE);
// Has no short name, so the listing shows it only as "--arg-file-space".
command_option_t arg_file_space_option(
    {.name = "arg-file-space",
     .description = "File which contains extra command line arguments(separated by space instead of newline)",
     .arity = kMany,
     .value_type = kText},
    COMMAND_OPTION_SITE);
// Takes exactly one text value, the directory to enter.
command_option_t working_dir_option(
    {.name = "working-dir", .description = "Sets the current working dir", .arity = kOne, .value_type = kText},
    COMMAND_OPTION_SITE);
// The login and password options carry credentials inside their own argument; secret_text.h treats
// both as secret when printing.
command_option_t auth_login_option(launcher_value("-AUTH_LOGIN="), COMMAND_OPTION_SITE);
command_option_t auth_password_option(launcher_value("-AUTH_PASSWORD="), COMMAND_OPTION_SITE);
command_option_t auth_type_option(launcher_value("-AUTH_TYPE="), COMMAND_OPTION_SITE);
command_option_t epicapp_option(launcher_value("-epicapp="), COMMAND_OPTION_SITE);
command_option_t epicenv_option(launcher_value("-epicenv="), COMMAND_OPTION_SITE);
command_option_t epicusername_option(launcher_value("-epicusername="), COMMAND_OPTION_SITE);
command_option_t epicuserid_option(launcher_value("-epicuserid="), COMMAND_OPTION_SITE);
command_option_t epiclocale_option(launcher_value("-epiclocale="), COMMAND_OPTION_SITE);
// The prefix has no '=', and launcher_flag gives it no value type.
command_option_t epic_portal_option(launcher_flag("-EpicPortal"), COMMAND_OPTION_SITE);
command_option_t epicsandboxid_option(launcher_value("-epicsandboxid="), COMMAND_OPTION_SITE);

}  // namespace command_option
