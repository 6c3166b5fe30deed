/*
 * Runs outside tools on a trace file through the shell and turns their printed output into counts
 * or rows. Every run goes through runCommand, whose status decides whether the text is used as a
 * count. Paths are put in single quotes in the command line, so a path must not hold one itself.
 */
#include "trace_readers.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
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
    // The output is read to its end before this, so the command is not left blocked on a full
    // pipe. release() keeps the deleter from closing the stream a second time.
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
    // The import is tried only when the interpreter is there to run.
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
    // Only lines holding " Rx " are frames; whatever else the tool prints is not counted.
    while (std::getline(lines, line))
        if (line.find(" Rx ") != std::string::npos)
            ++frames;
    return frames;
}

bool haveWiresharkTools() { return onPath("tshark") && onPath("capinfos"); }

TsharkRead tsharkFields(const std::string &path, const std::string &fields)
{
    TsharkRead read;
    const std::string err = path + ".tshark-err";
    // The braces keep the " 2>&1" that runCommand appends outside the inner redirection; without
    // them it would come last and send tshark's errors into the rows instead of the file.
    const Output out =
        runCommand("{ tshark -r '" + path + "' -T fields -E separator=/t " + fields + " 2>'" + err + "'; }");
    read.status = out.status;
    read.text = out.text;
    std::ifstream in(err);
    for (std::string line; std::getline(in, line);)
        if (line.find("Running as user \"root\"") == std::string::npos)
            read.warnings += line + "\n";
    std::remove(err.c_str());
    std::istringstream lines(out.text);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> row;
        size_t at = 0;
        // Empty fields are kept, so a column holds its place: two tabs in a row give an empty
        // string between them, and a line with six tabs gives seven fields.
        for (size_t tab; (tab = line.find('\t', at)) != std::string::npos; at = tab + 1)
            row.push_back(line.substr(at, tab - at));
        row.push_back(line.substr(at));
        read.rows.push_back(row);
    }
    return read;
}

long long capinfosCount(const std::string &path)
{
    const Output out = runCommand("capinfos -M -c '" + path + "'");
    const size_t at = out.text.find("Number of packets:");
    // 18 is the length of the label searched for, and atoll skips the blanks after it.
    return out.status == 0 && at != std::string::npos ? std::atoll(out.text.c_str() + at + 18) : -1;
}

} // namespace z4736test
