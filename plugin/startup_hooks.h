// Functions that shared_init runs once the library has joined the host, in
// falling order of priority. Nothing in the library adds one yet; it is the
// place for modules that need the host's options before they start.
#pragma once

#include <cstdint>

namespace plugin {

struct startup_hook_t {
    void (*function)(void* argument);
    void* argument;
    int32_t priority;
    startup_hook_t* next;
};

// Head of the list, highest priority first; empty at load.
extern startup_hook_t* startup_hooks;

// Links `hook` (owned by the caller, alive until shared_init has run) before
// every hook of lower or equal priority, so equal priorities run newest first.
void startup_hook_add(startup_hook_t* hook);
// Calls every hook in list order.
void startup_hooks_run();

}  // namespace plugin
