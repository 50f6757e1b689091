// The loader of engine libraries: loads a library through the system library,
// wires it to every library already loaded through their
// "initialize_pointers_<name>" exports (both ways), initialises it through
// "zorv_init" and then loads the libraries it depends on, breadth-first.
//
// Libraries may export (all optional, looked up by name):
//   void  initialize_pointers_<name>(shared_shared_t* library_named_name);
//   void  zorv_init(void* state, uint8_t reloaded, const char* const** dependencies);
//   void* zorv_fini(uint8_t reloading);
// zorv_init may set *dependencies to a null-terminated array of library
// names that stays valid while the library is loaded.
//
// The loader takes no lock: its caller serialises every call on one list.
#pragma once

#include <cstdint>

#include "core/reactor/reactor_tables.h"
#include "zorv_sys.h"

namespace reactor {

// Library handles in load order; zero-initialised is empty.
using reactor_library_list = reactor_array<shared_shared_t*>;

using reactor_zorv_init_fn = void (*)(void* state, uint8_t reloaded, const char* const** dependencies);
using reactor_zorv_fini_fn = void* (*)(uint8_t reloading);
using reactor_initialize_pointers_fn = void (*)(shared_shared_t* library);

// Loads `name` and, breadth-first, every library named in the dependency
// lists, each at most once per request; with `reload` not 0 libraries that
// are already loaded are reloaded with their state handed over. Returns 1 when
// all loaded; on the first failure prints "Loading library %s FAILED\n",
// then the system library's reason on a line of its own ("  reason: %s\n",
// from shared_shared_last_error, left out when the system library gives
// none), and returns 0, keeping what was loaded before it.
int32_t reactor_library_load(reactor_library_list* list, const char* name, uint8_t reload);

// Loads or reloads one library. On failure returns false and the list holds
// exactly the libraries it held before, except that a failed reload has
// already unloaded the old instance, whose place is then removed; the
// reason is then shared_shared_last_error() on the calling thread.
bool reactor_library_load_one(reactor_library_list* list, const char* name, uint8_t reload,
                              const char* const** dependencies);

// Calls every library's zorv_fini(0) and unloads it, in load order; the list
// is left empty.
void reactor_library_unload_all(reactor_library_list* list);

// The export `function` of the first loaded library called `library`; null
// when there is no such library or it lacks the export.
void* reactor_library_function(reactor_library_list* list, const char* library, const char* function);
bool reactor_library_is_loaded(reactor_library_list* list, const char* library);
shared_shared_t* reactor_library_handle(reactor_library_list* list, const char* library);

}  // namespace reactor
