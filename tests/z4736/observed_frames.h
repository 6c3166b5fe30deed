// Every frame the library's observation hook reports while this lives
// (installed at construction, removed at destruction: make it while no
// message sends). It can also hold the transmit thread up once, on the first
// frame of an identifier at or after a grid slot. Shared by the library's
// timing tests and the VM test; both link z4736_internal.
#pragma once

#include "host/observe.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace z4736test {

class ObservedFrames {
public:
    ObservedFrames() { z4736::observe::setObserver(&ObservedFrames::observe, this); }
    ~ObservedFrames() { z4736::observe::setObserver(nullptr, nullptr); }
    ObservedFrames(const ObservedFrames &) = delete;
    ObservedFrames &operator=(const ObservedFrames &) = delete;

    void stallOn(uint32_t id, int64_t gridSlot, std::chrono::milliseconds d)
    {
        std::lock_guard lock(mutex_);
        stallId_ = id;
        stallSlot_ = gridSlot;
        stallFor_ = d;
    }

    std::vector<z4736::observe::SentFrame> of(uint32_t id)
    {
        std::lock_guard lock(mutex_);
        std::vector<z4736::observe::SentFrame> out;
        for (const auto &f : frames_)
            if (f.id == id)
                out.push_back(f);
        return out;
    }

    std::vector<z4736::observe::SentFrame> all()
    {
        std::lock_guard lock(mutex_);
        return frames_;
    }

private:
    static void observe(const z4736::observe::SentFrame &f, void *self)
    {
        auto *r = static_cast<ObservedFrames *>(self);
        bool stall = false;
        {
            std::lock_guard lock(r->mutex_);
            r->frames_.push_back(f);
            stall = f.id == r->stallId_ && f.gridSlot >= r->stallSlot_;
            if (stall)
                r->stallId_ = UINT32_MAX;
        }
        if (stall)
            std::this_thread::sleep_for(r->stallFor_);
    }

    std::mutex mutex_;
    std::vector<z4736::observe::SentFrame> frames_;
    uint32_t stallId_ = UINT32_MAX;
    int64_t stallSlot_ = -1;
    std::chrono::milliseconds stallFor_{0};
};

} // namespace z4736test
