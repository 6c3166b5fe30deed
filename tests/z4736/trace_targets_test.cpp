// The trace pointed at what people point logs at, as a candump log and as
// pcapng. Each case runs z4736_trace_target_helper in a process of its own
// under a deadline, so a hang fails the case instead of holding up ctest,
// and checks: the codes the caller sees; that Init, Restore and exit return
// within the trace's wait; that the file holds only whole lines or blocks,
// also where the helper was killed (SIGKILL) while it sent, all of them read
// by python-can and log2asc (a log) or tshark and capinfos (pcapng); and
// that every frame sent is either in the file or counted lost, with its
// cause. Each case prints one row of the table the figures come from.
#include "trace_lines.h"
#include "trace_pcapng.h"
#include "trace_readers.h"
#include "trace_target.h"
#include "z4736.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#ifndef Z4736_TARGET_HELPER
#error "Z4736_TARGET_HELPER must name the helper program"
#endif

// Runs the trace against a table of targets, one spawned helper process per case. prepare makes
// the target and sets the environment, runHelper serves the helper's stdout and the FIFO in one
// poll loop, contents names a file holding what arrived, and the test weighs its lines against the
// helper's lost count. The order matters: the FIFO's read end is open before the helper starts,
// and contents may run only after runHelper has read the FIFO into reader_.data.
extern char **environ;

namespace z4736test {
namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// The wait the header promises, and room on top for a loaded machine's
// scheduling; a call that waits on the target for good (the fault this
// guards against) is stopped by kHelperDeadline.
constexpr long long kWaitLimitUs = (Z4736_TRACE_WAIT_MS + 150) * 1000LL;
constexpr auto kHelperDeadline = std::chrono::seconds(30);
// What a reader that stops or goes away reads first.
constexpr size_t kReadFirst = 4096;
// The small disk's room before the helper gives more (trace_target_helper).
constexpr size_t kFirstRoom = 8192;
// How long a killed helper sends before its SIGKILL.
constexpr auto kSendBeforeKill = std::chrono::milliseconds(150);

enum class Target {
    RegularFile,
    DevFull,
    FifoNoReader,
    FifoReader,
    FifoStalledReader,
    FifoReaderGoesAway,
    SmallDisk,
    Directory,
    MissingFolder,
};
enum class Ending { Restore, Exit, Kill };
enum class Format { CandumpLog, Pcapng };
enum class Loss { None, Some, All };

// When init is not Z4736_OK the test returns before it looks at loss and causes, so those two
// matter only in rows whose Init succeeds.
struct TargetCase {
    const char *name;
    Target target;
    Ending ending;
    int32_t init;
    Loss loss;
    std::array<int, 2> causes; // the errno values a loss may give
};

// Lines on a FIFO: read while the helper runs, as the case says. A reader
// that stops reads kReadFirst bytes, then nothing until the helper has
// ended; one that goes away closes the FIFO after kReadFirst bytes.
struct Reader {
    enum class Kind { ReadsAll, Stops, GoesAway };
    // -1 means no FIFO is open. runHelper sets it back when it closes the FIFO, so that TearDown
    // does not close the descriptor again.
    int fd = -1;
    Kind kind = Kind::ReadsAll;
    std::string data;
};

struct HelperRun {
    bool finished = false; // before kHelperDeadline
    int status = -1;
    std::string output;
    std::map<std::string, long long> values;
};

// Appends to into until it holds limit bytes in total, counting what earlier calls left there.
// Stops early at end of file and on an error, which on the non-blocking FIFO includes EAGAIN when
// it is empty for now; the caller tells progress by comparing sizes.
void readSome(int fd, std::string &into, size_t limit)
{
    char buf[4096];
    while (into.size() < limit) {
        const ssize_t n = ::read(fd, buf, std::min(sizeof buf, limit - into.size()));
        if (n <= 0)
            return;
        into.append(buf, static_cast<size_t>(n));
    }
}

// Runs the helper to its end, or with `kill` until kSendBeforeKill after
// it said it sends, and then kills it.
HelperRun runHelper(const std::vector<std::string> &args, Reader &reader, bool kill)
{
    HelperRun run;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return run;
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return run;
    }

