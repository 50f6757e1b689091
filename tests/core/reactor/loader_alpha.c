/* Builds a test library from the shared template, naming loader_beta then loader_gamma as
   dependencies. */
#define LIBRARY_NAME loader_alpha
#define DEPENDENCIES "loader_beta", "loader_gamma",
#include "loader_library.inc"
