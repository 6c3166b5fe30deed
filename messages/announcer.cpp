#include "announcer.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace messages {
namespace {

constexpr char kNoticeName[] = "corvane-notice";

// Assistive clients know the notice by its role, which only an accessible
// interface of its own gives it.
QAccessibleInterface *noticeInterface(const QString &, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    if (!widget || widget->objectName() != QLatin1String(kNoticeName))
        return nullptr;
    return new QAccessibleWidget(widget, QAccessible::Notification);
}

} // namespace

Announcer::Announcer(QWidget *window)
{
    [[maybe_unused]] static const bool installed = [] {
        QAccessible::installFactory(noticeInterface);
        return true;
    }();
    for (QWidget *&notice : notices_) {
        notice = new QWidget(window->window());
        notice->setObjectName(QLatin1String(kNoticeName));
        notice->setGeometry(0, 0, 0, 0);
        notice->setFocusPolicy(Qt::NoFocus);
        notice->setAttribute(Qt::WA_TransparentForMouseEvents);
        notice->hide();
    }
}

void Announcer::announce(const QString &text)
{
    if (!QAccessible::isActive())
        return;
    QWidget *notice = notices_[next_];
    next_ = (next_ + 1) % kNotices;
    notice->setAccessibleName(text);
    // Each appearance is news, also of the same text again.
    notice->hide();
    notice->show();
}

} // namespace messages