    const auto deadline = Clock::now() + kHelperDeadline;
    auto killAt = Clock::time_point::max();
    bool outputOpen = true;
    bool reading = reader.fd >= 0;
    while (outputOpen && Clock::now() < deadline) {
        if (kill && killAt == Clock::time_point::max() && run.output.find("sending=1\n") != std::string::npos)
            killAt = Clock::now() + kSendBeforeKill;
        if (Clock::now() >= killAt) {
            ::kill(pid, SIGKILL);
            break;
        }
        pollfd fds[] = {{out[0], POLLIN, 0}, {reader.fd, POLLIN, 0}};
        poll(fds, reading ? 2 : 1, 10);
        if (fds[0].revents) {
            char buf[1024];
            const ssize_t n = ::read(out[0], buf, sizeof buf);
            if (n > 0)
                run.output.append(buf, static_cast<size_t>(n));
            else
                outputOpen = false;
        }
        if (reading && fds[1].revents) {
            const size_t before = reader.data.size();
            readSome(reader.fd, reader.data, reader.kind == Reader::Kind::ReadsAll ? SIZE_MAX : kReadFirst);
            // Nothing read on a ready FIFO: its writer has closed it.
            reading = reader.data.size() > before &&
                      (reader.kind == Reader::Kind::ReadsAll || reader.data.size() < kReadFirst);
            if (!reading && reader.kind == Reader::Kind::GoesAway) {
                ::close(reader.fd);
                reader.fd = -1;
            }
        }
    }
    run.finished = !outputOpen || Clock::now() >= killAt;
    if (!run.finished)
        ::kill(pid, SIGKILL);
    waitpid(pid, &run.status, 0);
    ::close(out[0]);
    if (reader.fd >= 0) // what the stalled reader left in the FIFO
        readSome(reader.fd, reader.data, SIZE_MAX);

    std::istringstream lines(run.output);
    std::string line;
    while (std::getline(lines, line))
        if (const size_t eq = line.find('='); eq != std::string::npos)
            run.values[line.substr(0, eq)] = std::atoll(line.c_str() + eq + 1);
    return run;
}

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string errnoName(long long error) { return error == 0 ? "-" : std::strerror(static_cast<int>(error)); }

const char *extensionOf(Format format) { return format == Format::Pcapng ? ".pcapng" : ".log"; }

class TraceTargets : public ::testing::TestWithParam<std::tuple<TargetCase, Format>> {
protected:
    // The test name has a slash before the parameter's name, replaced so that the case gets one
    // folder and not two nested ones. The process id keeps test programs running side by side
    // apart.
    void SetUp() override
    {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '_');
        dir_ = ::testing::TempDir() + "z4736-targets-" + std::to_string(getpid()) + "/" + name;
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override
    {
        if (reader_.fd >= 0)
            ::close(reader_.fd);
        if (!HasFailure())
            fs::remove_all(dir_);
        else
            std::fprintf(stderr, "case kept: %s\n", dir_.c_str());
        unsetenv("Z4736_TRACE");
    }

