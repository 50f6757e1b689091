/* Builds a test library from the shared template that names loader_missing between loader_beta and
   loader_gamma. */
#define LIBRARY_NAME loader_delta
#define DEPENDENCIES "loader_beta", "loader_missing", "loader_gamma",
#include "loader_library.inc"
