#include "core/command_option/internal/secret_text.h"

#include <cstring>

namespace command_option {
namespace {

// The secret options' names without their leading dash, so that the
// markers are also found behind a second dash or any other slip.
constexpr const char* kSecretMarkers[] = {"AUTH_PASSWORD=", "AUTH_LOGIN="};
constexpr const char kHidden[] = "<hidden>";

}  // namespace

bool is_secret_option(const command_option_record_t* record) {
    for (const char* marker : kSecretMarkers) {
        if (record->name[0] == '-' && std::strcmp(record->name + 1, marker) == 0) return true;
    }
    return false;
}

option_text printable_text(const char* text, bool follows_secret) {
    if (follows_secret) return option_text(kHidden);
    const char* cut = nullptr;
    for (const char* marker : kSecretMarkers) {
        const char* found = sys_strstr(text, marker);
        if (found != nullptr && (cut == nullptr || found < cut)) cut = found + std::strlen(marker);
    }
    if (cut == nullptr) return option_text(text);
    option_text shown(text, static_cast<uint32_t>(cut - text));
    const uint32_t kept = shown.length() - 1;
    option_text joined;
    // kept + placeholder, built once.
    char* scratch = static_cast<char*>(sys_malloc(uint64_t{kept} + sizeof kHidden));
    std::memcpy(scratch, shown.c_str(), kept);
    std::memcpy(scratch + kept, kHidden, sizeof kHidden);
    joined.assign(scratch, kept + static_cast<uint32_t>(sizeof kHidden) - 1);
    sys_free(scratch);
    return joined;
}

}  // namespace command_option
