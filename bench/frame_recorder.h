// Keeps what the library's observation hook reports for handles 1..N of
// slots 1..M, in storage reserved up front so that the transmit thread never
// allocates. Written by the transmit thread only; read once the slots are
// restored, which hands every frame on.
#pragma once

#include "host/observe.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <vector>

namespace z4736bench {

struct Sample {
    int64_t gridSlot;
    int64_t dueNs;
    int64_t startNs;
    int64_t endNs;
    int64_t handedOnNs; // when the hook saw it
    uint32_t bits;
};

class FrameRecorder {
public:
    FrameRecorder(size_t slots, size_t handles, size_t capacity)
        : handles_(handles), samples_(slots * handles)
    {
        for (std::vector<Sample> &s : samples_)
            s.reserve(capacity);
    }

    static void observe(const z4736::observe::SentFrame &f, void *self)
    {
        auto *r = static_cast<FrameRecorder *>(self);
        if (f.slot < 1 || f.handle < 1 || f.handle > r->handles_ ||
            (f.slot - 1u) * r->handles_ >= r->samples_.size())
            return;
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        std::vector<Sample> &s = r->samples_[(f.slot - 1u) * r->handles_ + (f.handle - 1u)];
        if (s.size() < s.capacity())
            s.push_back({f.gridSlot, f.dueNs, f.startNs, f.endNs,
                         static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec, f.bits});
        else
            ++r->overflow_;
    }

    const std::vector<Sample> &of(uint8_t slot, uint8_t handle) const
    {
        return samples_[(slot - 1u) * handles_ + (handle - 1u)];
    }
    uint64_t overflow() const { return overflow_; }

private:
    size_t handles_;
    std::vector<std::vector<Sample>> samples_;
    uint64_t overflow_ = 0;
};

} // namespace z4736bench
