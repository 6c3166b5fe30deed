// Calls from many threads at once while messages send; run under
// ThreadSanitizer and AddressSanitizer by run-sanitized.sh. Worker threads
// record faults and the main thread reports them.
#include "clocks.h"
#include "driver_fixture.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace z4736test {
namespace {

// Collects failures from the worker threads under a mutex. The main thread reads them after the
// joins and turns each into a test failure.
class Faults {
public:
    void check(bool ok, const std::string &what)
    {
        // Returns before locking, so passing checks do not make the threads wait for each other
        // and hide races.
        if (ok)
            return;
        std::lock_guard lock(mutex_);
        list_.push_back(what);
    }
    std::vector<std::string> list()
    {
        std::lock_guard lock(mutex_);
        return list_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> list_;
};

std::string code(const char *call, int32_t rc)
{
    return std::string(call) + " returned " + std::to_string(rc);
}

// Adds a counted message, enables it, waits for it to finish, deletes it.
bool countedRound(Faults &faults, uint8_t slot, uint32_t id, uint32_t count)
{
    uint8_t h = 0;
    int32_t rc = addMessage(slot, Msg{.id = id, .period = 5, .count = count}, h);
    faults.check(rc == Z4736_OK, code("Add", rc));
    // Without a handle there is nothing to enable or delete, so the round ends here.
    if (rc != Z4736_OK)
        return false;
    rc = Z4736_EnableCyclicTxMsg(slot, h);
    faults.check(rc == Z4736_OK, code("Enable", rc));
    // restOf gives UINT32_MAX when the query fails, so a failing query counts as unfinished and
    // ends in the timeout instead of passing for done.
    const bool finished = waitFor([&] { return restOf(slot, h) == 0; }, 10s);
    faults.check(finished, "counted message did not finish");
    // A finished message keeps its handle until it is deleted; without this, repeated rounds would
    // fill the module.
    rc = Z4736_DeleteCyclicTxMsg(slot, h);
    faults.check(rc == Z4736_OK, code("Delete", rc));
    return finished;
}

using Concurrency = DriverTest;

// Slot 1 sends throughout while other threads query it, add to it and toggle one of its messages.
// Slots 2 and 3 open and close beside it, so their lifecycle must not disturb slot 1.
TEST_F(Concurrency, ManyThreadsCallWhileFiveMessagesSend)
{
    ASSERT_EQ(openSlot(1), Z4736_OK);
    const uint32_t periods[] = {5, 10, 20, 50, 100};
    uint8_t handles[5] = {};
    for (size_t i = 0; i < 5; ++i) {
        ASSERT_EQ(addMessage(1, Msg{.id = 0x100 + uint32_t(i), .period = periods[i]}, handles[i]), Z4736_OK);
        ASSERT_EQ(Z4736_EnableCyclicTxMsg(1, handles[i]), Z4736_OK);
    }
    const int64_t enabledAt = wallMicros();

    Faults faults;
    std::atomic<bool> stop{false};
    // Count finished rounds only, for the exact frame counts at the end.
    std::atomic<uint32_t> slot1Rounds{0}, slot2Rounds{0};
    std::vector<std::thread> threads;

    threads.emplace_back([&] { // remaining-count queries, as the program polls
        while (!stop) {
            for (uint8_t h : handles) {
                // Preset to 1 so that a call that returns OK without writing is caught. These
                // messages have no count, and their remaining count reads 0.
                uint32_t rest = 1;
                const int32_t rc = Z4736_CheckCyclicTxRestMsg(1, h, &rest);
                faults.check(rc == Z4736_OK && rest == 0, code("Check", rc));
            }
            // Slot 2 is opened and closed by another thread, so the query may meet it closed, not
            // yet configured, without a message or sending. Any other code is a fault.
            uint32_t rest = 0;
            const int32_t rc = Z4736_CheckCyclicTxRestMsg(2, 1, &rest);
            faults.check(rc == Z4736_OK || rc == Z4736_E_NOT_OPEN || rc == Z4736_E_NOT_CONFIGURED ||
                             rc == Z4736_E_HANDLE,
                         code("Check slot 2", rc));
        }
    });
    threads.emplace_back([&] { // counted messages on the busy module
        // stop is tested only between rounds, so a round that has begun sends all its frames and
        // the total stays a multiple of 3.
        while (!stop && countedRound(faults, 1, 0x200, 3))
            ++slot1Rounds;
    });
    threads.emplace_back([&] { // the slowest message stopped and started again
        while (!stop) {
            faults.check(Z4736_DisableCyclicTxMsg(1, handles[4]) == Z4736_OK, "Disable");
            faults.check(Z4736_EnableCyclicTxMsg(1, handles[4]) == Z4736_OK, "Enable");
            std::this_thread::sleep_for(1ms);
        }
    });
    threads.emplace_back([&] { // a second module opened, used and left
        while (!stop) {
            faults.check(openSlot(2) == Z4736_OK, "open slot 2");
            if (countedRound(faults, 2, 0x300, 2))
                ++slot2Rounds;
            faults.check(Z4736_RestoreZ4736(2) == Z4736_OK, "Restore slot 2");
        }
    });
    threads.emplace_back([&] { // a full module reset and left while sending
        while (!stop) {
            faults.check(openSlot(3) == Z4736_OK, "open slot 3");
            // Each pass starts from an empty module, so all Z4736_MAX_MESSAGES adds must succeed.
            // The reset then hits a full module after 2 ms, four periods of 0.5 ms.
            for (uint32_t i = 0; i < Z4736_MAX_MESSAGES; ++i) {
                uint8_t h = 0;
                faults.check(addMessage(3, Msg{.id = 0x400 + i, .period = 5}, h) == Z4736_OK, "Add slot 3");
                faults.check(Z4736_EnableCyclicTxMsg(3, h) == Z4736_OK, "Enable slot 3");
            }
            std::this_thread::sleep_for(2ms);
            faults.check(Z4736_HardwareReset(3) == Z4736_OK, "Reset slot 3");
            faults.check(Z4736_RestoreZ4736(3) == Z4736_OK, "Restore slot 3");
        }
    });

    std::this_thread::sleep_for(1500ms);
    // Each worker completes its current pass, so slots 2 and 3 are restored by their own threads
    // before the joins return.
    stop = true;
    for (std::thread &t : threads)
        t.join();
    for (const std::string &f : faults.list())
        ADD_FAILURE() << f;

    // Restoring slot 1 hands on its last frames; the trace is complete only after this.
    ASSERT_EQ(Z4736_RestoreZ4736(1), Z4736_OK);
    const int64_t elapsedUs = wallMicros() - enabledAt;
    const TraceContents t = trace();
    ASSERT_TRUE(t.ok) << t.badLine;
    EXPECT_GT(slot1Rounds.load(), 0u);
    EXPECT_GT(slot2Rounds.load(), 0u);
    EXPECT_EQ(countFrames(t, 1, 0x200), 3u * slot1Rounds);
    EXPECT_EQ(countFrames(t, 2, 0x300), 2u * slot2Rounds);
    // 0x104 is left out because a thread keeps disabling and enabling it, so elapsed time does not
    // bound its frames in the same way.
    for (size_t i = 0; i < 4; ++i) {
        // One frame per grid slot at most, plus two of slack: 1.5 s at 0.5 ms gives 3000 + 2.
        const auto most = static_cast<size_t>(elapsedUs * 1000 / z4736::period2ns(periods[i])) + 2;
        const size_t n = countFrames(t, 1, 0x100 + uint32_t(i));
        EXPECT_GT(n, 0u);
        EXPECT_LE(n, most) << "more frames than grid slots, id " << std::hex << 0x100 + i;
    }
}

TEST_F(Concurrency, ModulesOpenAndCloseFromSeveralThreads)
{
    // Every round of each thread may start or stop the transmit thread.
    constexpr int kRounds = 60;
    Faults faults;
    std::vector<std::thread> threads;
    // The slot is captured by value, since the loop variable changes while the threads run. Each
    // slot has its own id, 0x504 to 0x506.
    for (uint8_t slot = 4; slot <= 6; ++slot)
        threads.emplace_back([&faults, slot] {
            for (int i = 0; i < kRounds; ++i) {
                faults.check(openSlot(slot) == Z4736_OK, "open");
                // The result can be ignored because countedRound records its own faults.
                countedRound(faults, slot, 0x500 + slot, 1);
                faults.check(Z4736_RestoreZ4736(slot) == Z4736_OK, "Restore");
            }
        });
    for (std::thread &t : threads)
        t.join();
    for (const std::string &f : faults.list())
        ADD_FAILURE() << f;
    const TraceContents t = trace();
    ASSERT_TRUE(t.ok) << t.badLine;
    // One frame per round, so 60 per slot. This also needs the trace to keep its earlier lines
    // when all modules close and one opens again.
    for (uint8_t slot = 4; slot <= 6; ++slot)
        EXPECT_EQ(countFrames(t, slot, 0x500u + slot), size_t{kRounds});
}

} // namespace
} // namespace z4736test
