// When the driver library loads libnl: only once a SocketCAN slot asks for
// its interface, never at start and never for a simulated slot; and a
// mapped slot whose libnl cannot be loaded fails with Z4736_E_SOCKET while
// the process and its simulated slots go on. Each case runs
// z4736_netlink_load_helper in an environment of its own: the loader reads
// LD_LIBRARY_PATH when a process starts, and a folder on it that holds a
// libnl under its run-time name stands in for a broken installation.
#include "z4736.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char **environ;

namespace {

namespace fs = std::filesystem;

// What the folder on LD_LIBRARY_PATH holds in place of the real libnl.
enum class Broken {
    Nothing,               // no folder: the system's libnl
    RouteNotALibrary,      // libnl-route-3.so.200 is a text file
    CoreNotALibrary,       // libnl-3.so.200, which libnl-route-3 needs, is a text file
    RouteWithoutFunctions, // libnl-route-3.so.200 is a library without libnl's functions
};

struct HelperRun {
    bool exited = false;
    int exitCode = -1;
    std::string output;
};

// A folder of its own under the test's temporary folder, removed with it.
class Folder {
public:
    Folder()
    {
        std::string pattern = (fs::temp_directory_path() / "z4736-netlink-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr)
            path_ = pattern;
    }
    ~Folder()
    {
        if (!path_.empty())
            fs::remove_all(path_);
    }
    Folder(const Folder &) = delete;
    Folder &operator=(const Folder &) = delete;
    const fs::path &path() const { return path_; }

private:
    fs::path path_;
};

// The folder LD_LIBRARY_PATH names for `broken`, made in `scratch`; empty
// for Broken::Nothing.
std::string libraryFolder(Broken broken, const Folder &scratch)
{
    const auto notALibrary = [&](const char *soname) {
        std::ofstream(scratch.path() / soname) << "not a shared library\n";
        return scratch.path().string();
    };
    switch (broken) {
    case Broken::Nothing:
        return {};
    case Broken::RouteNotALibrary:
        return notALibrary("libnl-route-3.so.200");
    case Broken::CoreNotALibrary:
        return notALibrary("libnl-3.so.200");
    case Broken::RouteWithoutFunctions:
        return Z4736_NETLINK_STUB_DIR;
    }
    return {};
}

// Runs the helper on `slots` with slot 1 mapped to `interface` and, when
// `libraries` is not empty, LD_LIBRARY_PATH set to it; no other Z4736_
// setting and no other LD_LIBRARY_PATH reach it.
HelperRun runHelper(const char *interface, const std::string &libraries,
                    const std::vector<std::string> &slots)
{
    std::vector<std::string> env;
    for (char **e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, "Z4736_", 6) != 0 && std::strncmp(*e, "LD_LIBRARY_PATH=", 16) != 0)
            env.emplace_back(*e);
    }
    env.push_back(std::string("Z4736_SLOT1=") + interface);
    if (!libraries.empty())
        env.push_back("LD_LIBRARY_PATH=" + libraries);
    std::vector<char *> envp;
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    std::vector<std::string> args{Z4736_NETLINK_HELPER};
    args.insert(args.end(), slots.begin(), slots.end());
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    HelperRun run;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned == 0) {
        std::array<char, 512> buf{};
        ssize_t n = 0;
        while ((n = read(out[0], buf.data(), buf.size())) > 0)
            run.output.append(buf.data(), static_cast<size_t>(n));
        int status = 0;
        waitpid(pid, &status, 0);
        run.exited = WIFEXITED(status);
        run.exitCode = run.exited ? WEXITSTATUS(status) : -1;
    }
    close(out[0]);
    return run;
}

struct Case {
    const char *what;
    Broken broken;
    std::vector<std::string> slots; // Init on each, in turn; slot 1 is mapped to lo
    const char *output;             // the helper's lines (loaded, Init codes, loaded)
    const char *loadedAfter;        // its last line, or nullptr where any is right
};

} // namespace

// lo is no CAN interface: a slot mapped to it fails Init with
// Z4736_E_IF_NOT_CAN (21), which only libnl can have told. A libnl that
// cannot be loaded is Z4736_E_SOCKET (24), on every Init of the slot.
TEST(SocketcanNetlink, LibnlIsLoadedOnlyForAMappedSlotAndItsAbsenceFailsThatSlotAlone)
{
    const Case cases[] = {
        {"a program whose slots are simulated never loads libnl, though a slot is mapped",
         Broken::Nothing,
         {"2", "3"},
         "loaded: none\nInit(2): 0\nInit(3): 0\n",
         "loaded: none\n"},
        {"a mapped slot loads libnl at its first Init",
         Broken::Nothing,
         {"1"},
         "loaded: none\nInit(1): 21\n",
         "loaded: libnl-3.so.200 libnl-route-3.so.200\n"},
        {"a libnl-route-3 that is no library fails the mapped slot, not the simulated one",
         Broken::RouteNotALibrary,
         {"1", "1", "2"},
         "loaded: none\nInit(1): 24\nInit(1): 24\nInit(2): 0\n",
         "loaded: none\n"},
        {"a libnl-3 that is no library fails the mapped slot",
         Broken::CoreNotALibrary,
         {"1", "2"},
         "loaded: none\nInit(1): 24\nInit(2): 0\n",
         "loaded: none\n"},
        {"a libnl-route-3 without libnl's functions fails the mapped slot",
         Broken::RouteWithoutFunctions,
         {"1", "2"},
         "loaded: none\nInit(1): 24\nInit(2): 0\n",
         nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Folder scratch;
        ASSERT_FALSE(scratch.path().empty());
        const HelperRun run = runHelper("lo", libraryFolder(c.broken, scratch), c.slots);
        ASSERT_TRUE(run.exited) << "the helper ended by a signal; it printed:\n" << run.output;
        EXPECT_EQ(run.exitCode, 0) << run.output;
        const std::string expected = std::string(c.output) + (c.loadedAfter ? c.loadedAfter : "");
        const size_t lastLine = run.output.rfind("loaded:");
        EXPECT_EQ(c.loadedAfter ? run.output : run.output.substr(0, lastLine), expected);
    }
}
