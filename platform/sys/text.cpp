/*
 * Provides string tests, in-place character replacement, and conversions between 64-bit integers
 * and text in bases 2 to 36. A base outside that range is treated as 10.
 */
#include <cctype>
#include <cstring>
#include <limits>

#include "zorv_sys.h"

extern "C" bool sys_strbegin(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

extern "C" char* sys_strstr(const char* text, const char* needle) { return const_cast<char*>(std::strstr(text, needle)); }

extern "C" void sys_strreplace_any(char* text, const char* set, char replacement) {
    // Walk to the original end first: a replacement by 0 must not hide the
    // characters behind it from the replacement.
    const size_t length = std::strlen(text);
    for (size_t i = 0; i < length; ++i) {
        if (text[i] != '\0' && std::strchr(set, text[i]) != nullptr) text[i] = replacement;
    }
}

namespace {

// Letters in either case count as digits from 10 up. The value 99 lies above every allowed base,
// so any other character, the terminator included, ends a number.
int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

// Parses the magnitude; returns the status bits and leaves the value clamped
// to `limit` on overflow.
uint8_t parse_magnitude(const char* text, uint32_t base, uint64_t limit, uint64_t* value) {
    uint8_t status = 0;
    uint64_t result = 0;
    const char* p = text;
    bool any = false;
    for (; digit_value(*p) < static_cast<int>(base); ++p) {
        any = true;
        const uint64_t digit = static_cast<uint64_t>(digit_value(*p));
        // The check runs before multiplying, to test whether result*base+digit would pass limit.
        // Once overflow is flagged the value stays at limit, but the remaining digits are still
        // consumed, so trailing text is flagged only at the first non-digit.
        if (result > (limit - digit) / base) {
            status |= SYS_CONVERT_OVERFLOW;
            result = limit;
        } else if (!(status & SYS_CONVERT_OVERFLOW)) {
            result = result * base + digit;
        }
    }
    if (!any) status |= SYS_CONVERT_EMPTY;
    if (*p != '\0') status |= SYS_CONVERT_TRAILING;
    *value = result;
    return status;
}

const char* skip_space(const char* text) {
    while (std::isspace(static_cast<unsigned char>(*text))) ++text;
    return text;
}

}  // namespace

extern "C" int64_t sys_atoi(const char* text, uint32_t base, uint8_t* status) {
    if (base < 2 || base > 36) base = 10;
    const char* p = skip_space(text);
    const bool negative = *p == '-';
    // Space is skipped only before the sign, so "- 5" reports empty and trailing. No 0x prefix is
    // read, so "0x1f" in base 16 stops at the x.
    if (*p == '-' || *p == '+') ++p;
    // A negative magnitude may reach 2^63, one more than the largest positive value, so INT64_MIN
    // parses without overflow.
    const uint64_t limit = negative ? uint64_t{1} << 63 : static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    uint64_t magnitude = 0;
    const uint8_t result_status = parse_magnitude(p, base, limit, &magnitude);
    if (status != nullptr) *status = result_status;
    if (!negative) return static_cast<int64_t>(magnitude);
    // Negating 2^63 as an int64 would overflow, so that one magnitude maps straight to the
    // minimum.
    return magnitude == (uint64_t{1} << 63) ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(magnitude);
}

extern "C" uint64_t sys_atou(const char* text, uint32_t base, uint8_t* status) {
    if (base < 2 || base > 36) base = 10;
    const char* p = skip_space(text);
    // A minus sign is not accepted: "-1" gives 0 with the empty and trailing flags set.
    if (*p == '+') ++p;
    uint64_t value = 0;
    const uint8_t result_status = parse_magnitude(p, base, std::numeric_limits<uint64_t>::max(), &value);
    if (status != nullptr) *status = result_status;
    return value;
}

extern "C" char* sys_utoa(uint64_t value, char* buffer, uint32_t base) {
    if (base < 2 || base > 36) base = 10;
    // Digits come out least significant first. Base 2 can need 64 of them, so the buffer needs 65
    // bytes with the terminator, and one more in sys_itoa for the sign.
    char reversed[65];
    int length = 0;
    do {
        reversed[length++] = "0123456789abcdefghijklmnopqrstuvwxyz"[value % base];
        value /= base;
    } while (value != 0);
    for (int i = 0; i < length; ++i) buffer[i] = reversed[length - 1 - i];
    buffer[length] = '\0';
    return buffer;
}

extern "C" char* sys_itoa(int64_t value, char* buffer, uint32_t base) {
    if (value >= 0) return sys_utoa(static_cast<uint64_t>(value), buffer, base);
    buffer[0] = '-';
    // Unsigned negation gives the magnitude even for INT64_MIN, whose positive value does not fit
    // in int64.
    sys_utoa(0 - static_cast<uint64_t>(value), buffer + 1, base);
    return buffer;
}
