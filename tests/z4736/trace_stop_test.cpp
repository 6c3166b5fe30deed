// A process that is stopped (SIGSTOP, as Ctrl+Z, a debugger's breakpoint or
// a paused VM do) and goes on (SIGCONT) loses no trace line: its transmit
// thread has the whole stop's frames to hand on at once, and they wait for
// the trace's writer rather than being dropped. The child is
// z4736_trace_stop_helper at the highest rate the seven slots carry; its
// parent stops it while every message sends. A Restore right after the stop,
// while the module's lines still wait for the writer and another module
// sends on, returns with every line of the module in the file (each of
// these with a candump log and with pcapng); after a long
// stop it returns within the trace's wait all the same, and the module's
// lines follow. So does an exit, with every line written or counted as
// lost. The stop's lines reach the file as fast as the writer writes them
// (it wakes the transmit thread as soon as its ring has room), and changes
// of a module while its lines wait lose none up to the number the header
// gives.
#include "driver_fixture.h"
#include "trace_lines.h"
#include "z4736.h"

#include <gtest/gtest.h>

#include <cerrno>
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
#include <time.h>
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
// The sanitizers' builds format and hand on lines many times slower: the
// catch-up's time is a figure of the release build alone.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
// After a long stop the child times a wait of its own of the same 100 ms
// right after (ref_wait_us), which the machine's load makes late as much:
// a Restore or an exit may take that and this much more, for what it does
// once its deadline has come (the last lines handed on and dropped).
constexpr long long kBeyondReferenceUs = kSanitized ? 60'000 : 20'000;
// Changes of a simulated module while its lines wait that lose none (the
// header's Z4736_TRACE paragraph): the next one loses the oldest.
constexpr int kChangesThatLoseNothing = 31;

// What the child does once it is continued (trace_stop_helper.cpp).
enum class After {
    Wait,         // waits for the lines, then restores every slot
    WaitOnOneCpu, // the same, with every thread on one CPU
    Exit,         // exits once the counts have run out, without waiting for the lines or Restore
    Restore,      // sends on slots 1 and 2 only, and restores slot 1 at once
    RestoreBusy,  // restores slot 1 at once while slots 2 to 7 send on
    ExitAtOnce,   // exits at once, every count having run out during the stop
    Configure,    // sends on slots 1 and 2 only, configures slot 1 `changes` times at once, then waits
};

