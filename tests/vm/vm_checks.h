// The VM test's record of its checks. Nothing is printed while the bus
// runs (console output under emulation costs tens of milliseconds and
// would distort the timing); everything is printed at the end.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vmtest {

class Checks {
public:
    bool check(bool ok, const std::string &what);
    // Checks a Z4736 result code against the one expected.
    bool code(int32_t got, int32_t want, const std::string &what);
    void note(const std::string &text);
    // A measured figure, printed as it is ("FIGURE ..."), for the reader
    // and for tools that collect the run's figures.
    void figure(const std::string &line);

    int failures() const { return failures_; }
    int count() const { return count_; }
    // Every line, the figures, then "RESULT: PASS" or "RESULT: FAIL", on
    // stdout or into out.
    void print() const { print(stdout); }
    void print(std::FILE *out) const;
    // Takes over the checks, notes and figures that another process's
    // Checks printed into the file at path; a failed check when there is
    // no result in it.
    void merge(const std::string &path, const std::string &what);
    // Prints into the file at path, for merge(); the exit code of a
    // process whose checks these are: 0 when all passed.
    int printTo(const std::string &path) const;

private:
    std::vector<std::string> lines_;
    std::vector<std::string> figures_;
    int failures_ = 0;
    int count_ = 0;
};

} // namespace vmtest
