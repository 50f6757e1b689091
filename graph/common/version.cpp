// The version the library reports. The build passes the project's version so
// that the header's macros and the package can never drift apart unseen.
#include "graph/graph.h"

#if defined(GRAPH_BUILD_VERSION_MAJOR)
static_assert(GRAPH_BUILD_VERSION_MAJOR == GRAPH_VERSION_MAJOR && GRAPH_BUILD_VERSION_MINOR == GRAPH_VERSION_MINOR &&
                  GRAPH_BUILD_VERSION_PATCH == GRAPH_VERSION_PATCH,
              "graph/graph.h's GRAPH_VERSION_* must equal the project version in CMakeLists.txt");
#endif

extern "C" GRAPH_API uint32_t graph_graph_get_version(void) { return GRAPH_VERSION; }
