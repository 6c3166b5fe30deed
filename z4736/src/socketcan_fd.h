// A file descriptor with a single owner, closed when the owner goes.
#pragma once

#include <unistd.h>

#include <utility>

namespace z4736::socketcan {

// Moving hands the descriptor over and leaves -1 behind, so two owners never close the same one.
class UniqueFd {
public:
    UniqueFd() noexcept = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    UniqueFd(UniqueFd &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd &operator=(UniqueFd &&other) noexcept
    {
        // Without this test a self-move would close the descriptor and keep -1.
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;
    ~UniqueFd() { reset(); }

    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }
    void reset() noexcept
    {
        if (fd_ >= 0)
            ::close(fd_);
        // With -1 a later reset() or the destructor cannot close a number the kernel has since
        // reused.
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

} // namespace z4736::socketcan
