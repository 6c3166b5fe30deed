// The tools that read trace files, run on one: for a candump log can-utils'
// log2asc and python-can's log reader (Debian's can-utils and python3-can),
// for pcapng Wireshark's tshark and capinfos (Debian's tshark).
#pragma once

#include <string>
#include <vector>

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

bool haveWiresharkTools();
constexpr const char *kInstallTshark = "tshark or capinfos not found: install the Debian package tshark";

// The fields (tshark's "-e NAME" options) that tshark prints of each frame
// of path, one row a frame; and what it says on standard error, less the
// note it gives root, so that a block it could not read shows.
struct TsharkRead {
    int status = -1; // as from pclose()
    std::string text;
    std::string warnings;
    std::vector<std::vector<std::string>> rows;
};
TsharkRead tsharkFields(const std::string &path, const std::string &fields);

// The frames capinfos counts in path; -1 when it fails on the file.
long long capinfosCount(const std::string &path);

} // namespace z4736test