struct StopCase {
    const char *name;
    std::chrono::milliseconds stop;
    uint32_t count; // each message's, at 2,000 frames/s
    After after;
    int changes = 0;
    // From SIGCONT until the file holds every line of the stop; 0: not timed.
    long long catchUpLimitMs = 0;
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

// Rows timed on the log's stamps, or too long to run twice: the candump
// log alone.
const StopCase kLogCases[] = {
    // The stop's 420,000 lines are 26 of the writer's rings, and the writer
    // shares one CPU with the transmit thread: one that did not wake the
    // transmit thread as soon as its ring has room would leave each ring
    // to the next 10 ms round (257 and 258 ms in all, against 46 and 70).
    {"the stop's lines reach the file as fast as the writer writes them", 6s, 14'000, After::WaitOnOneCpu, 0,
     150},
    // 2.1 million lines wait, 300,000 of them slot 1's, more than the
    // writer writes in 100 ms; the transmit thread has begun to hand them
    // on as the Restore comes.
    {"a restore right after a thirty-second stop returns within the trace's wait and the lines follow", 30s,
     70'000, After::RestoreBusy},
    // The counts run out after 29 s: 2,030,000 lines wait, more than the
    // writer writes in 100 ms.
    {"an exit right after a thirty-second stop returns within the trace's wait with every line counted", 30s,
     58'000, After::ExitAtOnce},
    {"a module changed thirty-one times while its lines wait loses none of them", 3s, 10'000,
     After::Configure, kChangesThatLoseNothing},
    {"the thirty-second change while the lines wait loses the oldest of them", 3s, 10'000, After::Configure,
     kChangesThatLoseNothing + 1},
};

const char *modeArgument(After after)
{
    switch (after) {
    case After::Wait:
        return "wait";
    case After::WaitOnOneCpu:
        return "wait-on-one-cpu";
    case After::Exit:
        return "exit";
    case After::Restore:
        return "restore";
    case After::RestoreBusy:
        return "restore-busy";
    case After::ExitAtOnce:
        return "exit-at-once";
    case After::Configure:
        return "configure";
    }
    return "";
}

int64_t wallMicros()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

// The stamp of the last whole line of the trace, -1 while it has none.
int64_t lastStampIn(int fd)
{
    char buf[512];
    const off_t size = lseek(fd, 0, SEEK_END);
    const off_t from = std::max<off_t>(0, size - static_cast<off_t>(sizeof buf));
    const ssize_t n = pread(fd, buf, static_cast<size_t>(size - from), from);
    if (n <= 0)
        return -1;
    const std::string tail(buf, static_cast<size_t>(n));
    const size_t end = tail.rfind('\n');
    const size_t begin = end == std::string::npos ? end : tail.rfind('(', end);
    if (begin == std::string::npos)
        return -1;
    const std::string stamp = tail.substr(begin + 1, tail.find(')', begin) - begin - 1);
    const size_t dot = stamp.find('.');
    if (dot == std::string::npos)
        return -1;
    return std::atoll(stamp.c_str()) * 1'000'000 + std::atoll(stamp.c_str() + dot + 1);
}

// Milliseconds from now until the trace at path holds a line stamped at
// `sinceUs` or later, so every line before it; -1 after 20 s without.
long long msUntilLineStampedAfter(const std::string &path, int64_t sinceUs)
{
    const auto start = std::chrono::steady_clock::now();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    long long ms = -1;
    while (fd >= 0 && std::chrono::steady_clock::now() - start < 20s) {
        if (lastStampIn(fd) >= sinceUs) {
            ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                       start)
                     .count();
            break;
        }
        std::this_thread::sleep_for(1ms);
    }
    if (fd >= 0)
        ::close(fd);
    return ms;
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
    const std::string changes = std::to_string(c.changes);
    Child child;
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return child;
    const std::string program = Z4736_STOP_HELPER;
    char *argv[] = {const_cast<char *>(program.c_str()), const_cast<char *>(count.c_str()),
                    const_cast<char *>(mode.c_str()), const_cast<char *>(changes.c_str()), nullptr};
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
    const int64_t continuedUs = wallMicros();
    ASSERT_EQ(kill(child.pid, SIGCONT), 0);
    if (c.catchUpLimitMs > 0) {
        const long long catchUpMs = msUntilLineStampedAfter(path, continuedUs);
        std::printf("FIGURE catch_up_ms=%lld\n", catchUpMs);
        EXPECT_GE(catchUpMs, 0) << "the file never reached the moment of SIGCONT";
        if (!kSanitized) {
            EXPECT_LE(catchUpMs, c.catchUpLimitMs)
                << "the stop's lines came slower than the writer writes them";
        }
    }

    EXPECT_TRUE(child.readUntil("lost_errno=")) << child.output;
    ASSERT_EQ(waitpid(child.pid, &status, 0), child.pid);
    ::close(child.out);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << child.output;

    // Slot 1's messages are restored in the middle of their counts.
    const bool restored = c.after == After::Restore || c.after == After::RestoreBusy;
    const bool twoSlots = c.after == After::Restore || c.after == After::Configure;
    const int slots = twoSlots ? 2 : Z4736_SLOTS;
    const int messages = slots * kMessagesPerSlot;
    // Lines lost: the oldest of the changed module's, or, at an exit right
    // after a long stop, what the writer had not written within the wait.
    const bool loses = c.changes > kChangesThatLoseNothing;
    std::map<std::string, long long> v = child.values();
    for (const char *figure : {"restore_us", "exit_us", "ref_wait_us", "lost"})
        if (v.count(figure))
            std::printf("FIGURE %s=%lld\n", figure, v[figure]);
    if (loses) {
        EXPECT_GT(v["lost"], 0);
        EXPECT_EQ(v["lost_errno"], ENOBUFS);
    } else if (c.after != After::ExitAtOnce) {
        EXPECT_EQ(v["lost"], 0) << "errno " << v["lost_errno"];
    }
    EXPECT_EQ(v["written"] + v["lost"], v["sent"]) << "a line neither written nor counted as lost";
    EXPECT_LE(v["exit_us"], kWaitLimitUs) << "the exit waited past the trace's wait";
    if (c.after == After::ExitAtOnce) {
        if (v["lost"] > 0) {
            EXPECT_EQ(v["lost_errno"], ETIMEDOUT);
        }
        EXPECT_LE(v["exit_us"], v["ref_wait_us"] + kBeyondReferenceUs)
            << "the exit waited past the trace's wait (a wait of 100 ms took " << v["ref_wait_us"] << " us)";
    }
    if (restored) {
        EXPECT_GT(v["restored_lines"], 0);
        EXPECT_LE(v["restore_us"], kWaitLimitUs) << "the Restore waited past the trace's wait";
        EXPECT_EQ(v["sent"],
                  v["slot1_written"] + static_cast<long long>(c.count) * (messages - kMessagesPerSlot));
    } else {
        EXPECT_EQ(v["sent"], static_cast<long long>(c.count) * messages);
    }
    // A Restore that returned before its deadline had every line of its
    // module written (in the release build, all of them within a few ms);
    // one that returned on it has the rest follow (as under the sanitizers).
    if (c.after == After::Restore && v["restore_us"] < Z4736_TRACE_WAIT_MS * 1000LL) {
        EXPECT_EQ(v["slot1_written"], v["restored_lines"])
            << "slot 1's lines written after its Restore returned";
    }
    if (c.after == After::RestoreBusy) {
        EXPECT_LE(v["restore_us"], v["ref_wait_us"] + kBeyondReferenceUs)
            << "the Restore waited past the trace's wait (a wait of 100 ms took " << v["ref_wait_us"]
            << " us)";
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
        const bool slot1 = message.first == 1;
        if (loses && slot1)
            continue; // a run of its frames is missing
        // The lines an exit had no time for are the last ones.
        const bool cut = c.after == After::ExitAtOnce && v["lost"] > 0;
        if (restored && slot1) {
            // Up to its Restore, though they may have come after it.
            EXPECT_GE(stamps.back(), v["restore_at_us"] - 1000)
                << "slot 1 id " << std::hex << message.second << " stopped before its Restore";
        } else if (!cut) {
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
INSTANTIATE_TEST_SUITE_P(LogTable, TraceStop,
                         ::testing::Combine(::testing::ValuesIn(kLogCases), ::testing::Values(".log")),
                         rowName);

} // namespace
} // namespace z4736test
