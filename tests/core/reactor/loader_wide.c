/* An engine library naming more dependencies than a load request keeps on
 * the stack (none of them exists), so the request's list must spill to the
 * heap before the first of them fails. */
#include <stdint.h>
#include <stdio.h>

#define WIDE_COUNT 300

static char names[WIDE_COUNT][32];
static const char* list[WIDE_COUNT + 1];

__attribute__((visibility("default"))) void zorv_init(void* state, uint8_t reloaded, const char* const** cell) {
    (void)state;
    (void)reloaded;
    for (int i = 0; i < WIDE_COUNT; ++i) {
        snprintf(names[i], sizeof names[i], "loader_absent_%03d", i);
        list[i] = names[i];
    }
    list[WIDE_COUNT] = NULL;
    *cell = list;
}
