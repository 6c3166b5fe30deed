// The bus as candump recorded it, and what the test expects to find there.
#pragma once

#include "vm_checks.h"

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vmtest {

// One line of a candump -L log (also the simulated slots' trace format):
// "(1700000000.123456) vcan0 123#1122".
struct LoggedFrame {
    double time = 0;    // wall clock, seconds
    int64_t micros = 0; // the same stamp in whole microseconds, exact
    std::string source;
    std::string frame; // "123#1122", "01ABCDE0#R3", "200#"
};

// Reads a log; lines that are not frames are left out.
std::vector<LoggedFrame> readLog(const std::string &path);

// `candump -L IFACE > path`, run by this process. IFACE "any" records every
// CAN interface, and goes on when one of them goes down (candump on an
// interface of its own ends then).
class Candump {
public:
    Candump() = default;
    Candump(const Candump &) = delete;
    Candump &operator=(const Candump &) = delete;
    ~Candump() { stop(); }

    // Starts candump and waits (up to 5 s) until its socket receives on
    // the interface. False when it does not get that far.
    bool start(const std::string &candump, const std::string &iface, const std::string &path);
    // Ends it with SIGINT, as a user would, and waits until its log is out.
    void stop();

private:
    pid_t pid_ = -1;
};

// A raw CAN socket of the test's own bound to iface that receives its own
// frames back, stamped too where `stamped`; -1 when it cannot be had.
int ownFramesSocket(const std::string &iface, bool stamped = false);

// Sends one frame on iface through a raw CAN socket of its own, not
// through the library: the test's markers at the start and the end.
bool sendRawFrame(const std::string &iface, unsigned id, const std::string &bytes);

// Frames of one kind (same text) the test expects on the bus.
struct BusExpectation {
    std::string what;
    std::string frame;
    int minCount = 0; // exact when equal to maxCount
    int maxCount = 0;
    double periodMs = 0; // 0: no gap checks; else the frames come on its
                         // grid, never in bursts (loosely: emulation is noisy)
    double notAfter = 0; // wall clock; 0: none. No frame after it.
};

void checkFrames(Checks &checks, const std::vector<LoggedFrame> &log, const BusExpectation &e);

// Wall clock in seconds, as candump stamps frames.
double wallNow();
// Monotonic milliseconds, for the test's own pacing.
double monoMs();
void sleepMs(double ms);

} // namespace vmtest
