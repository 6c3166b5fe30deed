// Tells a screen reader's user of a change away from the focus (a status
// cell that is not showing, a new row), wherever the focus is, without a
// visible change: each piece of news appears as a notification of the
// window, a child without a size that draws nothing and takes no focus, whose
// name is the news. A screen reader speaks a notification as it appears
// (Orca also keeps it in its list of notifications), and reads its name a
// little later: the next news appears as another of a few notifications in
// turn. Only while an assistive client listens; on the user-interface
// thread.
#pragma once

#include <QString>

#include <array>

class QWidget;

namespace messages {

class Announcer {
public:
    // window: any widget of the window; the notification is its window's.
    explicit Announcer(QWidget *window);

    void announce(const QString &text);

private:
    // More than one poll can bring (a change for each of five rows) and the
    // command before it, so that no notice is named anew before a screen
    // reader has read it.
    static constexpr size_t kNotices = 8;
    std::array<QWidget *, kNotices> notices_{}; // owned by the window
    size_t next_ = 0;
};

} // namespace messages
