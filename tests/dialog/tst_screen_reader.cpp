// What a screen reader is told while the user works the dialog from the
// keyboard, as the accessibility bus would get it: a command moves no focus
// but to the button pressed, and a new row or a status that changes its kind
// is news that appears as a notification, which a screen reader speaks
// wherever the focus is.
#include "dialog_fixture.h"

#include <QLineEdit>
#include <QPushButton>

using namespace fixture;

namespace {

// Presses the button with the keyboard, as a user on it does: it gets the
// focus first, then Space.
void pressWithSpace(QPushButton *button)
{
    button->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(button->hasFocus());
    QTest::keyClick(button, Qt::Key_Space);
}

// One message of the count given, its row selected.
QTableWidget *oneSelectedRow(ShownDialog &dlg, const QString &counter)
{
    pressInitiate(dlg);
    dlg.at<QLineEdit>(IDC_COUNTER)->setText(counter);
    addDefaultMessage(dlg);
    auto *list = dlg.at<QTableWidget>(IDC_LIST);
    clickRow(list, 0);
    return list;
}

// The notifications that appeared, in order.
QList<AccessibilitySpy::Seen> noticesShown(const AccessibilitySpy &spy)
{
    QList<AccessibilitySpy::Seen> out;
    for (const AccessibilitySpy::Seen &seen : spy.events()) {
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(seen.object);
        if (seen.type == QAccessible::ObjectShow && iface && iface->role() == QAccessible::Notification)
            out << seen;
    }
    return out;
}

QStringList namesOf(const QList<AccessibilitySpy::Seen> &notices)
{
    QStringList out;
    for (const AccessibilitySpy::Seen &seen : notices)
        out << seen.name;
    return out;
}

} // namespace

class ScreenReaderTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { QCOMPARE(openWindows(), QStringList()); }
    void commandsMoveNoFocus_data();
    void commandsMoveNoFocus();
    void newsIsANotification_data();
    void newsIsANotification();
    void sameNewsAgainIsNewsAgain();
    void noNewsWithoutAClient();
};

void ScreenReaderTest::commandsMoveNoFocus_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("selected"); // the row picked before the command
    QTest::addColumn<int>("rowsAfter");

    // The rows a command leaves: Delete one fewer, Add one more, Initiate
    // (again) none.
    struct Command {
        int button;
        const char *name;
        int change;
    };
    const Command commands[] = {{IDC_DELETE, "Delete", -1},
                                {IDC_ENABLE, "Enable", 0},
                                {IDC_DISABLE, "Disable", 0},
                                {IDC_ADD, "Add", +1},
                                {IDC_INITIATE, "Initiate", 0}};
    for (const Command &command : commands) {
        for (int rows = 1; rows <= 4; ++rows) {
            const int selected = rows / 2;
            QTest::addRow("%s with %d rows, row %d selected", command.name, rows, selected)
                << command.button << rows << selected
                << (command.button == IDC_INITIATE ? 0 : rows + command.change);
        }
    }
}

void ScreenReaderTest::commandsMoveNoFocus()
{
    QFETCH(int, button);
    QFETCH(int, rows);
    QFETCH(int, selected);
    QFETCH(int, rowsAfter);

    ShownDialog dlg;
    initiateWithMessages(dlg, rows);
    auto *list = dlg.at<QTableWidget>(IDC_LIST);
    clickRow(list, selected);
    auto *pressed = dlg.at<QPushButton>(button);

    AccessibilitySpy spy;
    pressWithSpace(pressed);
    QCOMPARE(list->rowCount(), rowsAfter);
    QStringList focused;
    for (const AccessibilitySpy::Seen &seen : spy.events()) {
        if (seen.type == QAccessible::Focus && seen.object != pressed)
            focused << QStringLiteral("%1 row %2 column %3")
                           .arg(seen.object->objectName())
                           .arg(seen.row)
                           .arg(seen.column);
    }
    QCOMPARE(focused, QStringList());
    QVERIFY(pressed->hasFocus());
}

