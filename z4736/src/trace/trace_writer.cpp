#include "trace_writer.h"

#include "clocks.h"
#include "z4736.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <limits>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace z4736 {

int32_t TraceWriter::open(const char *path)
{
    if (isOpen())
        return Z4736_OK;
    const TraceKind kind = traceKindOf(path);
    if (const int32_t rc = sink_.open(path, kind); rc != Z4736_OK)
        return rc;
    format_.start(kind);
    wakeFd_.reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    ring_.reset();
    stop_ = false;
    handled_ = 0;
    pendingBegin_ = pendingEnd_ = 0;
    pendingLines_ = 0;
    lastError_ = 0;
    roomWakeFd_.store(-1, std::memory_order_relaxed);
    // The writer thread takes no signal: the program's signals go to its own
    // threads, and the SIGPIPE or SIGXFSZ that a failing write raises stays
    // with the writer, which discards it (trace_sink.cpp).
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    const bool started = wakeFd_.valid() && thread_.start(&TraceWriter::run, this);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (!started) {
        sink_.close();
        wakeFd_.reset();
        return Z4736_E_SYSTEM;
    }
    return Z4736_OK;
}

void TraceWriter::close(int64_t deadlineNs)
{
    if (!thread_.running())
        return;
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        stopDeadlineNs_ = deadlineNs;
    }
    wake();
    thread_.join();
    sink_.close();
    wakeFd_.reset();
}

bool TraceWriter::flush(int64_t deadlineNs)
{
    if (!thread_.running())
        return true;
    const uint64_t target = ring_.pushed();
    std::unique_lock lock(mutex_);
    if (handled_ >= target)
        return true;
    wake();
    return done_.wait_until(lock, ns2steady(deadlineNs), [&] { return handled_ >= target; });
}

void TraceWriter::push(const TraceRecord &record)
{
    if (!ring_.push(record)) {
        countLostLines(1, ENOBUFS);
        return;
    }
    // A writer that sleeps its 20 ms meanwhile would leave the ring to fill.
    if (ring_.held() == kRingSize / 2)
        wake();
}

void TraceWriter::wakeWhenRoom(int eventFd)
{
    roomWakeFd_.store(eventFd, std::memory_order_release);
    wake();
}

bool TraceWriter::waitForRoom(int64_t deadlineNs)
{
    std::unique_lock lock(mutex_);
    return done_.wait_until(lock, ns2steady(deadlineNs), [&] { return !ring_.full(); });
}

void TraceWriter::run(void *self) { static_cast<TraceWriter *>(self)->loop(); }

void TraceWriter::loop()
{
    pthread_setname_np(pthread_self(), "z4736-trace");
    // The default 50 us of slack would be added to close()'s deadline.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    for (;;) {
        const bool allOut = writeAvailable(stopDeadlineNs());
        // The ring is empty now, or was dropped.
        if (const int fd = roomWakeFd_.exchange(-1, std::memory_order_acquire); fd >= 0) {
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = ::write(fd, &one, sizeof one);
        }
        int64_t deadline = 0;
        const bool stopping = publish(deadline);
        const int64_t now = monotonicNs();
        if (stopping && (allOut || now >= deadline)) {
            // The producer stopped before close(), so the ring holds all
            // there will be. Lines are only left over when the target
            // refused the latest write, and for its reason, or when the
            // deadline came first.
            const int error = lastError_ != 0 ? lastError_ : ETIMEDOUT;
            dropPending(error);
            dropRing(error);
            if (sink_.owesUnit())
                countLostLines(1, error);
            publish(deadline);
            return;
        }
        waitForWork(!allOut, nextRoundNs(now, stopping, deadline));
    }
}

bool TraceWriter::writeAvailable(int64_t untilNs)
{
    for (;;) {
        fillPending(untilNs);
        if (pendingBegin_ == pendingEnd_)
            return true;
        if (monotonicNs() >= untilNs)
            return false;
        const TraceSink::Result result =
            sink_.write(pending_.data() + pendingBegin_, pendingEnd_ - pendingBegin_);
        takePending(result.taken);
        lastError_ = result.error;
        if (result.error == 0)
            continue;
        if (result.error != EAGAIN) {
            // A failing target (a full disk, a reader gone) loses these
            // lines; later ones try again, in case it recovers. A FIFO's
            // next reader sees nothing of what went before: the next
            // records start a section of their own.
            dropPending(result.error);
            if (result.error == EPIPE)
                format_.restart();
            continue;
        }
        // The target is full: what pending_ holds waits for it, newer lines
        // are dropped rather than left to fill the ring.
        fillPending(untilNs);
        dropRing(EAGAIN);
        return false;
    }
}

void TraceWriter::fillPending(int64_t untilNs)
{
    if (pendingBegin_ > 0) {
        std::memmove(pending_.data(), pending_.data() + pendingBegin_, pendingEnd_ - pendingBegin_);
        pendingEnd_ -= pendingBegin_;
        pendingBegin_ = 0;
    }
    // In batches, between which close()'s deadline is read: formatting a
    // whole buffer is milliseconds under the sanitizers.
    constexpr size_t kBatch = 256;
    size_t room = 0;
    while ((room = (pending_.size() - pendingEnd_) / format_.maxEncoded()) > 0 &&
           ring_.consume(std::min(room, kBatch),
                         [&](const TraceRecord &record) {
                             pendingEnd_ += format_.encode(record, pending_.data() + pendingEnd_);
                             ++pendingLines_;
                         }) > 0 &&
           monotonicNs() < untilNs) {
    }
}

void TraceWriter::takePending(size_t bytes)
{
    pendingLines_ -= format_.taken(pending_.data() + pendingBegin_, bytes);
    pendingBegin_ += bytes;
}

void TraceWriter::dropPending(int error)
{
    countLostLines(pendingLines_, error);
    format_.dropped();
    pendingBegin_ = pendingEnd_ = 0;
    pendingLines_ = 0;
}

void TraceWriter::dropRing(int error) { countLostLines(ring_.discard(), error); }

int64_t TraceWriter::stopDeadlineNs()
{
    std::lock_guard lock(mutex_);
    return stop_ ? stopDeadlineNs_ : std::numeric_limits<int64_t>::max();
}

bool TraceWriter::publish(int64_t &stopDeadlineNs)
{
    bool stopping = false;
    {
        std::lock_guard lock(mutex_);
        handled_ = ring_.consumed() - pendingLines_;
        stopping = stop_;
        stopDeadlineNs = stopDeadlineNs_;
    }
    done_.notify_all();
    return stopping;
}

void TraceWriter::waitForWork(bool forTarget, int64_t untilNs)
{
    pollfd fds[] = {{wakeFd_.get(), POLLIN, 0}, {sink_.fd(), POLLOUT, 0}};
    const timespec timeout = timeoutUntil(untilNs, monotonicNs());
    if (ppoll(fds, forTarget ? 2 : 1, &timeout, nullptr) > 0 && (fds[0].revents & POLLIN)) {
        uint64_t requests = 0;
        [[maybe_unused]] const ssize_t n = ::read(wakeFd_.get(), &requests, sizeof requests);
    }
}

void TraceWriter::wake()
{
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_.get(), &one, sizeof one);
}

} // namespace z4736
