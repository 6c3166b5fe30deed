#include "trace_writer.h"

#include "candump_line.h"
#include "z4736.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <unistd.h>

namespace z4736 {

namespace {
constexpr auto kWriteInterval = std::chrono::milliseconds(20);
constexpr size_t kRecordsPerRound = 1024; // frees ring slots while formatting
} // namespace

int32_t TraceWriter::open(const char *path)
{
    if (isOpen())
        return Z4736_OK;
    UniqueFd fd(::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    if (!fd.valid())
        return Z4736_E_TRACE;
    ring_.reset();
    dropped_.store(0, std::memory_order_relaxed);
    stop_ = false;
    target_ = 0;
    written_ = 0;
    fd_ = std::move(fd);
    if (!thread_.start(&TraceWriter::run, this)) {
        fd_.reset();
        return Z4736_E_SYSTEM;
    }
    return Z4736_OK;
}

void TraceWriter::close()
{
    if (!thread_.running())
        return;
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    request_.notify_one();
    thread_.join();
    fd_.reset();
}

void TraceWriter::flush()
{
    const uint64_t target = ring_.pushed();
    std::unique_lock lock(mutex_);
    if (!thread_.running())
        return;
    if (target > target_)
        target_ = target;
    request_.notify_one();
    done_.wait(lock, [&] { return written_ >= target; });
}

void TraceWriter::run(void *self) { static_cast<TraceWriter *>(self)->loop(); }

void TraceWriter::loop()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        request_.wait_for(lock, kWriteInterval, [&] { return stop_ || target_ > written_; });
        const bool stopping = stop_;
        lock.unlock();
        const uint64_t upTo = writeAvailable();
        lock.lock();
        written_ = upTo;
        done_.notify_all();
        // The producer has stopped before close(), so this last round took
        // everything.
        if (stopping)
            return;
    }
}

uint64_t TraceWriter::writeAvailable()
{
    size_t used = 0;
    while (ring_.consume(kRecordsPerRound, [&](const TraceRecord &record) {
        if (buffer_.size() - used < kMaxCandumpLine) {
            writeOut(used);
            used = 0;
        }
        used += record2candump(record, buffer_.data() + used);
    }) > 0) {
    }
    writeOut(used);
    return ring_.consumed();
}

void TraceWriter::writeOut(size_t length)
{
    // A failing disk loses lines, never blocks the writer for good.
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::write(fd_.get(), buffer_.data() + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

} // namespace z4736
