#include "core/command_option/command_option.h"
#include "plugin/plugin_entry.h"
#include "plugin/startup_hooks.h"
#include "plugin/task_functions.h"

extern "C" void shared_init(shared_init_args_t* args) {
    shared_context = args->context;
    command_option_adopt(args->option_list);
    int32_t argc = 0;
    char** argv = nullptr;
    sys_get_argc_argv(&argc, &argv);
    if (shared_context->parse_command_line != 0) {
        // Entry 0 is the program. A system that reports no command line at
        // all is parsed as one holding only the program: count 0.
        const int32_t count = argc > 0 ? argc - 1 : 0;
        const char* const* arguments = argc > 0 ? argv + 1 : argv;
        command_option_parse_command_line(count, arguments, 1);
    }
    plugin::startup_hooks_run();
}

extern "C" void shared_fini(void) {}

extern "C" void initialize_pointers_task(shared_shared_t* task) {
    plugin::task_function_table_fill(plugin::task_function_table, task);
}
