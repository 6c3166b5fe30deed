/*
 * Drives a dialog through its widgets and gathers what came of it: driver calls, accessibility
 * events, message boxes and windows left open. A ShownDialog resets the fake after constructing
 * the dialog and before Create(), so driverCalls() covers what happens from Create() on. A modal
 * message box runs its own event loop inside the click that opened it, so BoxAnswerer works from a
 * timer that ticks in that loop. Qt's update handler is a plain function without context, so the
 * spy's events lie in a file-level list.
 */
#include "dialog_fixture.h"

#include "driver_lock.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QProxyStyle>
#include <QPushButton>
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

namespace fixture {

QStringList driverCalls()
{
    QStringList out;
    for (const std::string &text : fake::callTexts())
        out << QString::fromStdString(text);
    return out;
}

QStringList openWindows()
{
    // Hidden top-level widgets are skipped. A message box left open under the caption Corvane
    // would read QMessageBox "Corvane".
    QStringList open;
    for (const QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible())
            open << QStringLiteral("%1 \"%2\"")
                        .arg(QString::fromLatin1(window->metaObject()->className()), window->windowTitle());
    }
    return open;
}

// addCall({.length = 0}) gives AddCyclicTxMsg(1,0,0x7FF,0,0,12 34 56 78 90 AB CD EF,10000,1): the
// data bytes are not cut to the length.
QString addCall(const AddArgs &args)
{
    return QStringLiteral("AddCyclicTxMsg(1,%1,0x%2,%3,%4,%5,%6,%7)")
        .arg(args.idMode)
        .arg(args.id)
        .arg(args.rtr)
        .arg(args.length)
        .arg(args.data.join(u' '), args.period, args.count);
}

namespace {

// Shared by the spies, which is why two must not live at once: the second would clear the first
// one's events.
QList<AccessibilitySpy::Seen> seenEvents;

// What a screen reader's arrival on the bus does: Qt sends accessibility
// events only while this is on.
void setAccessibilityActive(bool active)
{
    if (QPlatformAccessibility *platform = QGuiApplicationPrivate::platformIntegration()->accessibility())
        platform->setActive(active);
}

void recordEvent(QAccessibleEvent *event)
{
    // Row and column stay -1 for an event that concerns no table cell.
    AccessibilitySpy::Seen seen{event->type(), event->object(), -1, -1, {}};
    if (QAccessibleInterface *iface = event->accessibleInterface()) {
        // Read while the event is being sent, since the name may change later.
        seen.name = iface->text(QAccessible::Name);
        if (QAccessibleTableCellInterface *cell = iface->tableCellInterface()) {
            seen.row = cell->rowIndex();
            seen.column = cell->columnIndex();
        }
    }
    seenEvents << seen;
}

} // namespace

AccessibilitySpy::AccessibilitySpy()
{
    seenEvents.clear();
    QAccessible::installUpdateHandler(recordEvent);
    setAccessibilityActive(true);
}

AccessibilitySpy::~AccessibilitySpy()
{
    // Events are switched off before the handler goes, so none reaches the platform in between.
    setAccessibilityActive(false);
    QAccessible::installUpdateHandler(nullptr);
    seenEvents.clear();
}

const QList<AccessibilitySpy::Seen> &AccessibilitySpy::events() const { return seenEvents; }

QStringList AccessibilitySpy::cellNames(QAccessible::Event type, int row, int column) const
{
    QStringList names;
    for (const Seen &seen : seenEvents)
        if (seen.type == type && seen.row == row && seen.column == column)
            names << seen.name;
    return names;
}

void AccessibilitySpy::clear() { seenEvents.clear(); }

void resetDriver()
{
    fake::reset();
    fake::setHoldProbe(&module::DriverLock::currentHold);
}

ShownDialog::ShownDialog() : dlg_(std::make_unique<CCorvaneDlg>())
{
    resetDriver();
    dlg_->Create();
    dlg_->show();
    dlg_->activateWindow();
    // Only a warning: the test goes on, and its focus checks may then fail.
    if (!QTest::qWaitForWindowActive(dlg_.get()))
        qWarning("the dialog did not become active");
}

ShownDialog::~ShownDialog() = default;

BoxAnswerer::BoxAnswerer(std::function<void()> whileOpen) : whileOpen_(std::move(whileOpen))
{
    QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
    timer_.start(5);
}

BoxAnswerer::~BoxAnswerer() { timer_.stop(); }

QStringList BoxAnswerer::texts() const
{
    QStringList out;
    for (const SeenBox &box : boxes_)
        out << box.text;
    return out;
}

void BoxAnswerer::poll()
{
    // The dialog itself can be the active modal widget; the cast then gives null and the next tick
    // tries again.
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!box || !box->isVisible())
        return;
    timer_.stop(); // no second answer while whileOpen runs
    SeenBox seen;
    seen.caption = box->windowTitle();
    seen.text = box->text();
    seen.icon = box->icon();
    seen.modal = box->isModal();
    for (QAbstractButton *button : box->buttons()) {
        // Drops the mnemonic mark, so "&OK" is recorded as "OK".
        seen.buttons << button->text().remove(u'&');
        if (!button->icon().isNull())
            ++seen.buttonIcons;
    }
    // The label that draws the text is found by its content; without a match textFont keeps its
    // default.
    for (const QLabel *label : box->findChildren<QLabel *>())
        if (label->text() == seen.text)
            seen.textFont = label->font();
    boxes_ << seen;
    if (whileOpen_)
        whileOpen_();
    // A box without an OK button is rejected, so that its loop ends and the test does not hang.
    box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click() : box->reject();
    timer_.start(5);
}

namespace {

class DesktopButtonIconsStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == QStyle::SH_DialogButtonBox_ButtonsHaveIcons)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

void useDesktopButtonIcons()
{
    QApplication::setStyle(new DesktopButtonIconsStyle); // the application owns the style
}

void click(QWidget *button)
{
    // A failed check returns from this helper alone; the calling test runs on, marked as failed.
    QVERIFY2(button->isEnabled(), "the button is disabled");
    QTest::mouseClick(button, Qt::LeftButton);
}

void clickRow(QTableWidget *list, int row)
{
    QTableWidgetItem *item = list->item(row, 0);
    QVERIFY(item);
    // A row outside the viewport has no point there to click, so it is scrolled into view first.
    list->scrollToItem(item);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
}

void choose(QWidget *widget, int position)
{
    auto *combo = qobject_cast<QComboBox *>(widget);
    QVERIFY(combo);
    combo->showPopup();
    QAbstractItemView *view = combo->view();
    // The popup must be on screen before its entry can be hit, and gone before the caller goes on.
    QTRY_VERIFY(view->isVisible());
    const QModelIndex index = view->model()->index(position, 0);
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
    QTRY_VERIFY(!view->isVisible());
}

void pressInitiate(ShownDialog &dlg) { click(dlg.at<QPushButton>(IDC_INITIATE)); }

void addDefaultMessage(ShownDialog &dlg) { click(dlg.at<QPushButton>(IDC_ADD)); }

void initiateWithMessages(ShownDialog &dlg, int messages)
{
    pressInitiate(dlg);
    for (int i = 0; i < messages; ++i)
        addDefaultMessage(dlg);
}

} // namespace fixture
