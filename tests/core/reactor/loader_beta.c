/* Builds a test library from the shared template whose only dependency is loader_gamma. */
#define LIBRARY_NAME loader_beta
#define DEPENDENCIES "loader_gamma",
#include "loader_library.inc"
