// Timing figures of one cyclic frame from its time stamps on the bus, in a
// form that puts different senders side by side: one "FIGURE key=value ..."
// line each, the same keys for the broadcast manager's reference and for
// the library's own slots.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vmtest {

// How a frame's slot on the grid is found. The grid starts at the first
// frame's stamp; slot k is due at first + k * period.
enum class Indexing {
    Ordinal, // frame i is slot i: a sender that never skips, late or not
    // The slot nearest the stamp: a sender on a fixed grid that skips and is
    // never early. Of two frames nearest one slot, the earlier is the late
    // frame of the slot before, when that one has no frame.
    NearestSlot,
};

struct GridFigures {
    int frames = 0;    // frames on the bus
    int64_t slots = 0; // grid slots from the first frame to the last, both counted
    double spanS = 0;  // first to last stamp
    // How fast the frames fall behind their grid, in ppm of the grid's time:
    // the least-squares slope, against the due time, of the least lateness
    // in each tenth of the frames. A fixed grid shows 0 however late its
    // wake-ups come; a sender that arms each frame from the last one shows
    // its handling delay.
    double driftPpm = 0;
    // Stamp minus its slot's due time (p50, p99 of the frames), and the gap
    // between consecutive frames, in microseconds.
    double lateP50Us = 0;
    double lateP99Us = 0;
    double gapP50Us = 0;
    double gapP99Us = 0;
};

// Needs at least two stamps, in microseconds, in order.
GridFigures gridFigures(const std::vector<int64_t> &stampsUs, int64_t periodUs, Indexing indexing);

// "FIGURE " + labels + the figures as key=value pairs.
std::string figureLine(const std::string &labels, const GridFigures &figures);

} // namespace vmtest
