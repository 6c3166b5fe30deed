// The trace file and its writer thread. The transmit thread hands each sent
// frame over a lock-free ring and never waits for the file; the writer
// thread formats and writes what it finds at least every 20 ms, at once
// when flush() or close() asks, and when the ring is half full.
//
// Nothing here waits on the trace's reader or disk for longer than
// Z4736_TRACE_WAIT_MS: flush(), waitForRoom() and close() give up on the
// deadline their caller took once, at the start of its wait
// (traceWaitDeadlineNs()), however many of them it calls. Lines are
// dropped, and counted with their cause (trace_loss.h), when the target
// fails (a full disk, a FIFO whose reader has gone), when it stays full (a
// reader that stopped reading) while more lines come than the writer can
// hold, and at close() for what the target has not taken by then. A full
// ring drops nothing: the producer asks hasRoom() first, keeps the rest and
// asks to be woken once there is room (or, with its last records, waits for
// room within close()'s deadline).
//
// open(), close() and flush() belong to whoever starts and stops the
// transmit thread (one at a time); push() to the transmit thread alone (the
// ring's single producer), and only between open() and close().
#pragma once

#include "clocks.h"
#include "handed_frame.h"
#include "posix_thread.h"
#include "spsc_ring.h"
#include "trace_format.h"
#include "trace_loss.h"
#include "trace_sink.h"
#include "unique_fd.h"

#include "z4736.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace z4736 {

// The writer's rounds, and its waits on the reader or disk (flush, close).
constexpr int64_t kWriteIntervalNs = 20'000'000;
constexpr int64_t kTraceWaitNs = int64_t{Z4736_TRACE_WAIT_MS} * 1'000'000;

// The deadline of a wait on the trace that begins now.
inline int64_t traceWaitDeadlineNs() { return monotonicNs() + kTraceWaitNs; }

// When the writer, done with a round at nowNs, runs its next one at the
// latest: after kWriteIntervalNs, and not after close()'s deadline while
// it stops.
constexpr int64_t nextRoundNs(int64_t nowNs, bool stopping, int64_t deadlineNs)
{
    return stopping ? std::min(nowNs + kWriteIntervalNs, deadlineNs) : nowNs + kWriteIntervalNs;
}

class TraceWriter {
public:
    TraceWriter() = default;
    TraceWriter(const TraceWriter &) = delete;
    TraceWriter &operator=(const TraceWriter &) = delete;
    ~TraceWriter() { close(traceWaitDeadlineNs()); }

    // Opens path for appending (see TraceSink), to write candump log lines
    // or, for a name that ends in ".pcapng", pcapng blocks (trace_format.h),
    // and starts the writer thread: Z4736_OK, Z4736_E_TRACE or
    // Z4736_E_SYSTEM.
    int32_t open(const char *path);
    // Writes out what the target takes by deadlineNs (CLOCK_MONOTONIC),
    // drops the rest, closes the file and joins the writer. The producer
    // must have stopped.
    void close(int64_t deadlineNs);
    bool isOpen() const { return sink_.isOpen(); }

    // Whether push() has room for one more record.
    bool hasRoom() const { return !ring_.full(); }
    // Hands a record to the writer; one pushed without room is dropped and
    // counted (ENOBUFS).
    void push(const TraceRecord &record);
    // After hasRoom() said no: the writer writes 1 to eventFd (an eventfd)
    // once it has emptied the ring.
    void wakeWhenRoom(int eventFd);
    // For the producer's last records, right before close(), which has no
    // later round to wait for: waits until the ring has room again; false
    // once deadlineNs, the one close() is given, has passed.
    bool waitForRoom(int64_t deadlineNs);
    // Returns true once every record pushed before the call is in the file
    // or dropped, false at deadlineNs while some are not.
    bool flush(int64_t deadlineNs);

private:
    static void run(void *self);
    void loop();
    // Moves what the ring holds into the target; true when nothing is left
    // waiting for it, false while the target is full or once untilNs
    // (CLOCK_MONOTONIC) has passed.
    bool writeAvailable(int64_t untilNs);
    // Encodes records from the ring into pending_ while they fit, until
    // untilNs (CLOCK_MONOTONIC).
    void fillPending(int64_t untilNs);
    void takePending(size_t bytes);
    void dropPending(int error);
    void dropRing(int error);
    // close()'s deadline once it has asked the writer to stop, else never.
    int64_t stopDeadlineNs();
    // Tells flush() how far the writer has got; returns whether close()
    // asks it to stop, and by when.
    bool publish(int64_t &stopDeadlineNs);
    // Until asked, until the target takes data (if it waits for that), or
    // until untilNs (CLOCK_MONOTONIC).
    void waitForWork(bool forTarget, int64_t untilNs);
    void wake();

    // 16384 frames are 70 ms of the busiest possible host (7 modules of 16
    // messages at 0.5 ms), more than three writer rounds.
    static constexpr size_t kRingSize = 16384;
    SpscRing<TraceRecord, kRingSize> ring_;
    TraceSink sink_;
    UniqueFd wakeFd_; // an eventfd: flush(), close() and push() to the writer
    PosixThread thread_;
    std::atomic<int> roomWakeFd_{-1}; // wakeWhenRoom()'s, until the writer has used it

    std::mutex mutex_;
    std::condition_variable done_; // from the writer: handled_ moved
    bool stop_ = false;
    int64_t stopDeadlineNs_ = 0; // CLOCK_MONOTONIC, once stop_ is set
    uint64_t handled_ = 0;       // records in the file, or dropped

    // The writer thread's own: the units the target has not taken yet,
    // and the records among them.
    TraceFormat format_;
    std::array<char, 65536> pending_{};
    size_t pendingBegin_ = 0;
    size_t pendingEnd_ = 0;
    uint64_t pendingLines_ = 0;
    int lastError_ = 0; // of the latest write, 0 when it took everything
};

} // namespace z4736
