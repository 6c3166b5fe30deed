// One case of trace_targets_test, in a process of its own: traces to where
// Z4736_TRACE says, opens slots 1 and 2, sends kFramesSent frames and ends
// either by Restore (slot 1 while slot 2 stays open, then slot 2) or by
// returning from main with both modules open. Prints "key=value" lines on
// standard output, "sending=1" once every message is enabled; the last ones
// come from a static destructor that runs after the library's teardown.
//
// usage: z4736_trace_target_helper restore|exit [small-disk DIR COPY]
//   small-disk: the trace is a file that cannot grow: DIR/NAME, NAME being
//   COPY's, on a 16 KiB tmpfs that the helper mounts in a mount namespace of
//   its own where it may (copied to COPY at the end), else COPY itself under
//   an 8 KiB file-size limit. Room comes back once lines are lost, so that lines
//   follow the loss. SIGXFSZ keeps its default action, which ends the
//   process: the library must keep it off the program.
#include "driver_calls.h"
#include "trace_target.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

int64_t microsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
}

void put(const char *key, long long value) { std::printf("%s=%lld\n", key, value); }

// Runs last: after the library's statics are gone.
struct AfterTeardown {
    Clock::time_point mainReturned{};
    std::string copyFrom, copyTo;

    ~AfterTeardown()
    {
        if (mainReturned != Clock::time_point{})
            put("exit_us", microsSince(mainReturned));
        int error = 0;
        put("lost", static_cast<long long>(z4736_trace_lost(&error)));
        put("lost_errno", error);
        std::error_code failed;
        if (!copyFrom.empty())
            std::filesystem::copy_file(copyFrom, copyTo, std::filesystem::copy_options::overwrite_existing,
                                       failed);
        std::fflush(stdout);
    }
} g_after;

bool writeFile(const std::string &path, const std::string &text)
{
    FILE *f = std::fopen(path.c_str(), "w");
    if (!f)
        return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

// A user namespace, where root is not: creating files in the tmpfs needs
// this uid mapped.
bool enterUserNamespace()
{
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    return unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 && writeFile("/proc/self/setgroups", "deny") &&
           writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
           writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

// A 16 KiB tmpfs on dir, seen by this process alone, half filled.
bool mountSmallDisk(const std::string &dir)
{
    const bool ns = getuid() == 0 ? unshare(CLONE_NEWNS) == 0 : enterUserNamespace();
    return ns && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=16k") == 0 &&
           writeFile(dir + "/filler", std::string(8192, 'x'));
}

// Sets up the small disk; returns what gives room back.
std::function<void()> smallDisk(const std::string &dir, const std::string &copy)
{
    if (mountSmallDisk(dir)) {
        std::printf("disk=tmpfs\n");
        const std::string trace = dir + "/" + std::filesystem::path(copy).filename().string();
        setenv("Z4736_TRACE", trace.c_str(), 1);
        g_after.copyFrom = trace;
        g_after.copyTo = copy;
        return [dir] { unlink((dir + "/filler").c_str()); };
    }
    std::printf("disk=file-size-limit\n");
    setenv("Z4736_TRACE", copy.c_str(), 1);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 8192;
    setrlimit(RLIMIT_FSIZE, &limit);
    return [] {
        rlimit more{};
        getrlimit(RLIMIT_FSIZE, &more);
        more.rlim_cur = 16384;
        setrlimit(RLIMIT_FSIZE, &more);
    };
}

int drive(int argc, char **argv)
{
    using namespace z4736test;
    if (argc < 2)
        return 64;
    const bool restore = std::strcmp(argv[1], "restore") == 0;
    std::function<void()> giveRoom;
    if (argc == 5 && std::strcmp(argv[2], "small-disk") == 0)
        giveRoom = smallDisk(argv[3], argv[4]);

    const auto initStart = Clock::now();
    const int32_t init = Z4736_Init(1);
    put("init_us", microsSince(initStart));
    put("init", init);
    if (init != Z4736_OK)
        return 0;
    if (openSlot(1) != Z4736_OK || openSlot(2) != Z4736_OK)
        return 2;

    uint8_t handles[kMessages] = {};
    for (uint8_t i = 0; i < kMessages; ++i) {
        const Msg msg{.id = static_cast<uint32_t>(0x100 + i), .period = 5, .count = kFramesPerMessage};
        if (addMessage(slotOfMessage(i), msg, handles[i]) != Z4736_OK)
            return 3;
    }
    for (uint8_t i = 0; i < kMessages; ++i)
        if (Z4736_EnableCyclicTxMsg(slotOfMessage(i), handles[i]) != Z4736_OK)
            return 4;
    put("sending", 1);
    std::fflush(stdout);
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    for (uint8_t i = 0; i < kMessages; ++i) {
        while (restOf(slotOfMessage(i), handles[i]) != 0) {
            if (giveRoom && z4736_trace_lost(nullptr) > 0) {
                giveRoom();
                giveRoom = nullptr;
            }
            if (Clock::now() > deadline)
                return 5;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    put("sent", kFramesSent);

    if (restore) {
        const auto flushStart = Clock::now();
        put("restore_flush", Z4736_RestoreZ4736(1)); // slot 2 keeps the trace open
        put("restore_flush_us", microsSince(flushStart));
        const auto closeStart = Clock::now();
        put("restore_close", Z4736_RestoreZ4736(2));
        put("restore_close_us", microsSince(closeStart));
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const int status = drive(argc, argv);
    std::fflush(stdout);
    g_after.mainReturned = Clock::now();
    return status;
}
