// Lock-free ring of N records from exactly one producer thread to exactly
// one consumer thread. Neither side ever waits for the other: a push onto a
// full ring fails.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace z4736 {

template <typename T, size_t N>
class SpscRing {
    static_assert(N > 0 && (N & (N - 1)) == 0, "capacity must be a power of two");

public:
    // Producer thread only.
    bool push(const T &item)
    {
        const uint64_t head = head_.load(std::memory_order_relaxed);
        if (head - tail_.load(std::memory_order_acquire) == N)
            return false;
        slots_[head & kMask] = item;
        head_.store(head + 1, std::memory_order_release);
        return true;
    }

    // Consumer thread only: hands up to `limit` records to f(const T&) in
    // order, then frees their slots. Returns how many it handed over.
    template <typename F>
    size_t consume(size_t limit, F &&f)
    {
        uint64_t tail = tail_.load(std::memory_order_relaxed);
        const uint64_t head = head_.load(std::memory_order_acquire);
        size_t n = 0;
        for (; tail != head && n < limit; ++tail, ++n)
            f(slots_[tail & kMask]);
        tail_.store(tail, std::memory_order_release);
        return n;
    }

    // Consumer thread only: frees every slot at once; returns how many
    // records they held.
    uint64_t discard()
    {
        const uint64_t tail = tail_.load(std::memory_order_relaxed);
        const uint64_t head = head_.load(std::memory_order_acquire);
        tail_.store(head, std::memory_order_release);
        return head - tail;
    }

    // Producer thread only: records pushed and not yet consumed.
    uint64_t held() const
    {
        return head_.load(std::memory_order_relaxed) - tail_.load(std::memory_order_acquire);
    }
    bool full() const { return held() == N; }

    // Records pushed / consumed since reset; any thread.
    uint64_t pushed() const { return head_.load(std::memory_order_acquire); }
    uint64_t consumed() const { return tail_.load(std::memory_order_acquire); }

    // Only while neither side runs.
    void reset()
    {
        head_.store(0, std::memory_order_relaxed);
        tail_.store(0, std::memory_order_relaxed);
    }

private:
    static constexpr uint64_t kMask = N - 1;
    alignas(64) std::atomic<uint64_t> head_{0};
    alignas(64) std::atomic<uint64_t> tail_{0};
    alignas(64) std::array<T, N> slots_{};
};

} // namespace z4736