    // Makes the target; returns the helper's arguments and sets Z4736_TRACE.
    // Every name ends as the format's do: /dev/full through a link.
    std::vector<std::string> prepare(const TargetCase &c, Format format)
    {
        const std::string ext = extensionOf(format);
        std::vector<std::string> args = {Z4736_TARGET_HELPER,
                                         c.ending == Ending::Restore ? "restore" : "exit"};
        const std::string file = dir_ + "/trace" + ext;
        std::string trace = file;
        switch (c.target) {
        case Target::RegularFile:
        case Target::SmallDisk:
            break;
        case Target::DevFull:
            trace = dir_ + "/full" + ext;
            EXPECT_EQ(symlink("/dev/full", trace.c_str()), 0) << std::strerror(errno);
            break;
        case Target::FifoNoReader:
        case Target::FifoReader:
        case Target::FifoStalledReader:
        case Target::FifoReaderGoesAway:
            trace = dir_ + "/fifo" + ext;
            EXPECT_EQ(mkfifo(trace.c_str(), 0600), 0) << std::strerror(errno);
            if (c.target != Target::FifoNoReader) {
                reader_.fd = ::open(trace.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                reader_.kind = c.target == Target::FifoStalledReader    ? Reader::Kind::Stops
                               : c.target == Target::FifoReaderGoesAway ? Reader::Kind::GoesAway
                                                                        : Reader::Kind::ReadsAll;
            }
            break;
        case Target::Directory:
            trace = dir_ + "/folder" + ext;
            fs::create_directories(trace);
            break;
        case Target::MissingFolder:
            trace = dir_ + "/missing/trace" + ext;
            break;
        }
        if (c.target == Target::SmallDisk) {
            fs::create_directories(dir_ + "/disk");
            args.insert(args.end(), {"small-disk", dir_ + "/disk", file});
        }
        setenv("Z4736_TRACE", trace.c_str(), 1);
        return args;
    }

    // The lines or blocks the library left: the file, or what came through
    // the FIFO (up to where a reader that went away cut it off).
    std::string contents(const TargetCase &c, Format format)
    {
        const std::string file = dir_ + "/trace" + extensionOf(format);
        if (c.target == Target::FifoReaderGoesAway)
            reader_.data.erase(format == Format::Pcapng ? parsePcapng(reader_.data).whole
                                                        : reader_.data.rfind('\n') + 1);
        if (c.target == Target::FifoReader || c.target == Target::FifoStalledReader ||
            c.target == Target::FifoReaderGoesAway) {
            std::ofstream(file, std::ios::binary) << reader_.data;
            return file;
        }
        return c.target == Target::DevFull ? std::string() : file;
    }

    std::string dir_;
    Reader reader_;
};

const char *endingName(Ending ending)
{
    switch (ending) {
    case Ending::Restore:
        return "Restore";
    case Ending::Exit:
        return "exit";
    case Ending::Kill:
        return "SIGKILL";
    }
    return "";
}

void printRow(const TargetCase &c, Format format, const HelperRun &run, long long readBack)
{
    static bool headed = false;
    if (!headed) {
        std::printf(
            "\n| case | Init | Restore, one of two open (ms) | Restore, last (ms) | exit (ms) | lines "
            "lost (cause) | lines read back |\n|---|---|---|---|---|---|---|\n");
        headed = true;
    }
    auto ms = [&](const char *key) {
        const auto it = run.values.find(key);
        char buf[32];
        std::snprintf(buf, sizeof buf, it == run.values.end() ? "-" : "%.1f",
                      it == run.values.end() ? 0.0 : static_cast<double>(it->second) / 1000.0);
        return std::string(buf);
    };
    const auto value = [&](const char *key) { return run.values.count(key) ? run.values.at(key) : -1; };
    std::printf("| %s, %s, %s | %lld | %s | %s | %s | %lld (%s) | %lld |\n", c.name, endingName(c.ending),
                format == Format::Pcapng ? "pcapng" : "log", value("init"), ms("restore_flush_us").c_str(),
                ms("restore_close_us").c_str(), ms("exit_us").c_str(), value("lost"),
                run.values.count("lost") ? errnoName(value("lost_errno")).c_str() : "not told", readBack);
    std::fflush(stdout);
}

// What python-can and log2asc (a log), or tshark and capinfos (pcapng),
// read of the file, each checked against the lines or packets it holds.
void expectToolsRead(const std::string &file, Format format, long long lines)
{
    std::string why;
    if (format == Format::CandumpLog) {
        EXPECT_EQ(pythonCanCount(file, why), lines) << why;
        EXPECT_EQ(log2ascCount(file, why), lines) << why;
        return;
    }
    const TsharkRead tshark = tsharkFields(file, "-e frame.number");
    EXPECT_EQ(tshark.status, 0) << tshark.warnings;
    EXPECT_EQ(tshark.warnings, "") << "tshark did not read every block";
    EXPECT_EQ(static_cast<long long>(tshark.rows.size()), lines);
    EXPECT_EQ(capinfosCount(file), lines);
}

TEST_P(TraceTargets, CodesWaitsLinesAndLoss)
{
    const auto &[c, format] = GetParam();
    if (format == Format::Pcapng) {
        ASSERT_TRUE(haveWiresharkTools()) << kInstallTshark;
    }
    const std::vector<std::string> args = prepare(c, format);
    const HelperRun run = runHelper(args, reader_, c.ending == Ending::Kill);
    ASSERT_TRUE(run.finished) << "the helper hung; killed after " << kHelperDeadline.count() << " s:\n"
                              << run.output;
    if (c.ending == Ending::Kill) {
        ASSERT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGKILL)
            << "helper status " << run.status << ":\n"
            << run.output;
    } else {
        ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0)
            << "helper status " << run.status << ":\n"
            << run.output;
    }
    std::map<std::string, long long> v = run.values;
    std::vector<const char *> reported = {"init", "init_us"};
    if (c.ending != Ending::Kill)
        reported.insert(reported.end(), {"exit_us", "lost", "lost_errno"});
    if (c.init == Z4736_OK && c.ending != Ending::Kill)
        reported.push_back("sent");
    if (c.init == Z4736_OK && c.ending == Ending::Restore)
        reported.insert(reported.end(),
                        {"restore_flush", "restore_flush_us", "restore_close", "restore_close_us"});
    for (const char *key : reported)
        ASSERT_EQ(v.count(key), 1u) << "the helper did not report " << key << ":\n" << run.output;

    EXPECT_EQ(v["init"], c.init);
    EXPECT_LE(v["init_us"], kWaitLimitUs) << "Init waited on the target";
    if (c.ending != Ending::Kill) {
        EXPECT_LE(v["exit_us"], kWaitLimitUs) << "exit waited on the target";
    }
    if (c.init != Z4736_OK) {
        EXPECT_EQ(v["lost"], 0);
        printRow(c, format, run, 0);
        return;
    }
    if (c.ending != Ending::Kill) {
        EXPECT_EQ(v["sent"], kFramesSent);
    }
    if (c.ending == Ending::Restore) {
        EXPECT_EQ(v["restore_flush"], Z4736_OK);
        EXPECT_EQ(v["restore_close"], Z4736_OK);
        EXPECT_LE(v["restore_flush_us"], kWaitLimitUs) << "Restore of one module waited on the target";
        EXPECT_LE(v["restore_close_us"], kWaitLimitUs) << "Restore of the last module waited on the target";
    }

    const std::string file = contents(c, format);
    const std::string text = file.empty() ? std::string() : readFile(file);
    if (format == Format::Pcapng) {
        EXPECT_EQ(parsePcapng(text).whole, text.size()) << "the file ends inside a block";
    } else {
        EXPECT_TRUE(text.empty() || text.back() == '\n') << "the file ends inside a line";
    }
    const TraceContents trace = file.empty() ? TraceContents{} : readTrace(file);
    EXPECT_TRUE(trace.ok) << "a broken line or block: " << trace.badLine;
    const auto lines = static_cast<long long>(trace.lines.size());
    if (lines > 0)
        expectToolsRead(file, format, lines);
    if (c.ending == Ending::Kill) {
        // Its lost count went with it; what it wrote before is whole.
        EXPECT_GT(lines, 0);
        EXPECT_LT(lines, kFramesSent) << "the helper was killed after it had sent everything";
        printRow(c, format, run, lines);
        return;
    }

    const long long lost = v["lost"];
    if (c.target == Target::FifoReaderGoesAway) // the FIFO's unread lines went with its reader
        EXPECT_LE(lines + lost, kFramesSent);
    else
        EXPECT_EQ(lines + lost, kFramesSent) << "lines neither in the file nor counted lost";
    switch (c.loss) {
    case Loss::None:
        EXPECT_EQ(lost, 0);
        break;
    case Loss::All:
        EXPECT_EQ(lost, kFramesSent);
        break;
    case Loss::Some:
        EXPECT_GT(lost, 0);
        EXPECT_GT(lines, 0);
        break;
    }
    if (lost > 0) {
        EXPECT_TRUE(v["lost_errno"] == c.causes[0] || v["lost_errno"] == c.causes[1])
            << "cause: " << errnoName(v["lost_errno"]);
    }
    if (c.target == Target::SmallDisk) {
        EXPECT_GT(text.size(), kFirstRoom) << "no line was written once room came back";
    }
    printRow(c, format, run, lines);
}

