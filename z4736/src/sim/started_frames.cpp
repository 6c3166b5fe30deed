#include "started_frames.h"

namespace z4736 {

namespace {

BusFrame frameOf(const BusStart &s, const MessageContents &content)
{
    return {s, static_cast<uint8_t>(s.index + 1), content[s.index]};
}

} // namespace

void StartedFrames::run(SimBus &bus, const MessageContents &content, int64_t toNs)
{
    window_.erase(window_.begin(), window_.begin() + static_cast<std::ptrdiff_t>(next_));
    next_ = 0;
    BusStart s{};
    while (stretches_.empty() && bus.startNext(toNs, s)) {
        window_.push_back(frameOf(s, content));
        if (waiting() == kWindow) // from the next frame on, the bus as it is now
            stretches_.push_back({bus, content, kNeverNs});
    }
    // A stretch computes the rest again when their turn comes: here only
    // the bus moves on.
    if (stretches_.empty())
        bus.advance(toNs, [](const BusStart &) {});
    else
        bus.skipTo(toNs);
    if (!stretches_.empty())
        stretches_.back().untilNs = bus.timeNs();
    refill();
}

uint64_t StartedFrames::changed(const SimBus &bus, const MessageContents &content)
{
    // With no stretch, the window has room for the next frame (refill() and
    // run() begin one once it is full), which run() keeps as it starts.
    if (stretches_.empty())
        return 0;
    uint64_t dropped = 0;
    if (stretches_.size() == kMaxStretches) {
        Stretch &oldest = stretches_.front();
        dropped = oldest.bus.skipTo(oldest.untilNs);
        stretches_.erase(stretches_.begin());
    }
    stretches_.push_back({bus, content, bus.timeNs()});
    return dropped;
}

const BusFrame *StartedFrames::front()
{
    if (next_ == window_.size()) {
        window_.clear();
        next_ = 0;
        refill();
    }
    return next_ < window_.size() ? &window_[next_] : nullptr;
}

void StartedFrames::refill()
{
    while (!stretches_.empty() && waiting() < kWindow) {
        Stretch &oldest = stretches_.front();
        BusStart s{};
        if (oldest.bus.startNext(oldest.untilNs, s)) {
            window_.push_back(frameOf(s, oldest.content));
            continue;
        }
        // Done. The last stretch done is where the bus is now, and the bus's
        // next frames wait in the window again.
        stretches_.erase(stretches_.begin());
    }
}

uint64_t StartedFrames::clear()
{
    uint64_t frames = waiting();
    for (Stretch &stretch : stretches_)
        frames += stretch.bus.skipTo(stretch.untilNs);
    window_.clear();
    next_ = 0;
    stretches_.clear();
    return frames;
}

} // namespace z4736
