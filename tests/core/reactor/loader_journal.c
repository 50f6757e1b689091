/*
 * Keeps one fixed buffer of text lines, each ending in a newline, plus a two-word copy of a
 * creation record. Clearing resets the offset and the text.
 */
#include "loader_journal.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

static char journal[16384];
static size_t used;
static void* creation_words[2];

void loader_journal_append(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int written = vsnprintf(journal + used, sizeof journal - used, format, arguments);
    va_end(arguments);
    /* vsnprintf reports the untruncated length, so a line that does not fit moves used only to the
       byte before the terminator. */
    if (written > 0) used += (size_t)written < sizeof journal - used ? (size_t)written : sizeof journal - used - 1;
    /* The newline is added only while room remains for it and the terminator. */
    if (used + 1 < sizeof journal) journal[used++] = '\n';
    journal[used] = '\0';
}

const char* loader_journal_text(void) { return journal; }

void loader_journal_clear(void) {
    used = 0;
    journal[0] = '\0';
}

void loader_journal_set_creation_record(void* const* record) { memcpy(creation_words, record, sizeof creation_words); }

void* loader_journal_creation_word(int index) { return creation_words[index]; }