void ScreenReaderTest::newsIsANotification_data()
{
    QTest::addColumn<QString>("counter");
    QTest::addColumn<bool>("enabled"); // the row was enabled before
    QTest::addColumn<int>("button");
    QTest::addColumn<QStringList>("news"); // in order

    QTest::newRow("Add tells of the new row")
        << "1" << false << int(IDC_ADD) << QStringList{"New row: Handle No. 2, ID 7FF, Status Disable"};
    QTest::newRow("Enable of count 0 tells of Running")
        << "0" << false << int(IDC_ENABLE) << QStringList{"Handle No. 1, Status Running"};
    QTest::newRow("Enable of count 3 tells of the count, and of Disable when it has run out")
        << "3" << false << int(IDC_ENABLE)
        << QStringList{"Handle No. 1, Status 3", "Handle No. 1, Status Disable"};
    QTest::newRow("Disable tells of Disable")
        << "0" << true << int(IDC_DISABLE) << QStringList{"Handle No. 1, Status Disable"};
}

void ScreenReaderTest::newsIsANotification()
{
    QFETCH(QString, counter);
    QFETCH(bool, enabled);
    QFETCH(int, button);
    QFETCH(QStringList, news);

    ShownDialog dlg;
    QTableWidget *list = oneSelectedRow(dlg, counter);
    if (enabled)
        click(dlg.at<QPushButton>(IDC_ENABLE));
    for (uint32_t rest : {2u, 1u, 0u})
        fake::scriptRest(rest);
    auto *pressed = dlg.at<QPushButton>(button);
    const QImage before = dlg->grab().toImage();

    AccessibilitySpy spy;
    pressWithSpace(pressed);
    QTRY_COMPARE(cellText(list, 0, Column::Status), news.last().section(u' ', -1));
    const QList<AccessibilitySpy::Seen> notices = noticesShown(spy);
    QCOMPARE(namesOf(notices), news);
    for (const AccessibilitySpy::Seen &seen : notices) {
        auto *notice = qobject_cast<QWidget *>(seen.object);
        QVERIFY(notice);
        // A screen reader reads the name a little after the notice appeared:
        // the next news did not rename it.
        QCOMPARE(notice->accessibleName(), seen.name);
        // Heard, not seen: nothing drawn, no focus taken.
        QVERIFY(notice->size().isEmpty());
        QCOMPARE(notice->focusPolicy(), Qt::NoFocus);
    }
    QVERIFY(pressed->hasFocus());
    // Only the table changed on the screen.
    const QRect table = list->geometry();
    QImage after = dlg->grab().toImage();
    QImage unchanged = before;
    for (QImage *image : {&after, &unchanged})
        for (int y = table.top(); y <= table.bottom(); ++y)
            for (int x = table.left(); x <= table.right(); ++x)
                image->setPixel(x, y, 0);
    QCOMPARE(after, unchanged);
}

void ScreenReaderTest::sameNewsAgainIsNewsAgain()
{
    ShownDialog dlg;
    oneSelectedRow(dlg, QStringLiteral("0"));

    AccessibilitySpy spy;
    for (int button : {IDC_ENABLE, IDC_DISABLE, IDC_ENABLE, IDC_DISABLE})
        pressWithSpace(dlg.at<QPushButton>(button));
    QCOMPARE(namesOf(noticesShown(spy)),
             (QStringList{"Handle No. 1, Status Running", "Handle No. 1, Status Disable",
                          "Handle No. 1, Status Running", "Handle No. 1, Status Disable"}));
}

void ScreenReaderTest::noNewsWithoutAClient()
{
    ShownDialog dlg;
    QTableWidget *list = oneSelectedRow(dlg, QStringLiteral("0"));
    pressWithSpace(dlg.at<QPushButton>(IDC_ENABLE));
    QCOMPARE(cellText(list, 0, Column::Status), QStringLiteral("Running"));
    // The notices are there, hidden and without news.
    int notices = 0;
    for (QWidget *child : dlg->findChildren<QWidget *>()) {
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(child);
        if (!iface || iface->role() != QAccessible::Notification)
            continue;
        ++notices;
        QVERIFY(child->isHidden());
        QCOMPARE(child->accessibleName(), QString());
    }
    QVERIFY(notices > 0);
}

QTEST_MAIN(ScreenReaderTest)
#include "tst_screen_reader.moc"
