// The shared library unloaded while it sends: its threads must be stopped
// and joined, or they would run on in unmapped code. Loads the library
// itself, so this program does not link it.
#include "z4736.h"

#include "trace_lines.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <thread>
#include <unistd.h>

#ifndef Z4736_LIBRARY
#error "Z4736_LIBRARY must name the shared library"
#endif

namespace {

// Loads the library by hand, sets a message sending and closes the library in mid-flight without
// restoring the module; the trace is then read to see that the frames counted before the unload
// were written. symbol looks up a function by name, with its type taken from the header through
// decltype, which needs no linking.
template <typename F>
F symbol(void *lib, const char *name)
{
    return reinterpret_cast<F>(dlsym(lib, name));
}

TEST(Unload, WhileSendingStopsTheThreadsAndWritesTheTrace)
{
    const std::string trace = ::testing::TempDir() + "z4736-unload-" + std::to_string(getpid()) + ".log";
    // The library appends to the trace, so lines left by an earlier run would be counted too.
    std::remove(trace.c_str());
    setenv("Z4736_TRACE", trace.c_str(), 1);

    void *lib = dlopen(Z4736_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto init = symbol<decltype(&Z4736_Init)>(lib, "Z4736_Init");
    auto reset = symbol<decltype(&Z4736_HardwareReset)>(lib, "Z4736_HardwareReset");
    auto config = symbol<decltype(&Z4736_ConfigWithoutStruct)>(lib, "Z4736_ConfigWithoutStruct");
    auto add = symbol<decltype(&Z4736_AddCyclicTxMsg)>(lib, "Z4736_AddCyclicTxMsg");
    auto enable = symbol<decltype(&Z4736_EnableCyclicTxMsg)>(lib, "Z4736_EnableCyclicTxMsg");
    auto check = symbol<decltype(&Z4736_CheckCyclicTxRestMsg)>(lib, "Z4736_CheckCyclicTxRestMsg");
    ASSERT_TRUE(init && reset && config && add && enable && check);

    ASSERT_EQ(init(1), Z4736_OK);
    ASSERT_EQ(reset(1), Z4736_OK);
    ASSERT_EQ(config(1, 0, 0xFFFFFFFFu, 6, 0, 0), Z4736_OK);
    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t handle = 0;
    // A period of 5 is 0.5 ms, so a million frames take 500 s: the message is still sending when
    // the library goes.
    ASSERT_EQ(add(1, 0, 0x66, 0, 8, data, 5, 1'000'000, &handle), Z4736_OK);
    ASSERT_EQ(enable(1, handle), Z4736_OK);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    uint32_t rest = 1'000'000;
    // Ends once 50 frames have started, about 25 ms in, or at the deadline if sending does not get
    // that far.
    while (check(1, handle, &rest) == Z4736_OK && rest > 1'000'000 - 50 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    ASSERT_LE(rest, 1'000'000u - 50);

    ASSERT_EQ(dlclose(lib), 0);
    // RTLD_NOLOAD gives a handle only if the library is still in memory.
    EXPECT_EQ(dlopen(Z4736_LIBRARY, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the library stayed loaded";
    // Were a thread left running, it would fault in the unmapped library now.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));

    const z4736test::TraceContents t = z4736test::readTrace(trace);
    ASSERT_TRUE(t.ok) << t.badLine;
    // At least 50, because more frames may start between the last check and dlclose.
    EXPECT_GE(z4736test::countFrames(t, 1, 0x66), 50u);
    unsetenv("Z4736_TRACE");
    std::remove(trace.c_str());
}

} // namespace
