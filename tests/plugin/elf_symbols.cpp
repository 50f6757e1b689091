/*
 * Finds a hidden symbol's runtime address from the loaded library's file on disk. dladdr1 gives
 * the file path and link map. The ELF section headers lead to the static symbol table and its
 * string table. The matching symbol's value plus the map's load base is the result; 0 when lookup
 * fails, the file is too short or nothing matches.
 */
#include "tests/plugin/elf_symbols.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace plugin_test {

uintptr_t hidden_symbol_address(const void* any_address, const char* symbol) {
    Dl_info info{};
    link_map* map = nullptr;
    if (dladdr1(any_address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 || map == nullptr ||
        info.dli_fname == nullptr) {
        return 0;
    }
    std::ifstream file(info.dli_fname, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.size() < sizeof(ElfW(Ehdr))) return 0;
    const auto* header = reinterpret_cast<const ElfW(Ehdr)*>(bytes.data());
    const auto* sections = reinterpret_cast<const ElfW(Shdr)*>(bytes.data() + header->e_shoff);
    for (int i = 0; i < header->e_shnum; ++i) {
        // Only SHT_SYMTAB sections are searched, because hidden symbols have no entry in the
        // dynamic table.
        if (sections[i].sh_type != SHT_SYMTAB) continue;
        const auto* symbols = reinterpret_cast<const ElfW(Sym)*>(bytes.data() + sections[i].sh_offset);
        // A symbol table's sh_link is the index of the section holding its names.
        const char* names = bytes.data() + sections[sections[i].sh_link].sh_offset;
        const size_t count = sections[i].sh_size / sizeof(ElfW(Sym));
        for (size_t s = 0; s < count; ++s) {
            if (std::strcmp(names + symbols[s].st_name, symbol) == 0) {
                // In a shared library, st_value is an offset from the load base, so l_addr is
                // added.
                return static_cast<uintptr_t>(map->l_addr) + symbols[s].st_value;
            }
        }
    }
    return 0;
}

}  // namespace plugin_test
