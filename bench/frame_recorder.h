// Keeps what the library's observation hook reports for handles 1..N of one
// slot, in storage reserved up front so that the transmit thread never
// allocates. Written by the transmit thread only; read once it has stopped
// sending.
#pragma once

#include "sim/observe.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace z4736bench {

struct Sample {
    int64_t gridSlot;
    int64_t dueNs;
    int64_t sentNs;
};

class FrameRecorder {
public:
    FrameRecorder(uint8_t slot, const std::vector<size_t> &capacityPerHandle) : slot_(slot)
    {
        for (size_t c : capacityPerHandle) {
            samples_.emplace_back();
            samples_.back().reserve(c);
        }
    }

    static void observe(const z4736::observe::SentFrame &f, void *self)
    {
        auto *r = static_cast<FrameRecorder *>(self);
        if (f.slot != r->slot_ || f.handle < 1 || f.handle > r->samples_.size())
            return;
        std::vector<Sample> &s = r->samples_[f.handle - 1u];
        if (s.size() < s.capacity())
            s.push_back({f.gridSlot, f.dueNs, f.startNs});
        else
            ++r->overflow_;
    }

    const std::vector<Sample> &of(uint8_t handle) const { return samples_[handle - 1u]; }
    uint64_t overflow() const { return overflow_; }

private:
    uint8_t slot_;
    std::vector<std::vector<Sample>> samples_;
    uint64_t overflow_ = 0;
};

} // namespace z4736bench
