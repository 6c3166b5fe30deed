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
    Ordinal,     // frame i is slot i: a sender that never skips, late or not
    NearestSlot, // the slot nearest the stamp: a sender on a fixed grid that skips
};

struct GridFigures {
    int frames = 0;      // frames on the bus
    int64_t slots = 0;   // grid slots from the first frame to the last, both counted
    double spanS = 0;    // first to last stamp
    double driftPpm = 0; // how much longer the grid ran than period * (slots - 1)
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
