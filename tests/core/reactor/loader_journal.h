/* A journal shared by the loader's test libraries and the test: every call
 * the loader makes into a test library appends one line here, so the test
 * sees the exact order of calls across libraries. */
#ifndef TESTS_CORE_REACTOR_LOADER_JOURNAL_H
#define TESTS_CORE_REACTOR_LOADER_JOURNAL_H

#ifdef __cplusplus
extern "C" {
#endif

#define LOADER_JOURNAL_API __attribute__((visibility("default")))

LOADER_JOURNAL_API __attribute__((format(printf, 1, 2))) void loader_journal_append(const char* format, ...);
/* All lines so far, each ending in '\n'. */
LOADER_JOURNAL_API const char* loader_journal_text(void);
LOADER_JOURNAL_API void loader_journal_clear(void);
/* The creation record the last shared_init of a test library received. */
LOADER_JOURNAL_API void loader_journal_set_creation_record(void* const* record);
LOADER_JOURNAL_API void* loader_journal_creation_word(int index);

#ifdef __cplusplus
}
#endif

#endif
