// Cells of the comparison's markdown tables.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace peers {

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A time or size, to three significant digits below 100; "–" when missing.
inline std::string cell(double v, int digits = 3) {
    if (std::isnan(v)) return "–";
    char text[32];
    if (v >= 100) {
        std::snprintf(text, sizeof text, "%.0f", v);
    } else {
        std::snprintf(text, sizeof text, "%.*g", digits, v);
    }
    return text;
}

// peer ÷ ours, as "1.23×".
inline std::string ratio(double peer, double ours) {
    if (std::isnan(peer) || std::isnan(ours) || ours <= 0) return "–";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f×", peer / ours);
    return text;
}

// A target's verdict, with the figures it was judged on.
inline std::string met(bool ok, const std::string& detail) { return (ok ? "met" : "**missed**") + (" " + detail); }

}  // namespace peers
