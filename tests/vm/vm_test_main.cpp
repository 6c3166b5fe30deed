// The SocketCAN VM test: runs inside a virtual machine whose kernel has
// vcan and the broadcast manager (see init.sh), against vcan0 (up), vcan1
// (down), can0 (qemu's SJA1000), vcan2 and vcan3 (slowed down). Records
// vcan0 with candump, runs the groups, then checks candump's log and the
// trace against it; then measures the broadcast manager's own timing on
// vcan2 and vcan3 for reference, beside the library's; then puts vcan11 to
// vcan13 and can0 through an adapter's faults, and last overloads vcan4 to
// vcan10, each from a process of its own. Prints everything at the end;
// "RESULT: PASS" on success.
//
// Usage: socketcan_vm_test CANDUMP [WORKDIR]
//        socketcan_vm_test --overload RESULTFILE   (started by the test itself)
//        socketcan_vm_test --faults CANDUMP WORKDIR RESULTFILE   (likewise)
#include "vm_api.h"
#include "vm_test.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

using namespace vmtest;

namespace {

// The driver settings, given before the library's first call reads them.
void setDriverSettings(const std::string &tracePath)
{
    setenv("Z4736_SLOT1", "vcan0", 1);
    setenv("Z4736_SLOT3", "vcan1", 1);
    setenv("Z4736_SLOT4", "lo", 1);
    setenv("Z4736_SLOT5", "vcan2", 1);
    setenv("Z4736_SLOT6", "vcan3", 1);
    unsetenv("Z4736_SLOT2");
    setenv("Z4736_SLOT7", "can0", 1);
    setenv("Z4736_TRACE", tracePath.c_str(), 1);
}

} // namespace

namespace vmtest {

void runInChild(Context &ctx, const std::vector<std::string> &args, const std::string &what)
{
    const std::string path = ctx.workDir + "/" + what + ".txt";
    std::remove(path.c_str());
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char *> argv{const_cast<char *>("socketcan_vm_test")};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(const_cast<char *>(path.c_str()));
        argv.push_back(nullptr);
        execv("/proc/self/exe", argv.data());
        _exit(127);
    }
    int status = 0;
    while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ctx.checks.merge(path, what);
}

} // namespace vmtest

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CANDUMP [WORKDIR]\n", argv[0]);
        return 2;
    }
    if (argc == 3 && std::string(argv[1]) == "--overload")
        return overloadMain(argv[2]);
    if (argc == 5 && std::string(argv[1]) == "--faults")
        return faultsMain(argv[2], argv[3], argv[4]);
    const std::string work = argc > 2 ? argv[2] : "/tmp";
    const std::string logPath = work + "/candump.log";
    Context ctx;
    ctx.tracePath = work + "/trace.log";
    ctx.candump = argv[1];
    ctx.workDir = work;
    std::remove(ctx.tracePath.c_str());
    setDriverSettings(ctx.tracePath);

    Candump candump;
    if (!ctx.checks.check(candump.start(argv[1], "vcan0", logPath), "candump records vcan0")) {
        ctx.checks.print();
        return 1;
    }
    // Markers around the run: both must be in the log, so that it is known
    // to hold everything in between.
    ctx.checks.check(sendRawFrame("vcan0", 0x7FF, "START"), "start marker sent");
    interfaceTests(ctx);
    controllerTests(ctx);
    stateTests(ctx);
    transmitTests(ctx);
    mixedTests(ctx);
    ctx.checks.code(Z4736_RestoreZ4736(kVcan0), Z4736_OK, "vcan0: Restore");
    sleepMs(100); // a stray frame after the last stop would land here
    ctx.checks.check(sendRawFrame("vcan0", 0x7FF, "END"), "end marker sent");
    sleepMs(50);
    candump.stop();

    const std::vector<LoggedFrame> log = readLog(logPath);
    ctx.checks.note("candump logged " + std::to_string(log.size()) + " frames");
    ctx.bus.push_back({"start marker", "7FF#5354415254", 1, 1, 0, 0});
    ctx.bus.push_back({"end marker", "7FF#454E44", 1, 1, 0, 0});
    for (const BusExpectation &e : ctx.bus)
        checkFrames(ctx.checks, log, e);
    // Every frame on the bus belongs to an expectation: nothing else was sent.
    int unexpected = 0;
    for (const LoggedFrame &f : log) {
        bool known = false;
        for (const BusExpectation &e : ctx.bus)
            known = known || f.frame == e.frame;
        unexpected += !known;
    }
    ctx.checks.check(unexpected == 0, std::to_string(unexpected) + " frames on vcan0 that no test sent");
    checkTraceMatchesBus(
        ctx, "slot1", log, [](const LoggedFrame &f) { return f.frame.rfind("7FF#", 0) != 0; }, "vcan0");

    timingFigures(ctx);

    // Last, with every slot of the library closed: nothing else runs.
    referenceFigures(ctx);
    faultTests(ctx);
    overloadFigures(ctx);
    ctx.checks.print();
    return ctx.checks.failures() == 0 ? 0 : 1;
}
