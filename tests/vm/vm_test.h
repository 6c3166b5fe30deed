// The groups of the SocketCAN VM test. Each runs against the library's
// public functions and records its checks; frames it expects on vcan0 go
// to `bus`, checked against candump's log once all groups have run.
#pragma once

#include "vm_bus.h"
#include "vm_checks.h"

#include "host/observe.h"

#include <cstdint>

#include <functional>
#include <string>
#include <vector>

namespace vmtest {

struct Context {
    Checks checks;
    std::vector<BusExpectation> bus;
    std::string tracePath; // Z4736_TRACE, every slot's frames
    std::string candump;   // the candump program
    std::string workDir;   // for logs
};

// True once the message's rest count reads 0, polled every 10 ms; false
// after timeoutMs.
bool waitFinished(uint8_t slot, uint8_t handle, double timeoutMs = 5000);

// Runs the shell command with its output thrown away; true on success.
bool quietly(const std::string &command);
// Runs the guest's ip (busybox) with these arguments; true on success.
bool ip(const std::string &args);
// Runs iproute2's tc with these arguments; true on success.
bool tc(const std::string &args);
// Lets iface pass at most framesPerSecond CAN frames (tbf, with a queue of
// a few frames); a frame that finds the queue full is refused to its sender.
bool slowDown(const std::string &iface, int framesPerSecond);

void interfaceTests(Context &ctx);   // codes 20 to 23, interface changes
void stateTests(Context &ctx);       // every baud code on vcan, Reset and Restore while sending
void transmitTests(Context &ctx);    // counts, endless, restart, frame kinds
void mixedTests(Context &ctx);       // a mapped and a simulated slot at once
void controllerTests(Context &ctx);  // the SJA1000: bit rates set and refused, echo
void timingFigures(Context &ctx);    // the library's grid, a slow interface, Disable, down and up
void referenceFigures(Context &ctx); // the kernel's broadcast manager, by a socket of the test's own
void overloadFigures(Context &ctx);  // seven slots overloaded, in a process of their own
void faultTests(Context &ctx);       // an adapter's faults, in a process of their own

// Starts this program again with args and a result file after them, waits
// for it, and takes over the checks it wrote there (Checks::merge).
void runInChild(Context &ctx, const std::vector<std::string> &args, const std::string &what);

// The process overloadFigures() starts: its checks and figures go to the
// file at resultPath. Exit code 0 when they all passed.
int overloadMain(const std::string &resultPath);
// The process faultTests() starts, the same way; candump records its
// interfaces into workDir.
int faultsMain(const std::string &candump, const std::string &workDir, const std::string &resultPath);

// The trace's lines of slotName (after the slot's Restore, which writes
// them out) against the frames candump logged on its interface: the same
// frames with the same stamps, for the frames `ours` picks.
void checkTraceMatchesBus(Context &ctx, const std::string &slotName, const std::vector<LoggedFrame> &bus,
                          const std::function<bool(const LoggedFrame &)> &ours, const std::string &what);

// A fresh raw socket of the test's own writes 21 frames of `id` to iface,
// one every 1 ms: the first's time from the write to its echo's stamp, and
// the median of the rest. A first frame late here is late by the kernel or
// the emulator, whoever sends it.
struct FirstFrames {
    double firstUs = -1;
    double laterP50Us = -1;
    double askedFirstUs = -1; // the first frame of a socket that asked netlink for iface first
};
FirstFrames freshSocketFirstFrames(const std::string &iface, uint32_t id, bool askFirst = false);

// The library's first frame after Enable (frames in grid order, as the
// observation hook saw them): how late it was handed over and how long its
// echo took, beside the later frames' medians and a fresh socket's.
std::string firstFrameFigure(const std::string &iface, const std::vector<z4736::observe::SentFrame> &frames,
                             const FirstFrames &fresh);

} // namespace vmtest
