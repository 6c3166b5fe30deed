/*
 * Checks a recorded trace, and the frames an observer saw, against the timing of a serial bus. The
 * two filters pick one slot and keep the input order, which the pairwise checks rely on because
 * they compare each entry with the one before it. Failures go to GoogleTest; a failed ASSERT
 * leaves only the helper, so the calling test runs on.
 */
#include "bus_checks.h"

#include "reference_frame.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace z4736test {

std::vector<TraceLine> linesOf(const TraceContents &trace, int slot)
{
    std::vector<TraceLine> out;
    std::copy_if(trace.lines.begin(), trace.lines.end(), std::back_inserter(out),
                 [&](const TraceLine &l) { return l.slot == slot; });
    return out;
}

std::vector<Sent> framesOf(const std::vector<Sent> &frames, int slot)
{
    std::vector<Sent> out;
    std::copy_if(frames.begin(), frames.end(), std::back_inserter(out),
                 [&](const Sent &f) { return f.slot == slot; });
    return out;
}

// Equal stamps pass. The first break ends the check, and its message counts lines from 1.
void expectSortedByTime(const TraceContents &trace)
{
    for (size_t i = 1; i < trace.lines.size(); ++i)
        if (trace.lines[i].micros < trace.lines[i - 1].micros) {
            ADD_FAILURE() << "line " << i + 1 << " is earlier than the line before it";
            return;
        }
}

void expectNoOverlap(const std::vector<TraceLine> &lines, uint8_t baud)
{
    const double bitUs = static_cast<double>(bitNsOfBaud(baud)) / 1000.0;
    for (size_t i = 1; i < lines.size(); ++i) {
        // Stamps mark the end of a frame, so the gap must hold the whole later frame. The 1 us of
        // slack covers whole-microsecond stamps: for a frame of 222 us, a gap of 221 passes and
        // 220 fails.
        const double gap = static_cast<double>(lines[i].micros - lines[i - 1].micros);
        const double bitTime = referenceFrameBits(lines[i]) * bitUs;
        if (gap < bitTime - 1.0) {
            ADD_FAILURE() << "slot " << lines[i].slot << " line " << i << ": " << gap
                          << " us after the one before, "
                          << "its frame takes " << bitTime << " us";
            return;
        }
    }
}

void expectTraceIsTheBusClock(const std::vector<TraceLine> &lines, const std::vector<Sent> &frames)
{
    ASSERT_EQ(lines.size(), frames.size()) << "the trace and the observer saw different frames";
    if (lines.empty())
        return;
    // One offset for every line: stamp = end of frame on the bus clock + offset.
    const int64_t offset = lines[0].micros - frames[0].endNs / 1000;
    for (size_t i = 0; i < lines.size(); ++i) {
        ASSERT_EQ(lines[i].id, frames[i].id) << "frame " << i;
        // Dividing to whole microseconds can shift a difference by one: ends at 1999 and 3000 ns
        // become 1 and 3.
        const int64_t d = lines[i].micros - frames[i].endNs / 1000 - offset;
        ASSERT_LE(std::abs(d), 1) << "frame " << i << " is stamped " << d << " us off the bus clock";
    }
}

void expectNeverIdleWhileAFrameWaits(const std::vector<Sent> &frames, uint8_t baud)
{
    const int64_t bitNs = bitNsOfBaud(baud);
    int64_t busyFrom = 0; // start of the run of back-to-back frames the current one belongs to
    int64_t freeAt = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        const Sent &f = frames[i];
        ASSERT_GE(f.startNs, f.dueNs) << "frame " << i << " started before it was due";
        ASSERT_GE(f.startNs, freeAt) << "frame " << i << " started while the bus was busy";
        if (i == 0 || f.startNs > freeAt)
            busyFrom = f.startNs;
        if (f.startNs > f.dueNs) {
            ASSERT_EQ(f.startNs, freeAt) << "frame " << i << " waited but did not start as the bus came free";
            // Catches what the check above lets through: a frame due at 50000 ns that starts just
            // as another, begun at 60000 on an idle bus, ends.
            ASSERT_LE(busyFrom, f.dueNs) << "frame " << i << " waited while the bus was idle";
        }
        freeAt = f.startNs + int64_t{f.bits} * bitNs;
    }
}

double carriedLoad(const std::vector<TraceLine> &lines, uint8_t baud, double fromUs, double toUs)
{
    double busy = 0;
    for (const TraceLine &l : lines) {
        const LineOnBus b = lineOnBus(l, baud);
        // Only the part inside the window counts: with a window of 0 to 1000, a frame busy from
        // 900 to 1100 adds 100, a load of 0.1. The outer max drops frames wholly outside.
        busy += std::max(0.0, std::min(toUs, b.startUs + b.busyUs) - std::max(fromUs, b.startUs));
    }
    return busy / (toUs - fromUs);
}

} // namespace z4736test
