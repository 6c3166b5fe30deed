/*
 * Keeps results in memory as prefixed text lines, writes them out in one go, and reads the same
 * text back from a child's file. The prefixes that check(), note() and print() write are the ones
 * merge() looks for, so both sides must change together: a line it doesn't recognise is dropped.
 */
#include "vm_checks.h"

#include <cstdio>
#include <fstream>

namespace vmtest {

bool Checks::check(bool ok, const std::string &what)
{
    ++count_;
    if (!ok)
        ++failures_;
    lines_.push_back((ok ? "CHECK ok     " : "CHECK FAILED ") + what);
    return ok;
}

bool Checks::code(int32_t got, int32_t want, const std::string &what)
{
    if (got == want)
        return check(true, what + " -> " + std::to_string(want));
    return check(false, what + " -> " + std::to_string(got) + ", expected " + std::to_string(want));
}

void Checks::note(const std::string &text) { lines_.push_back("NOTE  " + text); }

void Checks::figure(const std::string &line) { figures_.push_back(line); }

void Checks::print(std::FILE *out) const
{
    std::fprintf(out, "\n"); // the console line may hold the firmware's last words
    for (const std::string &line : lines_)
        std::fprintf(out, "%s\n", line.c_str());
    for (const std::string &line : figures_)
        std::fprintf(out, "%s\n", line.c_str());
    if (failures_ == 0)
        std::fprintf(out, "RESULT: PASS (%d checks)\n", count_);
    else
        std::fprintf(out, "RESULT: FAIL (%d of %d checks failed)\n", failures_, count_);
    std::fflush(out);
}

int Checks::printTo(const std::string &path) const
{
    std::FILE *out = std::fopen(path.c_str(), "w");
    // A file that can't be opened gives the same exit code as failed checks.
    if (out == nullptr)
        return 1;
    print(out);
    std::fclose(out);
    return failures_ == 0 ? 0 : 1;
}

void Checks::merge(const std::string &path, const std::string &what)
{
    std::ifstream in(path);
    std::string line;
    bool ended = false;
    const auto starts = [&line](const std::string &prefix) { return line.rfind(prefix, 0) == 0; };
    while (std::getline(in, line)) {
        // Both CHECK prefixes are 13 characters long, so substr(13) leaves the bare text, which
        // check() counts and prefixes anew.
        if (starts("CHECK ok     "))
            check(true, line.substr(13));
        else if (starts("CHECK FAILED "))
            check(false, line.substr(13));
        else if (starts("NOTE  "))
            note(line.substr(6));
        else if (starts("FIGURE "))
            figure(line);
        else if (starts("RESULT: "))
            ended = true;
    }
    // RESULT: FAIL counts as an end too, its failures having come in as lines; a missing file
    // yields no lines and fails here.
    check(ended, what + ": the process ran to its end");
}

} // namespace vmtest
