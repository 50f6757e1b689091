// The one growth rule of every table in the library and the engine core:
// four times as large, 8 from empty, or exactly what is needed when that is
// more, never beyond the 32-bit counts the tables keep.
#pragma once

#include <cstdint>

namespace base {

// The capacity that holds `needed` entries after `capacity`. Worked out in
// 64 bits so that four times a large capacity cannot wrap; clamped to
// UINT32_MAX. A `needed` beyond UINT32_MAX cannot be met: callers check it
// first and end the process with their own message, since wrapping a count
// would overwrite live entries.
constexpr uint32_t grown_capacity(uint32_t capacity, uint64_t needed) {
    uint64_t next = capacity == 0 ? 8 : uint64_t{capacity} * 4;
    if (next < needed) next = needed;
    return next > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(next);
}

static_assert(grown_capacity(0, 1) == 8 && grown_capacity(8, 9) == 32 && grown_capacity(8, 100) == 100 &&
                  grown_capacity(0x40000000u, 0x40000001u) == UINT32_MAX,
              "the growth rule: x4, 8 from empty, the need when larger, clamped to 32 bits");

}  // namespace base
