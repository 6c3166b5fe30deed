// A process that is stopped (SIGSTOP, as Ctrl+Z, a debugger's breakpoint or
// a paused VM do) and goes on (SIGCONT) loses no trace line: its transmit
// thread has the whole stop's frames to hand on at once, and they wait for
// the trace's writer rather than being dropped. The child is
// z4736_trace_stop_helper at the highest rate the seven slots carry; its
// parent stops it for kStop while every message sends.
#include "trace_lines.h"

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

constexpr auto kStop = 10s;
// Each message's count: 2,000 frames/s for 12 s, so that all send through
// the stop and end after it; 35 messages, 840,000 lines.
constexpr uint32_t kCount = 24'000;
constexpr int kMessages = 35;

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

Child spawnHelper(const std::string &count)
{
    Child child;
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return child;
    const std::string program = Z4736_STOP_HELPER;
    char *argv[] = {const_cast<char *>(program.c_str()), const_cast<char *>(count.c_str()), nullptr};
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

TEST(TraceStop, AProcessStoppedForTenSecondsAtTheHighestRateLosesNoLine)
{
    const std::string path = ::testing::TempDir() + "z4736-stop-" + std::to_string(getpid()) + ".log";
    std::remove(path.c_str());
    setenv("Z4736_TRACE", path.c_str(), 1);
    Child child = spawnHelper(std::to_string(kCount));
    ASSERT_GT(child.pid, 0);
    ASSERT_TRUE(child.readUntil("sending\n")) << child.output;
    std::this_thread::sleep_for(300ms);

    ASSERT_EQ(kill(child.pid, SIGSTOP), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child.pid, &status, WUNTRACED), child.pid);
    ASSERT_TRUE(WIFSTOPPED(status)) << "the child did not stop: " << status;
    std::this_thread::sleep_for(kStop);
    ASSERT_EQ(kill(child.pid, SIGCONT), 0);

    EXPECT_TRUE(child.readUntil("lost_errno=")) << child.output;
    ASSERT_EQ(waitpid(child.pid, &status, 0), child.pid);
    ::close(child.out);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << child.output;

    std::map<std::string, long long> v = child.values();
    EXPECT_EQ(v["sent"], static_cast<long long>(kCount) * kMessages);
    EXPECT_EQ(v["lost"], 0) << "errno " << v["lost_errno"];
    EXPECT_EQ(v["written"], v["sent"]);

    // Every frame once, in the order of their stamps, each message's frames
    // 0.5 ms apart as on the bus, through the stop as before it.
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
    ASSERT_EQ(frames.size(), static_cast<size_t>(kMessages));
    for (const auto &[message, stamps] : frames) {
        EXPECT_EQ(stamps.size(), kCount) << "slot " << message.first << " id " << std::hex << message.second;
        for (size_t i = 1; i < stamps.size(); ++i)
            ASSERT_NEAR(static_cast<double>(stamps[i] - stamps[i - 1]), 500.0, 1.0)
                << "slot " << message.first << " id " << std::hex << message.second << " frame " << i;
    }
    std::remove(path.c_str());
}

} // namespace
} // namespace z4736test
