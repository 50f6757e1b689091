// How the sample host refuses a run: one line on standard error that names
// the program and the reason, and exit status 1, so that a script sees it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace graph_route {

[[noreturn]] inline void fail(const std::string& message) {
    std::fprintf(stderr, "graph_route: %s\n", message.c_str());
    std::exit(1);
}

}  // namespace graph_route
