// Reads the address of a symbol that a loaded shared library keeps hidden:
// its static symbol table (.symtab, kept in unstripped builds) gives the
// offset, the dynamic loader the base. Lets tests observe a library's internal
// state without the library exporting anything for them.
#pragma once

#include <cstdint>

#include "core/command_option/command_option.h"
#include "zorv_sys.h"

namespace plugin_test {

// Address of `symbol` inside the loaded library that contains `any_address`,
// or 0 when the library's file has no such symbol (or no .symtab).
uintptr_t hidden_symbol_address(const void* any_address, const char* symbol);

// The plug-in's own option handles, by their symbols in its image.
constexpr const char* kPluginThreadsHandle = "_ZN7reactor12_GLOBAL__N_114threads_optionE";
constexpr const char* kPluginConsoleHandle = "_ZN14command_option14console_optionE";

// The handle called `symbol` inside the loaded plug-in, or null.
inline command_option_t* plugin_option_handle(shared_shared_t* plugin, const char* symbol) {
    return reinterpret_cast<command_option_t*>(
        hidden_symbol_address(shared_shared_load_function(plugin, "shared_init"), symbol));
}

}  // namespace plugin_test
