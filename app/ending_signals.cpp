#include "ending_signals.h"

#include <atomic>
#include <cerrno>
#include <cstdint>

#include <sys/eventfd.h>
#include <unistd.h>

namespace app {
namespace {

constexpr std::array kSignals{SIGTERM, SIGINT};

// The eventfd the handler writes to, -1 while none lives. The handler may
// run on any of the process's threads.
std::atomic<int> wakeFd{-1};
static_assert(std::atomic<int>::is_always_lock_free, "the handler reads it");

extern "C" void onEndingSignal(int)
{
    const int saved = errno;
    const uint64_t one = 1;
    if (const int fd = wakeFd.load(); fd >= 0) {
        // A write that fails finds a count pending already: nothing is lost.
        [[maybe_unused]] const ssize_t written = ::write(fd, &one, sizeof one);
    }
    errno = saved;
}

} // namespace

EndingSignals::EndingSignals(std::function<void()> onSignal) : onSignal_(std::move(onSignal))
{
    Q_ASSERT(wakeFd.load() < 0);
    fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd_ < 0)
        return;
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                     [this] { readSignals(); });
    wakeFd.store(fd_);
    struct sigaction action {};
    action.sa_handler = onEndingSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < kSignals.size(); ++i) {
        ::sigaction(kSignals[i], nullptr, &previous_[i]);
        // One that is ignored stays so (SIGINT of a program that a script
        // started in the background).
        if (previous_[i].sa_handler != SIG_IGN)
            ::sigaction(kSignals[i], &action, nullptr);
    }
}

EndingSignals::~EndingSignals()
{
    if (fd_ < 0)
        return;
    for (size_t i = 0; i < kSignals.size(); ++i)
        ::sigaction(kSignals[i], &previous_[i], nullptr);
    wakeFd.store(-1);
    notifier_.reset();
    ::close(fd_);
}

void EndingSignals::readSignals()
{
    uint64_t count = 0; // the signals since the last read: one call for them all
    if (::read(fd_, &count, sizeof count) == sizeof count && count > 0)
        onSignal_();
}

} // namespace app
