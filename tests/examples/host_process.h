// Runs a sample host as a user would, from a shell command line, and keeps
// its standard output (the results), standard error (its own messages) and
// exit status apart.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace host_process {

struct run_result {
    int status = -1;  // exit code, or -1 when the host did not exit normally
    std::string out;
    std::string err;
};

// `directory`, when given, is where the host runs, so that relative paths in
// the arguments are taken from there.
inline run_result run(const std::string& binary, const std::string& arguments, const std::string& directory = "") {
    run_result result;
    // ctest runs test programs, and the cases of one program, as parallel
    // processes that share the temporary folder: each run gets its own file.
    static int runs = 0;
    const std::string err_file =
        testing::TempDir() + "/host_process." + std::to_string(getpid()) + "." + std::to_string(++runs) + ".err";
    std::string command = binary + " " + arguments + " 2>" + err_file;
    if (!directory.empty()) command = "cd '" + directory + "' && " + command;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[4096];
    size_t got = 0;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, got);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream err(err_file);
    result.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
    std::remove(err_file.c_str());
    return result;
}

}  // namespace host_process
