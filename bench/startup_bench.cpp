// startup_bench PROGRAM BARE [RUNS]: how long each of two programs takes from
// exec to its first window being mapped, and its peak memory, started in
// turn RUNS times each (10 unless told), on the X display of DISPLAY (run it
// under xvfb-run -a). It prints figures and never fails on a time.
//
// The window counts as mapped when the X server reports it (MapNotify on the
// root window, to which the benchmark listens), and the program is then
// ended (SIGTERM); its peak resident memory is what the kernel reports for
// the child at its end (ru_maxrss).
#include "bench_stats.h"

#include <X11/Xlib.h>

#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Run {
    double mapMs = 0;
    double peakMiB = 0;
};

double nowMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Starts program, waits for its first top-level window to be mapped, ends
// it. False when the program ended, or showed nothing for 10 s.
bool runOnce(Display *display, const char *program, Run &run)
{
    XSync(display, True); // forget the events of the run before
    const double start = nowMs();
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        // Qt's notes on the run's set-up (no XDG_RUNTIME_DIR as root) would
        // fill the figures' screen.
        if (!std::getenv("STARTUP_BENCH_STDERR"))
            std::freopen("/dev/null", "w", stderr);
        execl(program, program, static_cast<char *>(nullptr));
        _exit(127);
    }
    bool mapped = false;
    while (!mapped && nowMs() - start < 10000) {
        while (!mapped && XPending(display) > 0) {
            XEvent event{};
            XNextEvent(display, &event);
            mapped = event.type == MapNotify;
        }
        if (mapped)
            break;
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return false;
        pollfd connection{ConnectionNumber(display), POLLIN, 0};
        poll(&connection, 1, 100);
    }
    run.mapMs = nowMs() - start;
    kill(pid, SIGTERM);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return false;
    run.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0; // KiB
    return mapped;
}

struct Figures {
    double median = 0, min = 0, max = 0;
};

Figures figuresOf(const std::vector<double> &values)
{
    return {z4736bench::quantile(values, 0.5), z4736bench::quantile(values, 0),
            z4736bench::quantile(values, 1)};
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s PROGRAM BARE [RUNS]\n", argv[0]);
        return 2;
    }
    const int runs = argc > 3 ? std::atoi(argv[3]) : 10;
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "%s: no X display; run it under xvfb-run -a\n", argv[0]);
        return 1;
    }
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    // The children run on the display, as a user starts them.
    unsetenv("QT_QPA_PLATFORM");

    const char *programs[2] = {argv[1], argv[2]};
    std::vector<double> mapMs[2], peakMiB[2];
    // One of each first, unmeasured, so that both start from a warm cache.
    for (const char *program : programs) {
        Run run;
        if (!runOnce(display, program, run))
            return 1;
    }
    for (int i = 0; i < runs; ++i) {
        for (int p = 0; p < 2; ++p) {
            Run run;
            if (!runOnce(display, programs[p], run)) {
                std::fprintf(stderr, "%s: %s did not run\n", argv[0], programs[p]);
                return 1;
            }
            mapMs[p].push_back(run.mapMs);
            peakMiB[p].push_back(run.peakMiB);
        }
    }
    XCloseDisplay(display);

    std::printf("%d runs each, alternating\n", runs);
    std::printf("%-40s %28s %28s\n", "program", "time to map, ms: p50 (min-max)",
                "peak RSS, MiB: p50 (min-max)");
    Figures map[2], peak[2];
    for (int p = 0; p < 2; ++p) {
        map[p] = figuresOf(mapMs[p]);
        peak[p] = figuresOf(peakMiB[p]);
        std::printf("%-40s %12.1f (%.1f-%.1f) %18.2f (%.2f-%.2f)\n", programs[p], map[p].median, map[p].min,
                    map[p].max, peak[p].median, peak[p].min, peak[p].max);
    }
    std::printf("time to map: %.3f of the bare dialog's (%+.1f ms); peak RSS: %+.2f MiB\n",
                map[0].median / map[1].median, map[0].median - map[1].median,
                peak[0].median - peak[1].median);
    return 0;
}
