// SIGTERM and SIGINT, while an object of this class lives, as a call on the
// user-interface thread in place of the process's end: the signal handler
// only writes to an eventfd, which a socket notifier of the event loop reads
// (the way Qt's documentation gives for reaching Qt from a Unix signal
// handler). A signal that is ignored when the object is made stays ignored.
// One at a time; needs the application object.
#pragma once

#include <QSocketNotifier>

#include <array>
#include <csignal>
#include <functional>
#include <memory>

namespace app {

class EndingSignals {
public:
    // Without an eventfd the signals keep the handling they had.
    explicit EndingSignals(std::function<void()> onSignal);
    // The signals get back the handling they had before.
    ~EndingSignals();
    EndingSignals(const EndingSignals &) = delete;
    EndingSignals &operator=(const EndingSignals &) = delete;

private:
    void readSignals();

    int fd_ = -1;
    std::array<struct sigaction, 2> previous_{}; // SIGTERM, SIGINT
    std::unique_ptr<QSocketNotifier> notifier_;
    std::function<void()> onSignal_;
};

} // namespace app
