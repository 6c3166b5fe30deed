// Sends five frames on slot 1 and leaves without Restore: the library must
// stop its threads and write the trace out as the program exits. Traces to
// where Z4736_TRACE says. Exit status 0 once the frames are sent.
#include "z4736.h"

#include <chrono>
#include <thread>

int main()
{
    if (Z4736_Init(1) != Z4736_OK || Z4736_HardwareReset(1) != Z4736_OK ||
        Z4736_ConfigWithoutStruct(1, 0, 0xFFFFFFFFu, 6, 0, 0) != Z4736_OK)
        return 1;
    const uint8_t data[8] = {};
    uint8_t handle = 0;
    if (Z4736_AddCyclicTxMsg(1, 0, 0x79, 0, 8, data, 5, 5, &handle) != Z4736_OK ||
        Z4736_EnableCyclicTxMsg(1, handle) != Z4736_OK)
        return 2;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    uint32_t rest = 1;
    while (Z4736_CheckCyclicTxRestMsg(1, handle, &rest) == Z4736_OK && rest != 0) {
        if (std::chrono::steady_clock::now() > deadline)
            return 3;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return rest == 0 ? 0 : 4;
}
