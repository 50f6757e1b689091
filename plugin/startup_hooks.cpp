/*
 * Keeps start-up hooks in one singly linked list, sorted by falling priority, and calls them in
 * that order.
 */
#include "plugin/startup_hooks.h"

namespace plugin {

startup_hook_t* startup_hooks = nullptr;

void startup_hook_add(startup_hook_t* hook) {
    startup_hook_t** link = &startup_hooks;
    while (*link != nullptr && (*link)->priority > hook->priority) link = &(*link)->next;
    hook->next = *link;
    *link = hook;
}

void startup_hooks_run() {
    for (startup_hook_t* hook = startup_hooks; hook != nullptr; hook = hook->next) hook->function(hook->argument);
}

}  // namespace plugin
