// The frames a simulated bus has started that are not yet handed on (to the
// trace and the observer), in bus order. They wait while the trace's writer
// is behind: a process that was stopped (SIGSTOP, a debugger, a paused VM)
// and goes on has seconds of frames to hand on at once, more than the
// writer's ring holds.
//
// The first kWindow are kept as computed. The rest are not stored: a bus is
// computed, not measured, so a copy of it taken after the last kept frame
// starts exactly the frames the bus started after that, and computes them
// again when their turn comes. A stretch is such a copy, with the messages'
// contents, and the time up to which the bus ran unchanged: the last
// stretch follows the bus, and a change of the bus or of its messages ends
// it and, while frames wait, begins the next with a copy of the changed
// bus. So what waits costs at most kMaxBytes, however long the process was
// stopped; only a module changed more than kMaxStretches times while its
// frames wait loses frames, the oldest stretch's.
//
// Plain data of one module, guarded by the host's lock.
#pragma once

#include "cyclic_message.h"
#include "sim_bus.h"
#include "z4736.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace z4736 {

using MessageContents = std::array<MessageSpec, Z4736_MAX_MESSAGES>;

// A frame that started on a simulated bus, on its way to the trace and the observer.
struct BusFrame {
    BusStart bus;
    uint8_t handle;
    MessageSpec content; // as it was when the frame started
};

class StartedFrames {
    struct Stretch {
        SimBus bus; // as it was right after the frame before the stretch's first
        MessageContents content;
        int64_t untilNs; // the stretch's frames start at or before this
    };

public:
    static constexpr size_t kWindow = 1024;
    static constexpr size_t kMaxStretches = 32;
    static constexpr size_t kMaxBytes = kWindow * sizeof(BusFrame) + kMaxStretches * sizeof(Stretch);

    StartedFrames() { window_.reserve(256); }

    // Runs bus, whose messages are `content`, up to toNs; the frames it
    // starts wait here.
    void run(SimBus &bus, const MessageContents &content, int64_t toNs);
    // After a change of bus or content, made once run() had brought the bus
    // up to the moment of the change: the frames it starts from then on are
    // those of the changed bus. Returns the frames dropped to stay within
    // kMaxStretches.
    uint64_t changed(const SimBus &bus, const MessageContents &content);

    // The next frame to hand on, computed if need be; nullptr when none waits.
    const BusFrame *front();
    // front() has been handed on.
    void pop() { ++next_; }
    // No frame waits. (False may still mean none: a stretch can turn out to
    // hold no more frames.)
    bool empty() const { return next_ == window_.size() && stretches_.empty(); }
    // Drops every waiting frame; returns how many there were.
    uint64_t clear();

private:
    size_t waiting() const { return window_.size() - next_; }
    // Computes frames of the oldest stretches into the window while it has room.
    void refill();

    std::vector<BusFrame> window_; // from next_ on, the frames that wait
    size_t next_ = 0;
    std::vector<Stretch> stretches_; // the frames after the window, oldest first
};

} // namespace z4736
