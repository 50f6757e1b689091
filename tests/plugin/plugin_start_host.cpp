// A host with an option registry of its own. It starts the built plug-in
// through the system library, which calls the plug-in's shared_init with the
// host's context and option list, and then reports what it sees through its
// own handles and through the plug-in's (read via the plug-in's symbol table).
//
// The environment chooses whether the plug-in parses the command line
// (PLUGIN_START_PARSE=1), so that every argument is the test's, and may name
// the folder to load the plug-in from (PLUGIN_START_DIR), so that a plug-in
// built from a copy of the tree elsewhere meets this host. Before it
// starts the plug-in, the host gives its own option the value 9: a parse
// replaces it, no parse leaves it.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/base/shared_context.h"
#include "core/command_option/command_option.h"
#include "core/command_option/internal/core_options.h"
#include "tests/plugin/elf_symbols.h"

namespace {

// An option only the host has.
command_option_t host_level_option({.short_name = 'l',
                                    .name = "host-level",
                                    .description = "Level the host runs at",
                                    .arity = COMMAND_OPTION_ARITY_ONE,
                                    .value_type = COMMAND_OPTION_TYPE_UINT},
                                   COMMAND_OPTION_SITE);

void report(const char* label, const command_option_t& handle) {
    if (handle.record == nullptr) {
        std::printf("%s: no record\n", label);
        return;
    }
    std::printf("%s: set=%d", label, handle.is_set() ? 1 : 0);
    if (handle.is_set() && handle.record->arity != COMMAND_OPTION_ARITY_FLAG) {
        std::printf(" values=");
        for (uint32_t i = 0; i < handle.value_count(); ++i)
            std::printf("%s%s", i ? "," : "", handle.value_at(i).c_str());
    }
    std::printf("\n");
}

// The plug-in's own handle called `symbol`, or an empty one.
command_option_t plugin_handle(shared_shared_t* loaded, const char* symbol) {
    const command_option_t* handle = plugin_test::plugin_option_handle(loaded, symbol);
    return handle == nullptr ? command_option_t{} : *handle;
}

// Kept reachable to the end: the plug-in stays loaded, its adopted records
// point at its own texts, and everything it holds is the host's to the end.
// The handle is volatile: nothing reads this file-local variable after main,
// so clang would otherwise keep the handle in a register only, and the leak
// checker, finding no pointer to it in memory, would report it lost.
shared_context_t context{};
shared_shared_t* volatile plugin = nullptr;

}  // namespace

int main() {
    context.option_lock = thread_mutex_create();
    const char* parse = std::getenv("PLUGIN_START_PARSE");
    context.parse_command_line = parse != nullptr && std::strcmp(parse, "1") == 0 ? 1 : 0;
    shared_context = &context;
    const uint64_t nine = 9;
    command_option_values_destroy(host_level_option.set_uints(&nine, 1));
    shared_init_args_t args{&context, command_option_list};
    if (const char* directory = std::getenv("PLUGIN_START_DIR")) shared_shared_set_search_path(directory);

    plugin = shared_shared_create("graph", 1, &args);
    if (plugin == nullptr) {
        std::printf("cannot load the plug-in\n");
        return 2;
    }

    Dl_info loaded{};
    if (dladdr(shared_shared_load_function(plugin, "shared_init"), &loaded) != 0 && loaded.dli_fname != nullptr) {
        std::printf("plugin file: %s\n", loaded.dli_fname);
    }

    const command_option_t threads = command_option_find("threads");
    report("host threads", threads);
    report("host console", command_option::console_option);
    report("host host-level", host_level_option);

    const command_option_t plugin_threads = plugin_handle(plugin, plugin_test::kPluginThreadsHandle);
    const command_option_t plugin_console = plugin_handle(plugin, plugin_test::kPluginConsoleHandle);
    std::printf("plugin threads shares the host's record: %d\n",
                plugin_threads.record != nullptr && plugin_threads.record == threads.record);
    std::printf("plugin console shares the host's record: %d\n",
                plugin_console.record != nullptr && plugin_console.record == command_option::console_option.record);
    report("plugin threads", plugin_threads);
    report("plugin console", plugin_console);

    std::printf("list:");
    for (const command_option_record_t* record = command_option_list; record != nullptr; record = record->next) {
        std::printf(" %s", record->name);
    }
    std::printf("\n");
    std::fflush(stdout);
    return 0;
}
