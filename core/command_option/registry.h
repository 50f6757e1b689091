// Registry internals that tests reach.
#ifndef CORE_COMMAND_OPTION_REGISTRY_H
#define CORE_COMMAND_OPTION_REGISTRY_H

namespace command_option {

// Forgets which handles were bound to a registration site that ran twice.
// Adoption does this once it has rebound them; tests whose handles die
// before any adoption do it themselves.
void release_extra_bindings();

}  // namespace command_option

#endif
