// The child of trace_stop_test: sends at the highest rate the seven slots
// carry (on each, five empty 11-bit frames at 0.5 ms, 1000K: 70,000 frames/s
// in all), each message counted to its argument, tracing to where
// Z4736_TRACE says. Prints "sending" once every message is enabled. Once
// every count has run out it either waits until the trace holds every line
// (or a minute has passed) and restores every slot, or, with "exit",
// returns from main at once with every slot open; then, from a static
// destructor that runs after the library's teardown, prints "key=value"
// lines: sent, exit_us (from main's return), written (lines in the file),
// lost and lost_errno. Its parent stops and continues it in between.
//
// usage: z4736_trace_stop_helper COUNT wait|exit
#include "driver_calls.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

using namespace z4736test;
using Clock = std::chrono::steady_clock;

constexpr uint8_t kMessagesPerSlot = 5;
constexpr uint8_t k1000K = 8;

long long linesIn(const char *path);

// Runs last: after the library's statics are gone.
struct AfterTeardown {
    long long sent = -1;
    Clock::time_point mainReturned{};

    ~AfterTeardown()
    {
        if (sent < 0)
            return;
        int error = 0;
        const long long lost = static_cast<long long>(z4736_trace_lost(&error));
        const auto exitUs =
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - mainReturned).count();
        std::printf("sent=%lld\nexit_us=%lld\nwritten=%lld\nlost=%lld\nlost_errno=%d\n", sent,
                    static_cast<long long>(exitUs), linesIn(std::getenv("Z4736_TRACE")), lost, error);
        std::fflush(stdout);
    }
} g_after;

long long linesIn(const char *path)
{
    std::ifstream in(path, std::ios::binary);
    long long lines = 0;
    char buf[65536];
    while (in.read(buf, sizeof buf) || in.gcount() > 0)
        for (std::streamsize i = 0; i < in.gcount(); ++i)
            lines += buf[i] == '\n';
    return lines;
}

int drive(uint32_t count, bool waitForLines)
{
    uint8_t handles[Z4736_SLOTS][kMessagesPerSlot] = {};
    for (uint8_t slot = 1; slot <= Z4736_SLOTS; ++slot) {
        if (openSlot(slot, k1000K) != Z4736_OK)
            return 2;
        for (uint8_t i = 0; i < kMessagesPerSlot; ++i) {
            const Msg msg{.id = static_cast<uint32_t>(0x100 + i), .length = 0, .period = 5, .count = count};
            if (addMessage(slot, msg, handles[slot - 1][i]) != Z4736_OK)
                return 3;
        }
    }
    for (uint8_t slot = 1; slot <= Z4736_SLOTS; ++slot)
        for (uint8_t h : handles[slot - 1])
            if (Z4736_EnableCyclicTxMsg(slot, h) != Z4736_OK)
                return 4;
    std::printf("sending\n");
    std::fflush(stdout);

    const auto deadline = Clock::now() + std::chrono::minutes(1);
    for (uint8_t slot = 1; slot <= Z4736_SLOTS; ++slot)
        for (uint8_t h : handles[slot - 1])
            while (restOf(slot, h) != 0 && Clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const long long sent = static_cast<long long>(count) * Z4736_SLOTS * kMessagesPerSlot;
    const char *path = std::getenv("Z4736_TRACE");
    if (waitForLines) {
        while (linesIn(path) < sent && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        restoreAllSlots();
    }
    g_after.sent = sent;
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3)
        return 64;
    const int status =
        drive(static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)), std::string(argv[2]) == "wait");
    std::fflush(stdout);
    g_after.mainReturned = Clock::now();
    return status;
}
