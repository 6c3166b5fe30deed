#include "vm_checks.h"

#include <cstdio>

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

void Checks::print() const
{
    std::printf("\n"); // the console line may hold the firmware's last words
    for (const std::string &line : lines_)
        std::printf("%s\n", line.c_str());
    for (const std::string &line : figures_)
        std::printf("%s\n", line.c_str());
    if (failures_ == 0)
        std::printf("RESULT: PASS (%d checks)\n", count_);
    else
        std::printf("RESULT: FAIL (%d of %d checks failed)\n", failures_, count_);
    std::fflush(stdout);
}

} // namespace vmtest
