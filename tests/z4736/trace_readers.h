// The tools that read candump logs, run on a trace file: can-utils' log2asc
// and python-can's log reader (Debian's can-utils and python3-can).
#pragma once

#include <string>

namespace z4736test {

struct Output {
    int status = -1; // as from pclose(); -1 when the command could not start
    std::string text;
};

// Runs a shell command; its standard output and error together.
Output runCommand(const std::string &command);

bool onPath(const std::string &tool);

// The system's Python, where Debian's python3-can is.
constexpr const char *kPython = "/usr/bin/python3";
bool havePythonCan();

// Frames each tool reads from path, or -1 when it fails on the file (a line
// it cannot parse); `why` then gets its output.
long long pythonCanCount(const std::string &path, std::string &why);
long long log2ascCount(const std::string &path, std::string &why);

} // namespace z4736test