constexpr TargetCase kCases[] = {
    {"RegularFileKeepsEveryLine", Target::RegularFile, Ending::Restore, Z4736_OK, Loss::None, {}},
    {"RegularFileKeepsEveryLine", Target::RegularFile, Ending::Exit, Z4736_OK, Loss::None, {}},
    {"DevFullLosesEveryLineToNoSpace", Target::DevFull, Ending::Restore, Z4736_OK, Loss::All, {ENOSPC}},
    {"DevFullLosesEveryLineToNoSpace", Target::DevFull, Ending::Exit, Z4736_OK, Loss::All, {ENOSPC}},
    {"FifoWithoutReaderFailsInitAtOnce",
     Target::FifoNoReader,
     Ending::Restore,
     Z4736_E_TRACE,
     Loss::None,
     {}},
    {"FifoWithReaderKeepsEveryLine", Target::FifoReader, Ending::Restore, Z4736_OK, Loss::None, {}},
    {"FifoWithReaderKeepsEveryLine", Target::FifoReader, Ending::Exit, Z4736_OK, Loss::None, {}},
    {"FifoWhoseReaderStopsLosesLinesNotTime",
     Target::FifoStalledReader,
     Ending::Restore,
     Z4736_OK,
     Loss::Some,
     {EAGAIN}},
    {"FifoWhoseReaderStopsLosesLinesNotTime",
     Target::FifoStalledReader,
     Ending::Exit,
     Z4736_OK,
     Loss::Some,
     {EAGAIN}},
    {"FifoWhoseReaderGoesAwayLosesLinesNotTheProgram",
     Target::FifoReaderGoesAway,
     Ending::Restore,
     Z4736_OK,
     Loss::Some,
     {EPIPE}},
    {"FifoWhoseReaderGoesAwayLosesLinesNotTheProgram",
     Target::FifoReaderGoesAway,
     Ending::Exit,
     Z4736_OK,
     Loss::Some,
     {EPIPE}},
    {"FileThatCannotGrowKeepsWholeLines",
     Target::SmallDisk,
     Ending::Restore,
     Z4736_OK,
     Loss::Some,
     {ENOSPC, EFBIG}},
    {"FileThatCannotGrowKeepsWholeLines",
     Target::SmallDisk,
     Ending::Exit,
     Z4736_OK,
     Loss::Some,
     {ENOSPC, EFBIG}},
    {"RegularFileKeepsWholeLinesThroughAKill", Target::RegularFile, Ending::Kill, Z4736_OK, Loss::None, {}},
    {"FifoKeepsWholeLinesThroughAKill", Target::FifoReader, Ending::Kill, Z4736_OK, Loss::None, {}},
    {"DirectoryFailsInit", Target::Directory, Ending::Restore, Z4736_E_TRACE, Loss::None, {}},
    {"PathInMissingFolderFailsInit", Target::MissingFolder, Ending::Restore, Z4736_E_TRACE, Loss::None, {}},
};

std::string rowName(const ::testing::TestParamInfo<std::tuple<TargetCase, Format>> &row)
{
    const TargetCase &c = std::get<0>(row.param);
    const bool failsInit = c.init != Z4736_OK;
    const char *ending = failsInit                     ? ""
                         : c.ending == Ending::Restore ? "_ByRestore"
                         : c.ending == Ending::Exit    ? "_ByExit"
                                                       : "";
    return std::string(c.name) + ending + (std::get<1>(row.param) == Format::Pcapng ? "_Pcapng" : "_Log");
}

INSTANTIATE_TEST_SUITE_P(Targets, TraceTargets,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(Format::CandumpLog, Format::Pcapng)),
                         rowName);

} // namespace
} // namespace z4736test
