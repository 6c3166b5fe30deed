/*
 * Runs outside log readers on a trace through the shell and turns their output into a frame count.
 * Both counts go through runCommand, whose status is 0 only when the command exited with 0; the
 * two checks tell beforehand whether a tool can be run.
 */
#include "trace_readers.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <unistd.h>

namespace z4736test {

Output runCommand(const std::string &command)
{
    Output out;
    std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen((command + " 2>&1").c_str(), "r"), pclose);
    if (!pipe)
        return out;
    char buf[4096];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, pipe.get())) > 0)
        out.text.append(buf, n);
    // release() gives up the pointer first, so that the unique_ptr does not close the stream a
    // second time.
    out.status = pclose(pipe.release());
    return out;
}

bool onPath(const std::string &tool)
{
    const char *path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && access((dir + "/" + tool).c_str(), X_OK) == 0)
            return true;
    return false;
}

bool havePythonCan()
{
    // The import is tried only if the interpreter exists, and its exit status tells whether the
    // module loads.
    return access(kPython, X_OK) == 0 && runCommand(std::string(kPython) + " -c 'import can'").status == 0;
}

long long pythonCanCount(const std::string &path, std::string &why)
{
    const Output out =
        runCommand(std::string(kPython) +
                   " -c 'import can, sys; print(sum(1 for _ in can.LogReader(sys.argv[1])))' '" + path + "'");
    why = out.text;
    return out.status == 0 ? std::atoll(out.text.c_str()) : -1;
}

long long log2ascCount(const std::string &path, std::string &why)
{
    const Output out = runCommand("log2asc -I '" + path + "' slot1 slot2 slot3 slot4 slot5 slot6 slot7");
    why = out.text;
    if (out.status != 0)
        return -1;
    long long frames = 0;
    std::istringstream lines(out.text);
    std::string line;
    // Only lines with " Rx " count as frames, which leaves out the header log2asc prints.
    while (std::getline(lines, line))
        if (line.find(" Rx ") != std::string::npos)
            ++frames;
    return frames;
}

} // namespace z4736test
