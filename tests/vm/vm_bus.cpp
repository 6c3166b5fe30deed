/*
 * Records CAN traffic with candump child processes, sends and receives frames over raw sockets,
 * and judges the recorded logs. A recording is started first, which returns once the kernel lists
 * a receiver, so that frames sent afterwards are caught. Stopping it waits for the child to exit,
 * and only then is the log complete enough to be parsed and compared with an expectation. Log
 * stamps and the limits on late frames are wall clock time, while waiting and polling use the
 * monotonic clock, which clock changes do not upset.
 */
#include "vm_bus.h"

#include <fcntl.h>
#include <linux/can.h>
#include <linux/can/raw.h>
#include <net/if.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace vmtest {

double wallNow()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double monoMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

void sleepMs(double ms)
{
    // Split into whole seconds and the rest, as nanosleep() takes less than a second of
    // nanoseconds: 1500 ms becomes 1 s and 500000000 ns.
    const auto ns = static_cast<long long>(ms * 1e6);
    timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    // When a signal interrupts the sleep, nanosleep() writes the time left into ts, so the next
    // round sleeps only the remainder.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// A file that cannot be opened gives an empty result, just like an empty log.
std::vector<LoggedFrame> readLog(const std::string &path)
{
    std::vector<LoggedFrame> frames;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string stamp;
        LoggedFrame f;
        if (!(fields >> stamp >> f.source >> f.frame) || stamp.size() < 3 || stamp.front() != '(')
            continue;
        f.time = std::strtod(stamp.c_str() + 1, nullptr);
        char *fraction = nullptr;
        // Parsed as two integers, because a double of this size cannot hold every microsecond sum
        // exactly: "(1700000000.123456)" gives 1700000000 and 123456, so 1700000000123456. This
        // relies on six digits after the point.
        const long long seconds = std::strtoll(stamp.c_str() + 1, &fraction, 10);
        const long long micros = *fraction == '.' ? std::strtoll(fraction + 1, nullptr, 10) : 0;
        f.micros = seconds * 1000000 + micros;
        frames.push_back(f);
    }
    return frames;
}

namespace {

// True once some raw CAN socket receives everything on iface ("any" for
// every interface): candump's.
bool receiverOn(const std::string &iface)
{
    std::ifstream in("/proc/net/can/rcvlist_all");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string first;
        // The whole first field must match, so vcan1 is not taken for vcan10.
        if (fields >> first && first == iface)
            return true;
    }
    return false;
}

} // namespace

bool Candump::start(const std::string &candump, const std::string &iface, const std::string &path)
{
    pid_ = fork();
    // The child leaves with _exit(), which neither flushes stdio buffers copied from the parent
    // nor runs its exit handlers. Either failure ends the child, which the parent's waitpid()
    // below notices.
    if (pid_ == 0) {
        const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || dup2(out, STDOUT_FILENO) < 0)
            _exit(126);
        execl(candump.c_str(), "candump", "-L", iface.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    if (pid_ < 0)
        return false;
    for (const double end = monoMs() + 5000; monoMs() < end; sleepMs(10)) {
        if (receiverOn(iface))
            return true;
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            // The child is already reaped, so its number may be reused; forgetting it keeps stop()
            // from signalling another process.
            pid_ = -1;
            return false;
        }
    }
    // After a timeout pid_ stays set, so stop() or the destructor still ends the child.
    return false;
}

