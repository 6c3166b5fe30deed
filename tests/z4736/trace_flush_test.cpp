// When the trace reaches the file: while modules stay open, at Restore, and
// at the exit of a program that never restored.
#include "driver_fixture.h"

#include <cstdlib>
#include <sys/wait.h>

#ifndef Z4736_EXIT_HELPER
#error "Z4736_EXIT_HELPER must name the helper program"
#endif

namespace z4736test {
namespace {

using TraceFlush = DriverTest;

TEST_F(TraceFlush, RestoreReturnsWithTheModulesFramesInTheFile)
{
    ASSERT_EQ(openSlot(1), Z4736_OK); // keeps the writer running
    ASSERT_EQ(openSlot(2), Z4736_OK);
    uint8_t h = 0;
    ASSERT_EQ(addMessage(2, Msg{.id = 0x77, .period = 5, .count = 5}, h), Z4736_OK);
    ASSERT_EQ(Z4736_EnableCyclicTxMsg(2, h), Z4736_OK);
    ASSERT_TRUE(waitFor([&] { return restOf(2, h) == 0; }));
    ASSERT_EQ(Z4736_RestoreZ4736(2), Z4736_OK);
    EXPECT_EQ(countFrames(trace(), 2, 0x77), 5u);
}

TEST_F(TraceFlush, FramesReachTheFileWhileTheModuleStaysOpen)
{
    ASSERT_EQ(openSlot(1), Z4736_OK);
    uint8_t h = 0;
    ASSERT_EQ(addMessage(1, Msg{.id = 0x78, .period = 5, .count = 4}, h), Z4736_OK);
    ASSERT_EQ(Z4736_EnableCyclicTxMsg(1, h), Z4736_OK);
    ASSERT_TRUE(waitFor([&] { return restOf(1, h) == 0; }));
    const auto finished = std::chrono::steady_clock::now();
    // Written every 20 ms, at most 100 ms; a loaded machine gets ten times that.
    EXPECT_TRUE(waitFor([&] { return countFrames(trace(), 1, 0x78) == 4; }, 1000ms));
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - finished);
    RecordProperty("written_after_ms", std::to_string(took.count()));
}

TEST_F(TraceFlush, AProgramThatExitsWithoutRestoreLeavesItsFramesInTheFile)
{
    // The helper sends 5 frames and returns from main with its module open.
    const int status = std::system(Z4736_EXIT_HELPER);
    ASSERT_TRUE(WIFEXITED(status)) << "helper crashed: " << status;
    ASSERT_EQ(WEXITSTATUS(status), 0);
    const TraceContents t = trace();
    ASSERT_TRUE(t.ok) << t.badLine;
    EXPECT_EQ(countFrames(t, 1, 0x79), 5u);
}

} // namespace
} // namespace z4736test
