// Reads the address of a symbol that a loaded shared library keeps hidden:
// its static symbol table (.symtab, kept in unstripped builds) gives the
// offset, the dynamic loader the base. Lets tests observe a library's internal
// state without the library exporting anything for them.
#pragma once

#include <cstdint>

namespace plugin_test {

// Address of `symbol` inside the loaded library that contains `any_address`,
// or 0 when the library's file has no such symbol (or no .symtab).
uintptr_t hidden_symbol_address(const void* any_address, const char* symbol);

}  // namespace plugin_test