void Candump::stop()
{
    // Without this check, kill() with -1 would signal every process this one is allowed to.
    if (pid_ <= 0)
        return;
    kill(pid_, SIGINT);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

int ownFramesSocket(const std::string &iface, bool stamped)
{
    const int fd = socket(PF_CAN, SOCK_RAW | SOCK_CLOEXEC, CAN_RAW);
    const int on = 1;
    sockaddr_can addr{};
    addr.can_family = AF_CAN;
    addr.can_ifindex = static_cast<int>(if_nametoindex(iface.c_str()));
    // The order matters: a failed socket() ends the chain before fd is used. A raw CAN socket does
    // not get its own frames back unless asked to.
    if (fd < 0 || setsockopt(fd, SOL_CAN_RAW, CAN_RAW_RECV_OWN_MSGS, &on, sizeof on) != 0 ||
        (stamped && setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0) ||
        bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    return fd;
}

bool sendRawFrame(const std::string &iface, unsigned id, const std::string &bytes)
{
    const int fd = socket(PF_CAN, SOCK_RAW | SOCK_CLOEXEC, CAN_RAW);
    if (fd < 0)
        return false;
    // No receive filter: this socket must not count as candump's receiver.
    setsockopt(fd, SOL_CAN_RAW, CAN_RAW_FILTER, nullptr, 0);
    sockaddr_can addr{};
    addr.can_family = AF_CAN;
    addr.can_ifindex = static_cast<int>(if_nametoindex(iface.c_str()));
    can_frame frame{};
    // The identifier goes in unchanged, so a 29-bit one must already carry CAN_EFF_FLAG. Bytes
    // beyond the eighth are dropped.
    frame.can_id = id;
    frame.can_dlc = static_cast<uint8_t>(std::min<size_t>(bytes.size(), CAN_MAX_DLEN));
    std::memcpy(frame.data, bytes.data(), frame.can_dlc);
    const bool ok = bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0 &&
                    write(fd, &frame, sizeof frame) == static_cast<ssize_t>(sizeof frame);
    close(fd);
    return ok;
}

void checkFrames(Checks &checks, const std::vector<LoggedFrame> &log, const BusExpectation &e)
{
    std::vector<double> times;
    int late = 0;
    for (const LoggedFrame &f : log) {
        if (f.frame != e.frame)
            continue;
        times.push_back(f.time);
        // A late frame still counts towards the total checked below.
        if (e.notAfter > 0 && f.time > e.notAfter)
            ++late;
    }
    const int n = static_cast<int>(times.size());
    const std::string name = e.what + " (" + e.frame + ")";
    if (e.minCount == e.maxCount)
        checks.check(n == e.minCount, name + ": " + std::to_string(n) + " frames on the bus, expected " +
                                          std::to_string(e.minCount));
    else
        checks.check(n >= e.minCount && n <= e.maxCount,
                     name + ": " + std::to_string(n) + " frames on the bus, expected " +
                         std::to_string(e.minCount) + " to " + std::to_string(e.maxCount));
    if (e.notAfter > 0)
        checks.check(late == 0, name + ": " + std::to_string(late) + " frames after it was stopped");
    // Three frames give two gaps, the fewest that can form a pair.
    if (e.periodMs > 0 && n >= 3) {
        std::vector<double> gaps;
        for (size_t i = 1; i < times.size(); ++i)
            gaps.push_back((times[i] - times[i - 1]) * 1e3);
        // On a fixed grid a late frame's gap to the next is short, but no
        // two gaps in a row are shorter than half the period (that would
        // take a frame late by more than a period, whose grid slot is skipped):
        // nothing comes in bursts. The median gap is the period, or twice
        // it where a loaded host held the emulated machine up for more than
        // a period at a grid slot (a message of four frames has three
        // gaps); a wrong period is far off either way.
        int shortPairs = 0;
        // With a period of 10 ms, gaps of 14 and 4 are no pair, but 4 and 3 are.
        for (size_t i = 1; i < gaps.size(); ++i)
            shortPairs += gaps[i - 1] < 0.5 * e.periodMs && gaps[i] < 0.5 * e.periodMs;
        std::vector<double> sorted = gaps;
        std::sort(sorted.begin(), sorted.end());
        // For an even number of gaps this is the upper middle one: 10 and 20 give 20, still within
        // 2.5 periods of 10.
        const double median = sorted[sorted.size() / 2];
        char text[200];
        std::snprintf(
            text, sizeof text,
            ": gaps %.2f .. %.2f ms, median %.2f, period %.2f ms, %d pairs of gaps under half of it",
            sorted.front(), sorted.back(), median, e.periodMs, shortPairs);
        checks.check(shortPairs == 0 && median >= 0.9 * e.periodMs && median <= 2.5 * e.periodMs,
                     name + text + " (median 0.9 to 2.5 periods)");
    }
}

} // namespace vmtest
