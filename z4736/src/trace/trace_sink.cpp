#include "trace_sink.h"

#include "z4736.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace z4736 {

namespace {

// A write to a FIFO whose reader has gone, or past the file-size limit,
// also sends SIGPIPE or SIGXFSZ to the thread that made it, and either would
// end the program. The writer thread blocks every signal, so the signal
// waits on that thread; it is taken off here.
void discardSignalOf(int error)
{
    const int signal = error == EPIPE ? SIGPIPE : error == EFBIG ? SIGXFSZ : 0;
    if (signal == 0)
        return;
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    const timespec none{};
    while (sigtimedwait(&set, nullptr, &none) == signal) {
    }
}

} // namespace

int32_t TraceSink::open(const char *path, TraceKind kind)
{
    // Without O_NONBLOCK, opening a FIFO waits for a reader; with it, a FIFO
    // without reader fails at once (ENXIO), and a full one later takes no
    // more (EAGAIN) rather than holding up the writer.
    UniqueFd fd(::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644));
    struct stat st {};
    if (!fd.valid() || fstat(fd.get(), &st) != 0)
        return Z4736_E_TRACE;
    kind_ = kind;
    regular_ = S_ISREG(st.st_mode);
    chunkLimit_ = regular_ ? SIZE_MAX : PIPE_BUF;
    owedLength_ = 0;
    fd_ = std::move(fd);
    return Z4736_OK;
}

void TraceSink::close()
{
    fd_.reset();
    owedLength_ = 0;
}

TraceSink::Result TraceSink::write(const char *data, size_t length)
{
    Result result;
    if (!payOwed(result))
        return result;
    size_t done = 0; // bytes of data in the target; may end inside a unit
    while (done < length && result.error == 0) {
        size_t size = length - done;
        if (size > chunkLimit_) {
            // Every unit is far shorter than the limit.
            const size_t cut = wholeUnits(kind_, data + done, chunkLimit_);
            size = cut > 0 ? cut : chunkLimit_;
        }
        done += writeOut(data + done, size, result.error);
    }
    result.taken = done == length ? done : settleShortWrite(data, length, done);
    return result;
}

size_t TraceSink::writeOut(const char *data, size_t length, int &error)
{
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::write(fd_.get(), data + done, length - done);
        if (n > 0) {
            // After a short write the rest follows, which either finishes
            // the unit or fails with the reason it could not.
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        error = n < 0 ? errno : EIO;
        discardSignalOf(error);
        break;
    }
    return done;
}

size_t TraceSink::settleShortWrite(const char *data, size_t length, size_t written)
{
    const size_t whole = wholeUnits(kind_, data, written);
    const size_t part = written - whole;
    if (part == 0)
        return written;
    if (regular_) {
        // O_APPEND leaves the offset at the end of what this write added.
        const off_t end = lseek(fd_.get(), 0, SEEK_CUR);
        if (end >= static_cast<off_t>(part) && ftruncate(fd_.get(), end - static_cast<off_t>(part)) == 0)
            return whole;
    }
    const size_t owedEnd = unitEnd(kind_, data, written, length);
    owedLength_ = std::min(owedEnd - written, owed_.size());
    std::memcpy(owed_.data(), data + written, owedLength_);
    return owedEnd;
}

bool TraceSink::payOwed(Result &result)
{
    const size_t done = writeOut(owed_.data(), owedLength_, result.error);
    std::memmove(owed_.data(), owed_.data() + done, owedLength_ - done);
    owedLength_ -= done;
    return owedLength_ == 0;
}

} // namespace z4736
