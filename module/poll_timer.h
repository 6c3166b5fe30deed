// The dialog's one timer, 50 ms: its ticks run the poll of remaining counts.
// Started by a successful initiation (restarting it if it runs), stopped by a
// slot change, gone with the window. Qt gives the timer its identifier; the
// dialog runs the poll on a tick of any of its timers and never looks at it.
#pragma once

#include <QBasicTimer>

class QObject;

namespace module {

inline constexpr int kPollPeriodMs = 50;

class PollTimer {
public:
    // Ticks arrive as timer events of owner.
    explicit PollTimer(QObject *owner) : owner_(owner) {}

    void start() { timer_.start(kPollPeriodMs, Qt::PreciseTimer, owner_); }
    void stop() { timer_.stop(); }
    bool isActive() const { return timer_.isActive(); }

private:
    QObject *owner_;
    QBasicTimer timer_;
};

} // namespace module
