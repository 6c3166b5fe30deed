// Timing figures of one cyclic frame from its time stamps on the bus, in a
// form that puts different senders side by side: one "FIGURE key=value ..."
// line each, the same keys for the broadcast manager's reference and for
// the library's own slots.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vmtest {

// How a frame's grid slot is found; grid slot k is due at the grid's
// start + k * period.
enum class Indexing {
    // Frame i is in grid slot i, the grid starts at the first frame: a sender that
    // never skips, late or not.
    Ordinal,
    // A sender on a fixed grid that skips and is never early: the grid is
    // where in the period most frames come, and a frame is in the grid slot it
    // is late for by up to three quarters of a period (or early by up to a
    // quarter). Of two frames in one grid slot, the earlier is the late
    // frame of the grid slot before, when that one has no frame.
    FixedGrid,
};

struct GridFigures {
    int frames = 0;    // frames on the bus
    int64_t slots = 0; // grid slots from the first frame to the last, both counted
    double spanS = 0;  // first to last stamp
    // How fast the frames fall behind their grid, in ppm of the grid's time:
    // the least-squares slope of the lateness against the due time, over
    // every frame (Ordinal), or over the earliest quarter of the frames by
    // lateness (FixedGrid: the others carry the wake-ups' jitter). A fixed
    // grid shows 0 however late its wake-ups come; a sender that arms each
    // frame from the last one shows its handling delay.
    double driftPpm = 0;
    std::vector<double> tenthsLateP50Us; // the median lateness of each tenth of the frames
    // Stamp minus its grid slot's due time on the grid Indexing finds (p50, p99
    // of the frames), and the gap between consecutive frames, in
    // microseconds.
    double lateP50Us = 0;
    double lateP99Us = 0;
    double gapP50Us = 0;
    double gapP99Us = 0;
};

// Needs at least two stamps, in microseconds, in order.
GridFigures gridFigures(const std::vector<int64_t> &stampsUs, int64_t periodUs, Indexing indexing);

// A frame as the library's observation hook reports it: its grid slot, and
// the kernel's stamp of its echo (CLOCK_MONOTONIC), which is candump's
// stamp of it on the other clock.
struct DueStamp {
    int64_t gridSlot;
    int64_t dueNs;   // as the library computed it
    int64_t stampNs; // its echo
};

// How fast a sender's frames fall behind the grid of the nominal period,
// from its first frame's due time, and how well that is known. The lateness
// of a frame (stamp minus due time) is the wake-up's latency: never below
// some floor, with a long tail whose level follows the host's load. So the
// drift is fitted through the least late frame of each of `windows` equal
// spans of the run (the floor, free of the tail), and its standard error
// comes from those points' scatter about the line, which holds the load's
// slow changes; an error taken over all frames as if each were independent
// would claim far less than the load lets one know.
struct DriftFit {
    double ppm = 0;
    double standardErrorPpm = 0;
    int points = 0;              // windows with a frame
    std::vector<double> floorUs; // their least lateness, in order
};
DriftFit fitDrift(const std::vector<DueStamp> &frames, int64_t periodNs, int windows = 100);

// True when the fit leaves no doubt that the drift is beyond limitPpm: by
// more than three standard errors.
bool driftBeyond(const DriftFit &fit, double limitPpm);

// Stamp minus the library's due time of each frame, in microseconds: p50, p99.
struct Lateness {
    double p50Us = 0;
    double p99Us = 0;
};
Lateness latenessOf(const std::vector<DueStamp> &frames);

// "FIGURE " + labels + the figures as key=value pairs.
std::string figureLine(const std::string &labels, const GridFigures &figures);

// "FIGURE " + labels + a counted message's figures: its count, the frames on
// the bus (one stamp each, in order), the frames its sender counted, those
// of them not on the bus, and the rate of frames on the bus.
std::string countFigureLine(const std::string &labels, uint32_t count, uint32_t counted,
                            const std::vector<int64_t> &stampsUs);

} // namespace vmtest
