// What a screen reader is told while the user works the dialog from the
// keyboard, as the accessibility bus would get it: a command moves no focus
// but to the button pressed.
#include "dialog_fixture.h"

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

} // namespace

class ScreenReaderTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { QCOMPARE(openWindows(), QStringList()); }
    void commandsMoveNoFocus_data();
    void commandsMoveNoFocus();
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
    pressInitiate(dlg);
    for (int i = 0; i < rows; ++i)
        addDefaultMessage(dlg);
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

QTEST_MAIN(ScreenReaderTest)
#include "tst_screen_reader.moc"
