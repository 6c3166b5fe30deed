#include "driver_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <unistd.h>

namespace z4736test {

int32_t openSlot(uint8_t slot, uint8_t baudCode)
{
    if (const int32_t rc = Z4736_Init(slot); rc != Z4736_OK)
        return rc;
    if (const int32_t rc = Z4736_HardwareReset(slot); rc != Z4736_OK)
        return rc;
    return Z4736_ConfigWithoutStruct(slot, 0, 0xFFFFFFFFu, baudCode, 0, 0);
}

void restoreAllSlots()
{
    for (uint8_t slot = 1; slot <= 7; ++slot)
        Z4736_RestoreZ4736(slot);
}

int32_t addMessage(uint8_t slot, const Msg &msg, uint8_t &handle)
{
    return Z4736_AddCyclicTxMsg(slot, msg.idMode, msg.id, msg.rtr, msg.length, msg.data.data(), msg.period,
                                msg.count, &handle);
}

uint32_t restOf(uint8_t slot, uint8_t handle)
{
    uint32_t rest = 0;
    return Z4736_CheckCyclicTxRestMsg(slot, handle, &rest) == Z4736_OK ? rest : UINT32_MAX;
}

bool waitFor(const std::function<bool()> &pred, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(200us);
    }
    return true;
}

int64_t wallMicros()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

void DriverTest::SetUp()
{
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char &c : name)
        if (c == '/')
            c = '_';
    tracePath_ = ::testing::TempDir() + "z4736-" + std::to_string(getpid()) + "-" + name + ".log";
    std::remove(tracePath_.c_str());
    setenv("Z4736_TRACE", tracePath_.c_str(), 1);
}

void DriverTest::TearDown()
{
    restoreAllSlots();
    unsetenv("Z4736_TRACE");
    if (!HasFailure())
        std::remove(tracePath_.c_str());
    else
        std::fprintf(stderr, "trace kept: %s\n", tracePath_.c_str());
}

} // namespace z4736test
