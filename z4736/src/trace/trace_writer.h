// The trace file and its writer thread. The transmit thread hands each sent
// frame over a lock-free ring and never waits for the file; the writer
// thread formats and writes what it finds at least every 20 ms, and at once
// when flush() asks.
//
// open(), close() and flush() belong to whoever starts and stops the
// transmit thread (one at a time); push() to the transmit thread alone (the
// ring's single producer), and only between open() and close(); dropped()
// to any thread.
#pragma once

#include "posix_thread.h"
#include "spsc_ring.h"
#include "trace_record.h"
#include "unique_fd.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace z4736 {

class TraceWriter {
public:
    TraceWriter() = default;
    TraceWriter(const TraceWriter &) = delete;
    TraceWriter &operator=(const TraceWriter &) = delete;
    ~TraceWriter() { close(); }

    // Opens path for appending and starts the writer thread: Z4736_OK,
    // Z4736_E_TRACE or Z4736_E_SYSTEM.
    int32_t open(const char *path);
    // Writes everything pushed, closes the file and joins the writer. The
    // producer must have stopped.
    void close();
    bool isOpen() const { return fd_.valid(); }

    // A full ring (a writer held up for a long time by the disk) drops the
    // record and counts it.
    void push(const TraceRecord &record)
    {
        if (!ring_.push(record))
            dropped_.fetch_add(1, std::memory_order_relaxed);
    }
    // Returns once every record pushed before the call is in the file.
    void flush();
    uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

private:
    static void run(void *self);
    void loop();
    // Drains the ring into the file; returns the ring's consumed count.
    uint64_t writeAvailable();
    void writeOut(size_t length);

    // 16384 frames are 70 ms of the busiest possible host (7 modules of 16
    // messages at 0.5 ms), more than three writer rounds.
    SpscRing<TraceRecord, 16384> ring_;
    std::atomic<uint64_t> dropped_{0};
    UniqueFd fd_;
    PosixThread thread_;

    std::mutex mutex_;
    std::condition_variable request_; // to the writer: stop or flush
    std::condition_variable done_;    // from the writer: written_ moved
    bool stop_ = false;
    uint64_t target_ = 0;  // flush() wants the file to hold this many records
    uint64_t written_ = 0; // records in the file

    std::array<char, 65536> buffer_{}; // the writer thread's own
};

} // namespace z4736
