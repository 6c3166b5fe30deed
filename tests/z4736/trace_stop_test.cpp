// A process that is stopped (SIGSTOP, as Ctrl+Z, a debugger's breakpoint or
// a paused VM do) and goes on (SIGCONT) loses no trace line: its transmit
// thread has the whole stop's frames to hand on at once, and they wait for
// the trace's writer rather than being dropped. The child is
// z4736_trace_stop_helper at the highest rate the seven slots carry; its
// parent stops it while every message sends. A Restore right after the stop,
// while the module's lines still wait for the writer and another module
// sends on, returns with every line of the module in the file. Each case
// is run with a candump log and with pcapng.
#include "driver_fixture.h"
#include "trace_lines.h"
#include "z4736.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#ifndef Z4736_STOP_HELPER
#error "Z4736_STOP_HELPER must name the helper program"
#endif

extern char **environ;

namespace z4736test {
namespace {

using namespace std::chrono_literals;

constexpr int kMessagesPerSlot = 5;
// The wait the header promises, and room on top for a loaded machine's
// scheduling (as trace_targets_test allows).
constexpr long long kWaitLimitUs = (Z4736_TRACE_WAIT_MS + 150) * 1000LL;

// What the child does once it is continued (trace_stop_helper.cpp).
enum class After {
    Wait,    // waits for the lines, then restores every slot
    Exit,    // exits once the counts have run out, without waiting for the lines or Restore
    Restore, // sends on slots 1 and 2 only, and restores slot 1 at once
};

struct StopCase {
    const char *name;
    std::chrono::milliseconds stop;
    uint32_t count; // each message's, at 2,000 frames/s
    After after;
};

const StopCase kCases[] = {
    // 12 s of sending, through the stop and past it: 840,000 lines.
    {"a process stopped for ten seconds at the highest rate loses no line", 10s, 24'000, After::Wait},
    // Every count runs out during the stop, and the program exits right
    // after it: the library's teardown writes the stop's 35,000 lines
    // within the trace's wait.
    {"a program that exits right after a stop writes the stop's lines as it exits", 700ms, 1'000,
     After::Exit},
    // The stop's 60,000 lines are more than three of the writer's rings,
    // and the writer shares one CPU with the transmit thread: slot 1's
    // lines still wait for it as the Restore comes.
    {"a restore right after a stop returns with the module's lines written", 3s, 10'000, After::Restore},
};

const char *modeArgument(After after)
{
    switch (after) {
    case After::Wait:
        return "wait";
    case After::Exit:
        return "exit";
    case After::Restore:
        return "restore";
    }
    return "";
}

struct Child {
    pid_t pid = -1;
    int out = -1;
    std::string output;

    // Reads the child's output until it holds `text` or the child closes it.
    bool readUntil(const std::string &text)
    {
        char buf[1024];
        while (output.find(text) == std::string::npos) {
            pollfd fd{out, POLLIN, 0};
            if (poll(&fd, 1, 120'000) <= 0)
                return false;
            const ssize_t n = ::read(out, buf, sizeof buf);
            if (n <= 0)
                return false;
            output.append(buf, static_cast<size_t>(n));
        }
        return true;
    }

    std::map<std::string, long long> values() const
    {
        std::map<std::string, long long> v;
        size_t at = 0;
        for (size_t end; (end = output.find('\n', at)) != std::string::npos; at = end + 1) {
            const std::string line = output.substr(at, end - at);
            if (const size_t eq = line.find('='); eq != std::string::npos)
                v[line.substr(0, eq)] = std::atoll(line.c_str() + eq + 1);
        }
        return v;
    }
};

Child spawnHelper(const StopCase &c)
{
    const std::string count = std::to_string(c.count);
    const std::string mode = modeArgument(c.after);
    Child child;
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return child;
    const std::string program = Z4736_STOP_HELPER;
    char *argv[] = {const_cast<char *>(program.c_str()), const_cast<char *>(count.c_str()),
                    const_cast<char *>(mode.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    if (posix_spawn(&child.pid, argv[0], &actions, nullptr, argv, environ) != 0)
        child.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    child.out = pipeFds[0];
    return child;
}

class TraceStop : public ::testing::TestWithParam<std::tuple<StopCase, const char *>> {};

TEST_P(TraceStop, LosesNoLine)
{
    const StopCase &c = std::get<0>(GetParam());
    const std::string path =
        ::testing::TempDir() + "z4736-stop-" + std::to_string(getpid()) + std::get<1>(GetParam());
    std::remove(path.c_str());
    setenv("Z4736_TRACE", path.c_str(), 1);
    Child child = spawnHelper(c);
    ASSERT_GT(child.pid, 0);
    ASSERT_TRUE(child.readUntil("sending\n")) << child.output;
    std::this_thread::sleep_for(c.after == After::Exit ? 0ms : 300ms);

    ASSERT_EQ(kill(child.pid, SIGSTOP), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child.pid, &status, WUNTRACED), child.pid);
    ASSERT_TRUE(WIFSTOPPED(status)) << "the child did not stop: " << status;
    std::this_thread::sleep_for(c.stop);
    ASSERT_EQ(kill(child.pid, SIGCONT), 0);

    EXPECT_TRUE(child.readUntil("lost_errno=")) << child.output;
    ASSERT_EQ(waitpid(child.pid, &status, 0), child.pid);
    ::close(child.out);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << child.output;

    // Slot 1's messages are restored in the middle of their counts.
    const int slots = c.after == After::Restore ? 2 : Z4736_SLOTS;
    const int messages = slots * kMessagesPerSlot;
    std::map<std::string, long long> v = child.values();
    EXPECT_EQ(v["lost"], 0) << "errno " << v["lost_errno"];
    EXPECT_EQ(v["written"], v["sent"]);
    EXPECT_LE(v["exit_us"], kWaitLimitUs) << "the exit waited past the trace's wait";
    if (c.after == After::Restore) {
        EXPECT_GT(v["restored_lines"], 0);
        EXPECT_EQ(v["slot1_written"], v["restored_lines"])
            << "slot 1's lines written after its Restore returned";
        EXPECT_LE(v["restore_us"], kWaitLimitUs) << "the Restore waited past the trace's wait";
        EXPECT_EQ(v["sent"], v["restored_lines"] + static_cast<long long>(c.count) * kMessagesPerSlot);
    } else {
        EXPECT_EQ(v["sent"], static_cast<long long>(c.count) * messages);
    }

    // Every frame once, in the order of their stamps, each message's frames
    // one period apart as on the bus (give or take the frames of its slot it
    // waited for), through the stop as before it: none left out, none twice.
    const TraceContents trace = readTrace(path);
    ASSERT_TRUE(trace.ok) << trace.badLine;
    std::map<std::pair<int, uint32_t>, std::vector<int64_t>> frames;
    for (size_t i = 0; i < trace.lines.size(); ++i) {
        const TraceLine &l = trace.lines[i];
        if (i > 0) {
            ASSERT_GE(l.micros, trace.lines[i - 1].micros) << "line " << i + 1 << " out of order";
        }
        frames[{l.slot, l.id}].push_back(l.micros);
    }
    ASSERT_EQ(frames.size(), static_cast<size_t>(messages));
    for (const auto &[message, stamps] : frames) {
        if (c.after != After::Restore || message.first != 1) {
            EXPECT_EQ(stamps.size(), c.count)
                << "slot " << message.first << " id " << std::hex << message.second;
        }
        for (size_t i = 1; i < stamps.size(); ++i)
            ASSERT_NEAR(static_cast<double>(stamps[i] - stamps[i - 1]), 500.0, 250.0)
                << "slot " << message.first << " id " << std::hex << message.second << " frame " << i;
    }
    std::remove(path.c_str());
}

std::string rowName(const ::testing::TestParamInfo<std::tuple<StopCase, const char *>> &row)
{
    return caseName(std::get<0>(row.param).name) + caseName(std::get<1>(row.param));
}

INSTANTIATE_TEST_SUITE_P(Table, TraceStop,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(".log", ".pcapng")),
                         rowName);

} // namespace
} // namespace z4736test
