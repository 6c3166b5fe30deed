// Calls that race with the library's teardown as the process exits
// (exit_race_helper): no crash, no hang, every call turned away with
// Z4736_E_SHUTDOWN once teardown has begun, and a trace of whole lines. Under
// ThreadSanitizer (run-sanitized.sh) a data race ends the helper with a
// report, which fails the case.
#include "trace_lines.h"
#include "trace_readers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#ifndef Z4736_EXIT_RACE_HELPER
#error "Z4736_EXIT_RACE_HELPER must name the helper program"
#endif

namespace z4736test {
namespace {

// As many runs as showed the fault in 29 of 30 before the gate; main
// returns after 0 to 29 ms, so teardown meets the calls in every phase.
constexpr int kRuns = 30;

TEST(ExitRace, CallsDuringTeardownAreTurnedAwayAndNothingRaces)
{
    const std::string trace = ::testing::TempDir() + "z4736-exit-race-" + std::to_string(getpid()) + ".log";
    for (int run = 0; run < kRuns; ++run) {
        std::remove(trace.c_str());
        setenv("Z4736_TRACE", trace.c_str(), 1);
        // timeout(1): a hang fails the run instead of holding up ctest.
        const Output out = runCommand("timeout 20 " Z4736_EXIT_RACE_HELPER " " + std::to_string(run));
        unsetenv("Z4736_TRACE");
        ASSERT_TRUE(WIFEXITED(out.status) && WEXITSTATUS(out.status) == 0)
            << "run " << run << ": status " << out.status << "\n"
            << out.text;
        EXPECT_NE(out.text.find("shutdown_seen=2 wrong_codes=0"), std::string::npos) << "run " << run << ":\n"
                                                                                     << out.text;
        const TraceContents t = readTrace(trace);
        EXPECT_TRUE(t.ok) << "run " << run << ": a broken line: " << t.badLine;
        std::ifstream in(trace, std::ios::binary | std::ios::ate);
        if (in && in.tellg() > 0) {
            in.seekg(-1, std::ios::end);
            EXPECT_EQ(in.get(), '\n') << "run " << run << ": the trace ends inside a line";
        }
    }
    std::remove(trace.c_str());
}

} // namespace
} // namespace z4736test
