// Handle allocation: lowest free first, per module, freed by Delete and by
// HardwareReset.
#include "driver_fixture.h"

#include <thread>

namespace z4736test {
namespace {

using Handles = DriverTest;

TEST_F(Handles, LowestFreeHandleAndAFreedOneComesBack)
{
    ASSERT_EQ(openSlot(1), Z4736_OK);
    for (uint8_t expected = 1; expected <= Z4736_MAX_MESSAGES; ++expected) {
        uint8_t handle = 0;
        ASSERT_EQ(addMessage(1, Msg{.id = expected}, handle), Z4736_OK);
        EXPECT_EQ(handle, expected);
    }
    // 0xAB is a marker: when the module is full, Add must refuse the message and leave the
    // caller's handle unwritten.
    uint8_t handle = 0xAB;
    EXPECT_EQ(addMessage(1, Msg{}, handle), Z4736_E_FULL);
    EXPECT_EQ(handle, 0xAB);

    // Freeing 9 before 5 tells lowest-first apart from reuse in the order of freeing, which would
    // hand out 9 first.
    ASSERT_EQ(Z4736_DeleteCyclicTxMsg(1, 9), Z4736_OK);
    ASSERT_EQ(Z4736_DeleteCyclicTxMsg(1, 5), Z4736_OK);
    // A second Delete of 5 must not free it twice: exactly two more messages fit before the module
    // is full again.
    EXPECT_EQ(Z4736_DeleteCyclicTxMsg(1, 5), Z4736_E_HANDLE);
    ASSERT_EQ(addMessage(1, Msg{}, handle), Z4736_OK);
    EXPECT_EQ(handle, 5);
    ASSERT_EQ(addMessage(1, Msg{}, handle), Z4736_OK);
    EXPECT_EQ(handle, 9);
    EXPECT_EQ(addMessage(1, Msg{}, handle), Z4736_E_FULL);
}

TEST_F(Handles, EachModuleHasItsOwnAndResetFreesThem)
{
    ASSERT_EQ(openSlot(1), Z4736_OK);
    ASSERT_EQ(openSlot(7), Z4736_OK);
    uint8_t handle = 0;
    ASSERT_EQ(addMessage(1, Msg{}, handle), Z4736_OK);
    ASSERT_EQ(addMessage(1, Msg{}, handle), Z4736_OK);
    ASSERT_EQ(addMessage(7, Msg{}, handle), Z4736_OK);
    EXPECT_EQ(handle, 1);

    ASSERT_EQ(Z4736_HardwareReset(1), Z4736_OK);
    // The reset also drops the configuration, so the module is configured again before the Add.
    // Had the two old messages kept their handles, this one would get 3.
    ASSERT_EQ(Z4736_ConfigWithoutStruct(1, 0, 0xFFFFFFFF, 6, 0, 0), Z4736_OK);
    ASSERT_EQ(addMessage(1, Msg{}, handle), Z4736_OK);
    EXPECT_EQ(handle, 1);
    EXPECT_EQ(restOf(7, 1), 0u) << "slot 7 kept its message";
}

TEST_F(Handles, RemainingCountBeforeTheFirstEnable)
{
    ASSERT_EQ(openSlot(1), Z4736_OK);
    uint8_t counted = 0, endless = 0;
    ASSERT_EQ(addMessage(1, Msg{.count = 25}, counted), Z4736_OK);
    ASSERT_EQ(addMessage(1, Msg{.count = 0}, endless), Z4736_OK);
    EXPECT_EQ(restOf(1, counted), 25u);
    // A finished counted message also reports 0, so this answer alone does not tell the two apart.
    EXPECT_EQ(restOf(1, endless), 0u);
    EXPECT_EQ(Z4736_DisableCyclicTxMsg(1, counted), Z4736_OK) << "Disable of a stopped message";
    EXPECT_EQ(restOf(1, counted), 25u);
    // Time for a stray frame to be sent and written.
    std::this_thread::sleep_for(20ms);
    // Restoring hands on any frames still held and flushes the trace, so it must come before the
    // trace is read.
    restoreAllSlots();
    EXPECT_TRUE(trace().lines.empty()) << "Add must not send";
}

} // namespace
} // namespace z4736test
