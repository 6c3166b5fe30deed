/*
 * Gives each driver test a trace file of its own, and polling and wall-clock helpers. SetUp builds
 * the path from process id and test name and puts it in Z4736_TRACE, which must happen before the
 * test opens a slot. TearDown restores the slots before it clears the setting, so the trace is
 * complete, and keeps the file only if the test failed.
 */
#include "driver_fixture.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <unistd.h>

namespace z4736test {

bool waitFor(const std::function<bool()> &pred, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // timeout of 0.
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(200us);
    }
    return true;
}

int64_t wallMicros()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

std::string caseName(const char *sentence)
{
    std::string name;
    // The cast matters: isalnum is undefined for negative char values.
    for (const char *c = sentence; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

void DriverTest::SetUp()
{
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    // Parameterised tests have '/' in their names, which would split the path into directories.
    for (char &c : name)
        if (c == '/')
            c = '_';
    tracePath_ = ::testing::TempDir() + "z4736-" + std::to_string(getpid()) + "-" + name + ".log";
    std::remove(tracePath_.c_str());
    setenv("Z4736_TRACE", tracePath_.c_str(), 1);
}

void DriverTest::TearDown()
{
    restoreAllSlots();
    unsetenv("Z4736_TRACE");
    if (!HasFailure())
        std::remove(tracePath_.c_str());
    else
        std::fprintf(stderr, "trace kept: %s\n", tracePath_.c_str());
}

} // namespace z4736test
