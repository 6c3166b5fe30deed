// For the library's own use: owns one file descriptor and closes it.
#pragma once

#include <unistd.h>

namespace z4736 {

// Moving goes through release() and reset(), which leaves -1 in the source, so a descriptor handed
// on is closed by its new holder alone.
class UniqueFd {
public:
    UniqueFd() noexcept = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;
    UniqueFd(UniqueFd &&other) noexcept : fd_(other.release()) {}
    UniqueFd &operator=(UniqueFd &&other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    ~UniqueFd() { reset(); }

    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }
    int release() noexcept
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Must not be given the descriptor already held: it would be closed and then kept.
    void reset(int fd = -1) noexcept
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    // Negative means empty; 0 is a real descriptor and gets closed.
    int fd_ = -1;
};

} // namespace z4736
