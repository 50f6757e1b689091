// Registry internals that tests reach.
#ifndef CORE_COMMAND_OPTION_INTERNAL_REGISTRY_H
#define CORE_COMMAND_OPTION_INTERNAL_REGISTRY_H

namespace command_option {

// Forgets which handles were bound to a registration site that ran twice.
// Adoption does this once it has rebound them; tests whose handles die
// before any adoption do it themselves.
void release_extra_bindings();

// Unlinks every record this image appended to the shared list during
// adoption, releases it with its value, and forgets it; under option_lock.
// Runs by itself when the image is unloaded. Does nothing, and takes no
// lock, when this image appended nothing (the host's own copy).
void withdraw_brought_records();

// Forgets the appended records without touching them: for tests that free
// an adopted list themselves.
void forget_brought_records();

}  // namespace command_option

#endif
