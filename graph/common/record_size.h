// Records that open with their size, so that later versions can append
// fields: a caller built against an older header sends a shorter record, one
// built against a newer header a longer one.
#pragma once

#include <cstdint>
#include <cstring>

#include "graph/graph.h"

namespace graph {

// Copies the caller's record of caller->size bytes into `out`, the layout
// this library knows: fields the caller's record does not reach read as
// zero, which every appended field takes to mean "not used". A size below
// the record's first published one is ERROR_ARGUMENT; a record longer than
// this library knows is read only when every byte beyond is zero, since a
// field set there asks for something this library cannot do
// (ERROR_UNSUPPORTED).
template <class Record>
int read_record(const Record* caller, uint32_t first_size, Record& out) {
    uint32_t size;
    std::memcpy(&size, caller, sizeof size);
    if (size < first_size) return GRAPH_GRAPH_ERROR_ARGUMENT;
    std::memset(static_cast<void*>(&out), 0, sizeof out);
    if (size > sizeof(Record)) {
        const auto* tail = reinterpret_cast<const unsigned char*>(caller) + sizeof(Record);
        for (uint32_t i = 0; i < size - sizeof(Record); ++i) {
            if (tail[i] != 0) return GRAPH_GRAPH_ERROR_UNSUPPORTED;
        }
        size = sizeof(Record);
    }
    std::memcpy(static_cast<void*>(&out), caller, size);
    return GRAPH_GRAPH_OK;
}

// Fills the caller's answer record up to the size it gives: the fields this
// library knows, then zeros for any it does not (0 reads as "not filled").
// `full.size` must already hold the caller's size.
template <class Record>
void write_record(Record* caller, const Record& full) {
    const uint32_t size = full.size;
    const uint32_t known = size < sizeof(Record) ? size : static_cast<uint32_t>(sizeof(Record));
    std::memcpy(static_cast<void*>(caller), &full, known);
    if (size > known) std::memset(reinterpret_cast<unsigned char*>(caller) + known, 0, size - known);
}

}  // namespace graph
