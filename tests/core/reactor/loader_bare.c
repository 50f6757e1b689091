/* An engine library that takes part in none of the loader's exchanges. */
__attribute__((visibility("default"))) int loader_bare_answer(void) { return 42; }
