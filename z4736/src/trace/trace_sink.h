// Where the trace's units go: the file Z4736_TRACE names, which may be a
// regular file, a FIFO or a device. Opened and written without blocking, so
// that a FIFO without reader, a reader that stopped reading or a full disk
// never holds up the writer thread.
//
// Units (the lines or blocks of trace_format.h) reach the target whole. A
// write of up to PIPE_BUF bytes to a FIFO lands whole or not at all, so on
// anything but a regular file the units go out in chunks of at most that
// size. A regular file that took only part of a unit (a full disk, a
// file-size limit) has that part cut off again; where that cannot be done,
// the rest of the unit is owed and goes out before anything else.
//
// Owned by one thread at a time (the writer thread while it runs).
#pragma once

#include "trace_format.h"
#include "unique_fd.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace z4736 {

class TraceSink {
public:
    // Z4736_OK, or Z4736_E_TRACE when path cannot be opened for writing at
    // once: a missing folder, a directory, no permission, a FIFO that no
    // reader holds open. kind tells where its units end.
    int32_t open(const char *path, TraceKind kind);
    void close();
    bool isOpen() const { return fd_.valid(); }
    // For poll(): POLLOUT tells that the target takes data again.
    int fd() const { return fd_.get(); }

    struct Result {
        size_t taken = 0; // bytes of whole units written (or owed, see above)
        int error = 0;    // 0 when all were taken, else the errno that stopped it
    };
    // Writes as much of data[0, length), a run of whole units, as the target
    // takes now. EAGAIN: the target is full, try again once it takes data;
    // any other error: the units from `taken` on were not written.
    Result write(const char *data, size_t length);

    // Part of a unit is out and its rest is not.
    bool owesUnit() const { return owedLength_ > 0; }

private:
    // Writes data[0, length) until all is out or the target refuses; returns
    // the bytes written, and sets error to the refusal's errno.
    size_t writeOut(const char *data, size_t length, int &error);
    // Writes the owed rest of a unit first; false while it is not all out.
    bool payOwed(Result &result);
    // After a short write of `written` bytes that ends inside a unit of
    // data: cuts that unit's part off the file, or else owes its rest.
    // Returns the bytes of data that count as taken.
    size_t settleShortWrite(const char *data, size_t length, size_t written);

    UniqueFd fd_;
    TraceKind kind_ = TraceKind::CandumpLog;
    bool regular_ = false;
    size_t chunkLimit_ = 0;
    std::array<char, kMaxTraceUnit> owed_{};
    size_t owedLength_ = 0;
};

} // namespace z4736
