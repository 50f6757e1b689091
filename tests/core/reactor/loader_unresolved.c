/* An engine library the dynamic loader finds but cannot load: it calls a
 * function that no library defines. */
int loader_nowhere_defined(void);

__attribute__((visibility("default"))) int loader_unresolved_call(void) { return loader_nowhere_defined(); }
