// Two threads keep calling the library, tracing to where Z4736_TRACE says,
// while main returns argv[1] milliseconds after their first calls: the
// calls race with the library's teardown at exit. Every call must return its usual code until
// the first Z4736_E_SHUTDOWN, and Z4736_E_SHUTDOWN from then on. A static
// destructor that runs after the library's teardown waits for both threads
// to have seen it and prints "shutdown_seen=2 wrong_codes=0".
#include "driver_calls.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

using namespace z4736test;

std::atomic<int> g_started{0};
std::atomic<int> g_shutdownSeen{0};
std::atomic<int> g_wrongCodes{0};

class Caller {
public:
    explicit Caller(uint8_t slot) : slot_(slot) {}

    // Init to Restore, over and over.
    void run()
    {
        for (;;) {
            uint8_t h = 0;
            expect(Z4736_Init(slot_));
            if (!started_) {
                started_ = true;
                g_started.fetch_add(1);
            }
            expect(Z4736_HardwareReset(slot_));
            expect(Z4736_ConfigWithoutStruct(slot_, 0, 0xFFFFFFFFu, 6, 0, 0));
            expect(addMessage(slot_, Msg{.id = slot_, .period = 5, .count = 3}, h));
            expect(Z4736_EnableCyclicTxMsg(slot_, h));
            uint32_t rest = 0;
            expect(Z4736_CheckCyclicTxRestMsg(slot_, h, &rest));
            expect(Z4736_RestoreZ4736(slot_));
        }
    }

private:
    void expect(int32_t rc)
    {
        if (rc == Z4736_E_SHUTDOWN && !shut_) {
            shut_ = true;
            g_shutdownSeen.fetch_add(1);
        } else if (rc != (shut_ ? Z4736_E_SHUTDOWN : Z4736_OK)) {
            g_wrongCodes.fetch_add(1);
        }
    }

    uint8_t slot_;
    bool started_ = false;
    bool shut_ = false;
};

struct AfterTeardown {
    ~AfterTeardown()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (g_shutdownSeen.load() < 2 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::printf("shutdown_seen=%d wrong_codes=%d\n", g_shutdownSeen.load(), g_wrongCodes.load());
        std::fflush(stdout);
    }
} g_after;

} // namespace

int main(int argc, char **argv)
{
    for (const uint8_t slot : {uint8_t{1}, uint8_t{2}})
        std::thread([slot] { Caller(slot).run(); }).detach();
    // The library's teardown is part of the exit once it has been used.
    while (g_started.load() < 2)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(argc > 1 ? std::atoi(argv[1]) : 10));
    return 0;
}
