/* Builds a test library from the shared template with an empty dependency list. */
#define LIBRARY_NAME loader_gamma
#define DEPENDENCIES
#include "loader_library.inc"
