// A value that one writer at a time publishes (the caller serialises the
// writers) and any thread reads without a lock. Two buffers: the writer fills
// the one readers are not sent to, then moves the generation on, so a reader
// never waits for a writer. A reader that raced a writer sees the generation
// changed and reads again; it only has to read again when a writer got a new
// value published in the meantime.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace z4736 {

template <typename T>
class SnapshotCell {
    static_assert(std::is_trivially_copyable_v<T>, "a snapshot is copied word by word");
    static constexpr size_t kWords = (sizeof(T) + sizeof(uint64_t) - 1) / sizeof(uint64_t);

public:
    void publish(const T &value)
    {
        std::array<uint64_t, kWords> words{};
        std::memcpy(words.data(), &value, sizeof(T));
        const uint64_t generation = generation_.load(std::memory_order_relaxed);
        std::array<std::atomic<uint64_t>, kWords> &buffer = buffers_[(generation + 1) & 1];
        // Readers of the generation before the current one may still be in
        // this buffer: a reader that sees any of the stores below sees the
        // current generation too once it checks, and reads again. (Release
        // stores and acquire loads rather than fences: the same order, and
        // one ThreadSanitizer can follow.)
        for (size_t i = 0; i < kWords; ++i)
            buffer[i].store(words[i], std::memory_order_release);
        generation_.store(generation + 1, std::memory_order_release);
    }

    // Copies the latest value into out and returns its generation; the copy
    // is whole if current(generation) holds afterwards.
    uint64_t read(T &out) const
    {
        const uint64_t generation = generation_.load(std::memory_order_acquire);
        const std::array<std::atomic<uint64_t>, kWords> &buffer = buffers_[generation & 1];
        std::array<uint64_t, kWords> words;
        for (size_t i = 0; i < kWords; ++i)
            words[i] = buffer[i].load(std::memory_order_acquire);
        // Trivially copyable: a copy of its bytes is a copy of the value.
        std::memcpy(static_cast<void *>(&out), words.data(), sizeof(T));
        return generation;
    }

    // Acquire would do: a reader that then sees the writer's later stores
    // sees the generation moved on. The query's pair that needs sequential
    // consistency is its module's changingSince (ModuleHost::changeMessage).
    bool current(uint64_t generation) const
    {
        return generation_.load(std::memory_order_seq_cst) == generation;
    }

private:
    std::atomic<uint64_t> generation_{0};
    std::array<std::array<std::atomic<uint64_t>, kWords>, 2> buffers_{};
};

} // namespace z4736
