// Every fault returns its own code, the first fault in the documented order
// wins, and a failed call changes nothing.
#include "driver_fixture.h"

#include <functional>
#include <vector>

namespace z4736test {
namespace {

// One slot for each stage of a module's life, so a row picks the state it needs by slot number.
// kClosed is never initialised, kOpen has had Init, kReset also HardwareReset, and kReady is
// configured and holds one message.
constexpr uint8_t kClosed = 1, kOpen = 2, kReset = 3, kReady = 4;

// Where a call could write, preset so that a write shows.
struct Out {
    // Differs from 2, the handle the next successful Add on kReady would give, so a handle written
    // by mistake shows.
    uint8_t handle = 0xAB;
    uint32_t rest = 0xDEADBEEF;
};

// One faulty call and the code it must return. The call gets the Out to write to, so the test can
// look for writes afterwards; what names the row when it fails.
struct Case {
    const char *what;
    std::function<int32_t(Out &)> call;
    int32_t expected;
};

// Valid data for every row that is not about the data pointer.
const uint8_t kData[8] = {1, 2, 3, 4, 5, 6, 7, 8};

// The defaults make a valid message, so a row spells out its fault and whatever parameters come
// before it. Passing false for handle hands over a null pointer instead of o.handle.
int32_t add(Out &o, uint8_t slot, uint8_t mode, uint32_t id, uint8_t rtr = 0, uint8_t len = 8,
            const uint8_t *data = kData, uint32_t period = 10, bool handle = true)
{
    return Z4736_AddCyclicTxMsg(slot, mode, id, rtr, len, data, period, 0, handle ? &o.handle : nullptr);
}

// Code 0, mask 0xFFFFFFFF and both reserved values 0 are the accepted settings; rows change one or
// more of them.
int32_t config(uint8_t slot, uint32_t code, uint32_t mask, uint8_t baud, uint32_t r1 = 0, uint32_t r2 = 0)
{
    return Z4736_ConfigWithoutStruct(slot, code, mask, baud, r1, r2);
}

// Every row must fail, which is what lets all of them run against the same four modules: a call
// that succeeded would change the state later rows rely on.
std::vector<Case> cases()
{
    // Rows with two faults fix which one wins. Slot 0 with a bad baud reports the slot, a bad id
    // on a closed module reports the id, and handle 0 on a module not yet configured reports the
    // state. Other rows sit just past a limit: id 0x800 after 0x7FF, 0x20000000 after 0x1FFFFFFF,
    // length 9 after 8, period 4 below 5. Null data is refused even with length 0, where no byte
    // would be needed.
    return {
        // 1. the slot, before anything else
        {"Init slot 0", [](Out &) { return Z4736_Init(0); }, Z4736_E_SLOT},
        {"Init slot 8", [](Out &) { return Z4736_Init(8); }, Z4736_E_SLOT},
        {"Reset slot 255", [](Out &) { return Z4736_HardwareReset(255); }, Z4736_E_SLOT},
        {"Config slot 0, bad baud", [](Out &) { return config(0, 0, 0xFFFFFFFF, 0); }, Z4736_E_SLOT},
        {"Add slot 8, bad mode", [](Out &o) { return add(o, 8, 2, 0x100); }, Z4736_E_SLOT},
        {"Delete slot 0", [](Out &) { return Z4736_DeleteCyclicTxMsg(0, 1); }, Z4736_E_SLOT},
        {"Enable slot 8", [](Out &) { return Z4736_EnableCyclicTxMsg(8, 1); }, Z4736_E_SLOT},
        {"Disable slot 0", [](Out &) { return Z4736_DisableCyclicTxMsg(0, 1); }, Z4736_E_SLOT},
        {"Restore slot 8", [](Out &) { return Z4736_RestoreZ4736(8); }, Z4736_E_SLOT},
        {"Check slot 0, NULL rest", [](Out &) { return Z4736_CheckCyclicTxRestMsg(0, 1, nullptr); },
         Z4736_E_SLOT},

        // 2. the arguments, in parameter order, before the module's state
        {"Config filter code 1", [](Out &) { return config(kReady, 1, 0xFFFFFFFF, 6); }, Z4736_E_CONFIG_ARG},
        {"Config filter mask 0", [](Out &) { return config(kReady, 0, 0, 6); }, Z4736_E_CONFIG_ARG},
        {"Config baud 0", [](Out &) { return config(kReady, 0, 0xFFFFFFFF, 0); }, Z4736_E_BAUD},
        {"Config baud 9", [](Out &) { return config(kReady, 0, 0xFFFFFFFF, 9); }, Z4736_E_BAUD},
        {"Config reserved1 1", [](Out &) { return config(kReady, 0, 0xFFFFFFFF, 6, 1, 0); },
         Z4736_E_CONFIG_ARG},
        {"Config reserved2 1", [](Out &) { return config(kReady, 0, 0xFFFFFFFF, 6, 0, 1); },
         Z4736_E_CONFIG_ARG},
        {"Config filter before baud", [](Out &) { return config(kReady, 1, 0xFFFFFFFF, 0); },
         Z4736_E_CONFIG_ARG},
        {"Config baud before reserved", [](Out &) { return config(kReady, 0, 0xFFFFFFFF, 0, 1, 1); },
         Z4736_E_BAUD},
        {"Config bad baud, closed", [](Out &) { return config(kClosed, 0, 0xFFFFFFFF, 9); }, Z4736_E_BAUD},
        {"Add ID mode 2", [](Out &o) { return add(o, kReady, 2, 0x100); }, Z4736_E_ID_MODE},
        {"Add 11-bit 0x800", [](Out &o) { return add(o, kReady, 0, 0x800); }, Z4736_E_ID},
        {"Add 29-bit 0x20000000", [](Out &o) { return add(o, kReady, 1, 0x20000000); }, Z4736_E_ID},
        {"Add RTR 2", [](Out &o) { return add(o, kReady, 0, 0x100, 2); }, Z4736_E_RTR},
        {"Add length 9", [](Out &o) { return add(o, kReady, 0, 0x100, 0, 9); }, Z4736_E_DLEN},
        {"Add NULL data", [](Out &o) { return add(o, kReady, 0, 0x100, 0, 8, nullptr); }, Z4736_E_NULL},
        {"Add NULL data, length 0", [](Out &o) { return add(o, kReady, 0, 0x100, 0, 0, nullptr); },
         Z4736_E_NULL},
        {"Add period 4", [](Out &o) { return add(o, kReady, 0, 0x100, 0, 8, kData, 4); }, Z4736_E_PERIOD},
        {"Add period 0", [](Out &o) { return add(o, kReady, 0, 0x100, 0, 8, kData, 0); }, Z4736_E_PERIOD},
        {"Add NULL handle", [](Out &o) { return add(o, kReady, 0, 0x100, 0, 8, kData, 10, false); },
         Z4736_E_NULL},
        {"Add mode before length", [](Out &o) { return add(o, kReady, 2, 0x100, 0, 9); }, Z4736_E_ID_MODE},
        {"Add length before period", [](Out &o) { return add(o, kReady, 0, 0x100, 0, 9, kData, 4); },
         Z4736_E_DLEN},
        {"Add period before NULL handle",
         [](Out &o) { return add(o, kReady, 0, 0x100, 0, 8, kData, 4, false); }, Z4736_E_PERIOD},
        {"Add bad id, closed", [](Out &o) { return add(o, kClosed, 0, 0x800); }, Z4736_E_ID},
        {"Check NULL rest, closed", [](Out &) { return Z4736_CheckCyclicTxRestMsg(kClosed, 1, nullptr); },
         Z4736_E_NULL},
        {"Check NULL rest, handle 0", [](Out &) { return Z4736_CheckCyclicTxRestMsg(kReady, 0, nullptr); },
         Z4736_E_NULL},

        // 3. the module's state
        {"Reset, closed", [](Out &) { return Z4736_HardwareReset(kClosed); }, Z4736_E_NOT_OPEN},
        {"Restore, closed", [](Out &) { return Z4736_RestoreZ4736(kClosed); }, Z4736_E_NOT_OPEN},
        {"Config, closed", [](Out &) { return config(kClosed, 0, 0xFFFFFFFF, 6); }, Z4736_E_NOT_OPEN},
        {"Config before reset", [](Out &) { return config(kOpen, 0, 0xFFFFFFFF, 6); }, Z4736_E_NOT_RESET},
        {"Add, closed", [](Out &o) { return add(o, kClosed, 0, 0x100); }, Z4736_E_NOT_OPEN},
        {"Add, open", [](Out &o) { return add(o, kOpen, 0, 0x100); }, Z4736_E_NOT_CONFIGURED},
        {"Add, reset", [](Out &o) { return add(o, kReset, 0, 0x100); }, Z4736_E_NOT_CONFIGURED},
        {"Enable, closed", [](Out &) { return Z4736_EnableCyclicTxMsg(kClosed, 1); }, Z4736_E_NOT_OPEN},
        {"Disable, open", [](Out &) { return Z4736_DisableCyclicTxMsg(kOpen, 1); }, Z4736_E_NOT_CONFIGURED},
        {"Delete, reset", [](Out &) { return Z4736_DeleteCyclicTxMsg(kReset, 1); }, Z4736_E_NOT_CONFIGURED},
        {"Check, closed", [](Out &o) { return Z4736_CheckCyclicTxRestMsg(kClosed, 1, &o.rest); },
         Z4736_E_NOT_OPEN},
        {"Check, reset", [](Out &o) { return Z4736_CheckCyclicTxRestMsg(kReset, 1, &o.rest); },
         Z4736_E_NOT_CONFIGURED},
        {"Enable handle 0, open", [](Out &) { return Z4736_EnableCyclicTxMsg(kOpen, 0); },
         Z4736_E_NOT_CONFIGURED},

        // 4. the handle
        {"Enable handle 0", [](Out &) { return Z4736_EnableCyclicTxMsg(kReady, 0); }, Z4736_E_HANDLE},
        {"Enable free handle 2", [](Out &) { return Z4736_EnableCyclicTxMsg(kReady, 2); }, Z4736_E_HANDLE},
        {"Disable handle 17", [](Out &) { return Z4736_DisableCyclicTxMsg(kReady, 17); }, Z4736_E_HANDLE},
        {"Delete handle 255", [](Out &) { return Z4736_DeleteCyclicTxMsg(kReady, 255); }, Z4736_E_HANDLE},
        {"Delete free handle 16", [](Out &) { return Z4736_DeleteCyclicTxMsg(kReady, 16); }, Z4736_E_HANDLE},
        {"Check free handle 2", [](Out &o) { return Z4736_CheckCyclicTxRestMsg(kReady, 2, &o.rest); },
         Z4736_E_HANDLE},
        {"Check handle 0", [](Out &o) { return Z4736_CheckCyclicTxRestMsg(kReady, 0, &o.rest); },
         Z4736_E_HANDLE},
    };
}

// Puts each module in the stage its constant names. kClosed is left alone, since being closed is
// its stage.
class ErrorCodes : public DriverTest {
protected:
    void SetUp() override
    {
        // Has to run before the first Init, because the trace setting is read when the first
        // module opens.
        DriverTest::SetUp();
        ASSERT_EQ(Z4736_Init(kOpen), Z4736_OK);
        ASSERT_EQ(Z4736_Init(kReset), Z4736_OK);
        ASSERT_EQ(Z4736_HardwareReset(kReset), Z4736_OK);
        ASSERT_EQ(openSlot(kReady), Z4736_OK);
        uint8_t handle = 0;
        // Added but never enabled, so its remaining count stays at 7 unless a faulty call touches
        // it.
        ASSERT_EQ(addMessage(kReady, Msg{.count = 7}, handle), Z4736_OK);
        // The rows for free handles 2 and 16 depend on this message having handle 1 and being the
        // only one.
        ASSERT_EQ(handle, 1);
    }
};

TEST_F(ErrorCodes, EachFaultHasItsCodeAndChangesNothing)
{
    for (const Case &c : cases()) {
        // Fresh for each row, so a stray write is blamed on the call that made it.
        Out out;
        EXPECT_EQ(c.call(out), c.expected) << c.what;
        EXPECT_EQ(out.handle, 0xAB) << c.what << ": handle written";
        EXPECT_EQ(out.rest, 0xDEADBEEFu) << c.what << ": rest written";
    }
    // Every module is where it was.
    uint32_t rest = 0;
    EXPECT_EQ(Z4736_CheckCyclicTxRestMsg(kClosed, 1, &rest), Z4736_E_NOT_OPEN);
    // The arguments are valid, so the answer comes from the module's state: still open and not
    // reset.
    EXPECT_EQ(config(kOpen, 0, 0xFFFFFFFF, 6), Z4736_E_NOT_RESET);
    Out out;
    EXPECT_EQ(add(out, kReset, 0, 0x100), Z4736_E_NOT_CONFIGURED);
    // Still 7: no row deleted the message or made it send.
    EXPECT_EQ(restOf(kReady, 1), 7u);
    // The same call with nothing wrong succeeds, and gets handle 2. Had one of the failed adds
    // kept an entry, the handle would be higher.
    EXPECT_EQ(add(out, kReady, 0, 0x100), Z4736_OK);
    EXPECT_EQ(out.handle, 2);
}

// Callers can tell faults apart only if no two codes share a value.
TEST_F(ErrorCodes, TheDocumentedCodesAreDistinct)
{
    const int32_t codes[] = {Z4736_E_SLOT, Z4736_E_NOT_OPEN,   Z4736_E_NOT_RESET, Z4736_E_NOT_CONFIGURED,
                             Z4736_E_BAUD, Z4736_E_CONFIG_ARG, Z4736_E_ID_MODE,   Z4736_E_ID,
                             Z4736_E_RTR,  Z4736_E_DLEN,       Z4736_E_PERIOD,    Z4736_E_NULL,
                             Z4736_E_FULL, Z4736_E_HANDLE,     Z4736_E_TRACE,     Z4736_E_SYSTEM};
    for (size_t i = 0; i < std::size(codes); ++i) {
        EXPECT_NE(codes[i], Z4736_OK);
        // Starts after i, so each pair is compared once: 16 codes make 120 pairs.
        for (size_t j = i + 1; j < std::size(codes); ++j)
            EXPECT_NE(codes[i], codes[j]);
    }
}

using Lifecycle = DriverTest;

// Covers the whole accepted range, 1 to 8; the table of faults has its neighbours 0 and 9.
TEST_F(Lifecycle, EveryBaudCodeConfigures)
{
    ASSERT_EQ(Z4736_Init(1), Z4736_OK);
    for (uint8_t baud = 1; baud <= 8; ++baud) {
        // Takes the module back to the reset stage before each Config, the order openSlot follows
        // too.
        EXPECT_EQ(Z4736_HardwareReset(1), Z4736_OK);
        EXPECT_EQ(config(1, 0, 0xFFFFFFFF, baud), Z4736_OK) << "baud code " << int(baud);
    }
}

TEST_F(Lifecycle, RepeatedInitiationOnAnOpenModule)
{
    ASSERT_EQ(openSlot(1), Z4736_OK);
    uint8_t handle = 0;
    ASSERT_EQ(addMessage(1, Msg{.count = 3}, handle), Z4736_OK);

    // Init alone on an open module changes nothing.
    EXPECT_EQ(Z4736_Init(1), Z4736_OK);
    // The message was not enabled, so all 3 frames are still to be sent, and an Init that cleared
    // the module would make this query fail.
    EXPECT_EQ(restOf(1, handle), 3u);

    // The program's repeated initiation: the reset removes the messages.
    EXPECT_EQ(openSlot(1), Z4736_OK);
    uint32_t rest = 0;
    // The old handle is valid in range but no longer names a message, so the module's state passes
    // and the handle is what fails.
    EXPECT_EQ(Z4736_CheckCyclicTxRestMsg(1, handle, &rest), Z4736_E_HANDLE);
    EXPECT_EQ(addMessage(1, Msg{}, handle), Z4736_OK);
    // Numbering starts again at 1, which shows that the reset freed the entry.
    EXPECT_EQ(handle, 1);
}

// After the restore the module counts as closed for every call, so a second restore fails like the
// reset does. A full openSlot brings it back.
TEST_F(Lifecycle, RestoreClosesAndTheModuleOpensAgain)
{
    ASSERT_EQ(openSlot(1), Z4736_OK);
    EXPECT_EQ(Z4736_RestoreZ4736(1), Z4736_OK);
    EXPECT_EQ(Z4736_HardwareReset(1), Z4736_E_NOT_OPEN);
    EXPECT_EQ(Z4736_RestoreZ4736(1), Z4736_E_NOT_OPEN);
    EXPECT_EQ(openSlot(1), Z4736_OK);
}

// The trace is opened as part of the first Init, so a path that cannot be created shows up there
// and not at the first frame.
TEST_F(Lifecycle, AnUnopenableTraceFailsInit)
{
    // The directory does not exist, so the file cannot be created, whatever rights the test runs
    // with.
    setenv("Z4736_TRACE", "/nonexistent-z4736-dir/trace.log", 1);
    EXPECT_EQ(Z4736_Init(1), Z4736_E_TRACE);
    // The failed Init must leave the module closed, not half open.
    EXPECT_EQ(Z4736_HardwareReset(1), Z4736_E_NOT_OPEN);

    // The setting is read again at the next attempt, so a corrected path works within the same
    // process. TearDown then restores the slot and removes this file.
    setenv("Z4736_TRACE", tracePath_.c_str(), 1);
    EXPECT_EQ(Z4736_Init(1), Z4736_OK);
}

} // namespace
} // namespace z4736test
