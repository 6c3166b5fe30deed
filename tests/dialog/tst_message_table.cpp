// The message table and its four commands through the real widgets: the
// cells of a row, the order of rows, the limit of five, and Delete, Enable
// and Disable in every case they meet.
#include "dialog_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

using namespace fixture;

namespace {

// The column count comes from the table itself, so comparing the result with a literal list also
// checks how many columns there are. Every cell of the row must hold an item, since item() gives
// null for a cell without one.
QStringList cellsOfRow(QTableWidget *list, int row)
{
    QStringList out;
    for (int c = 0; c < list->columnCount(); ++c)
        out << list->item(row, c)->text();
    return out;
}

void setText(ShownDialog &dlg, int id, const QString &text) { dlg.at<QLineEdit>(id)->setText(text); }

// How the user picks a row before a command.
enum class Pick { None, Mouse, Keyboard };

// Each command test needs a row chosen in a known way first. The checks at the end confirm that
// the clicks or keys really landed on the wanted row.
void pickRow(QTableWidget *list, int row, Pick pick)
{
    switch (pick) {
    // Returns before the final checks, which demand exactly one selected range and would fail
    // here.
    case Pick::None:
        return;
    case Pick::Mouse:
        clickRow(list, row);
        break;
    case Pick::Keyboard:
        list->setFocus();
        // Focus arrives only once the window is active, so it is waited for before any key is
        // sent.
        QTRY_VERIFY(list->hasFocus());
        QTest::keyClick(list, Qt::Key_Home);
        // One Down per row below the first: row 1 takes a single press after Home.
        for (int i = 0; i < row; ++i)
            QTest::keyClick(list, Qt::Key_Down);
        break;
    }
    // The size is compared before first() is called, because first() needs a list that is not
    // empty.
    QCOMPARE(list->selectedRanges().size(), 1);
    QCOMPARE(list->selectedRanges().first().topRow(), row);
}

} // namespace

// Qt Test runs the private slots in the order declared and calls a _data slot to fill the table
// for the test of the same name. Each test builds its own dialog, so no rows carry over from one
// to the next.
class MessageTableTest : public QObject {
    Q_OBJECT
private slots:
    // Runs after each test and after each data row, when the test's local dialog is already
    // destroyed. A window still open therefore fails the very case that left it.
    void cleanup() { QCOMPARE(openWindows(), QStringList()); }
    void rowCells_data();
    void rowCells();
    void rowsInPlainTextOrderOfHandles();
    void freedHandleComesBack();
    void addAtTheLimit();
    void failedAdd();
    void commands_data();
    void commands();
    void statusCountIsUnsigned();
};

void MessageTableTest::rowCells_data()
{
    // Names and types here must match the QFETCH lines in rowCells(), and the values of each row
    // are streamed in this same order.
    QTest::addColumn<bool>("bits29");
    QTest::addColumn<bool>("rtr");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QStringList>("data");
    QTest::addColumn<QString>("counter");
    QTest::addColumn<QStringList>("cells"); // columns 1 to 15

    // Leading zeros are dropped in the cells: "05" shows as "5", "00" as "0" and "0B" as "B". All
    // eight bytes are typed in every case, so a shorter length or a remote request must blank them
    // itself.
    const QStringList bytes{"05", "1A", "00", "FF", "10", "0B", "C0", "7E"};
    // The 10000 is not typed by this test, so it comes from the form's defaults. The last cell is
    // "Disable" because a new row has not been enabled yet.
    QTest::newRow("an 11-bit message of 8 bytes")
        << false << false << 8 << "123" << bytes << "1"
        << QStringList{"11-bit ID", "123", "N",  "8",  "5",     "1A", "0",      "FF",
                       "10",        "B",   "C0", "7E", "10000", "1",  "Disable"};
    // An unused byte cell holds one space, not an empty string, and the comparison tells the two
    // apart.
    QTest::newRow("length 2 shows two bytes and six spaces")
        << false << false << 2 << "7FF" << bytes << "3"
        << QStringList{"11-bit ID", "7FF", "N", "2", "5",     "1A", " ",      " ",
                       " ",         " ",   " ", " ", "10000", "3",  "Disable"};
    QTest::newRow("a remote request shows spaces whatever its length")
        << false << true << 8 << "1" << bytes << "0"
        << QStringList{"11-bit ID", "1", "Y", "8", " ",     " ", " ",      " ",
                       " ",         " ", " ", " ", "10000", "0", "Disable"};
    // The ID is typed in lower case and must appear in upper case.
    QTest::newRow("a 29-bit message of length 0")
        << true << false << 0 << "1abcdef" << bytes << "1000000000"
        << QStringList{"29-bit ID", "1ABCDEF", "N", "0", " ",     " ",          " ",      " ",
                       " ",         " ",       " ", " ", "10000", "1000000000", "Disable"};
    // The counter is 2^32 - 1, the largest unsigned 32-bit value; handled as signed it would show
    // as -1.
    QTest::newRow("a 29-bit remote request of length 3")
        << true << true << 3 << "10000" << bytes << "4294967295"
        << QStringList{"29-bit ID", "10000", "Y", "3", " ",     " ",          " ",      " ",
                       " ",         " ",     " ", " ", "10000", "4294967295", "Disable"};
}

void MessageTableTest::rowCells()
{
    QFETCH(bool, bits29);
    QFETCH(bool, rtr);
    QFETCH(int, length);
    QFETCH(QString, id);
    QFETCH(QStringList, data);
    QFETCH(QString, counter);
    QFETCH(QStringList, cells);

    ShownDialog dlg;
    pressInitiate(dlg);
    if (bits29)
        QTest::mouseClick(dlg.at<QRadioButton>(IDC_ID29), Qt::LeftButton);
    setText(dlg, IDC_MSGID, id);
    // The eight byte fields are reached by adding to the first ID, so their IDs must stay
    // consecutive.
    for (int i = 0; i < 8; ++i)
        setText(dlg, IDC_D0 + i, data[i]);
    setText(dlg, IDC_COUNTER, counter);
    choose(dlg.at<QComboBox>(IDC_DLEN), length);
    // A click toggles the box, so this relies on it starting unchecked.
    if (rtr)
        QTest::mouseClick(dlg.at<QCheckBox>(IDC_RTR), Qt::LeftButton);
    // Fixing the handle makes the first cell predictable: "3" plus the 15 expected cells gives the
    // whole row of 16.
    fake::scriptHandle(3);
    addDefaultMessage(dlg);

    auto *list = dlg.at<QTableWidget>(IDC_LIST);
    QCOMPARE(list->rowCount(), 1);
    QCOMPARE(cellsOfRow(list, 0), QStringList{"3"} + cells);
    for (int c = 0; c < list->columnCount(); ++c)
        QCOMPARE(list->item(0, c)->textAlignment(), int(Qt::AlignCenter));
    QCOMPARE(dlg->entryCount(), 1);
}

void MessageTableTest::rowsInPlainTextOrderOfHandles()
{
    ShownDialog dlg;
    pressInitiate(dlg);
    auto *list = dlg.at<QTableWidget>(IDC_LIST);
    // As text these sort to 1, 10, 2, 25; as numbers they would give 1, 2, 10, 25. The order of
    // adding matches neither.
    const QList<int> handles{2, 10, 1, 25};
    for (int i = 0; i < handles.size(); ++i) {
        fake::scriptHandle(static_cast<uint8_t>(handles[i]));
        setText(dlg, IDC_COUNTER, QString::number(100 + handles[i])); // tells the rows apart
        addDefaultMessage(dlg);
    }
    QCOMPARE(columnTexts(list, Column::Handle), (QStringList{"1", "10", "2", "25"}));
    // Each row was inserted complete: its cells belong to its handle.
    QCOMPARE(columnTexts(list, Column::Counter), (QStringList{"101", "110", "102", "125"}));

    // A command acts on the handle of the row the user selected.
    clickRow(list, 2);
    fake::clearCalls();
    click(dlg.at<QPushButton>(IDC_ENABLE));
    // Only the first call is compared, because a row enabled with a count is then polled and more
    // calls may follow.
    QCOMPARE(driverCalls().first(), QStringLiteral("EnableCyclicTxMsg(1,2)"));
    QCOMPARE(cellText(list, 2, Column::Status), QStringLiteral("102"));
    QCOMPARE(list->selectedRanges().size(), 1);
}

void MessageTableTest::freedHandleComesBack()
{
    ShownDialog dlg;
    pressInitiate(dlg);
    auto *list = dlg.at<QTableWidget>(IDC_LIST);
    // No handle is scripted here, so the fake gives out its own, and the test relies on it reusing
    // the freed 2.
    for (int i = 0; i < 5; ++i)
        addDefaultMessage(dlg);
    QCOMPARE(columnTexts(list, Column::Handle), (QStringList{"1", "2", "3", "4", "5"}));
    clickRow(list, 1);
    click(dlg.at<QPushButton>(IDC_DELETE));
    QCOMPARE(columnTexts(list, Column::Handle), (QStringList{"1", "3", "4", "5"}));
    QCOMPARE(dlg->entryCount(), 4);

    // Five rows again are possible, and the freed handle takes its place.
    {
        // The block limits the answerer to this one add; its empty list shows that the limit
        // message did not appear.
        BoxAnswerer answerer;
        addDefaultMessage(dlg);
        QCOMPARE(answerer.texts(), QStringList());
    }
    QCOMPARE(columnTexts(list, Column::Handle), (QStringList{"1", "2", "3", "4", "5"}));
    QCOMPARE(dlg->entryCount(), 5);
}

void MessageTableTest::addAtTheLimit()
{
    ShownDialog dlg;
    pressInitiate(dlg);
    for (int i = 0; i < 5; ++i)
        addDefaultMessage(dlg);
    // Reading the form would rewrite such values: failedAdd() sees "fffff" become "7FF" and "1"
    // become "5". Finding them untouched shows that the limit is checked before the form is read.
    setText(dlg, IDC_MSGID, "fffff");
    setText(dlg, IDC_PERIOD, "1");
    setText(dlg, IDC_D0, "z");
    fake::clearCalls();

    BoxAnswerer answerer;
    addDefaultMessage(dlg);
    // The text is compared letter for letter, so its spelling is part of what is checked.
    QCOMPARE(answerer.texts(), QStringList{"Only 5 cyclic tramsmission messages are allowed"});
    QCOMPARE(answerer.boxes().first().caption, QStringLiteral("Corvane"));
    QCOMPARE(driverCalls(), QStringList());
    // The form was not read: every field stays as typed.
    QCOMPARE(dlg.at<QLineEdit>(IDC_MSGID)->text(), QStringLiteral("fffff"));
    QCOMPARE(dlg.at<QLineEdit>(IDC_PERIOD)->text(), QStringLiteral("1"));
    QCOMPARE(dlg.at<QLineEdit>(IDC_D0)->text(), QStringLiteral("z"));
    QCOMPARE(dlg->entryCount(), 5);
}

void MessageTableTest::failedAdd()
{
    ShownDialog dlg;
    pressInitiate(dlg);
    addDefaultMessage(dlg);
    setText(dlg, IDC_MSGID, "fffff");
    setText(dlg, IDC_PERIOD, "1");
    // Scripted after the first add, so that one succeeds and only the second gets error 13.
    fake::scriptResult("AddCyclicTxMsg", 13);
    fake::clearCalls();

    BoxAnswerer answerer;
    addDefaultMessage(dlg);
    QCOMPARE(answerer.texts(), QStringList{"Add Cyclic Messages Error, Error Code 13"});
    // The call carries the corrected period 5, not the typed 1.
    QCOMPARE(driverCalls(), QStringList{addCall({.period = "5"})});
    // A refused add must leave neither a row nor an entry behind.
    QCOMPARE(dlg.at<QTableWidget>(IDC_LIST)->rowCount(), 1);
    QCOMPARE(dlg->entryCount(), 1);
    // The form had been normalised before the call.
    QCOMPARE(dlg.at<QLineEdit>(IDC_MSGID)->text(), QStringLiteral("7FF"));
    QCOMPARE(dlg.at<QLineEdit>(IDC_PERIOD)->text(), QStringLiteral("5"));
}

void MessageTableTest::commands_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("rows");   // rows added before
    QTest::addColumn<Pick>("pick");  // how the second row is selected
    QTest::addColumn<int>("result"); // of the command's driver call
    QTest::addColumn<QString>("counter");
    QTest::addColumn<int>("then"); // a button clicked right after, 0 for none
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QStringList>("statuses"); // of the rows afterwards

    // Serves both as "no driver calls" and as "no rows left".
    const QStringList none;
    QTest::newRow("Delete with an empty table") << int(IDC_DELETE) << 0 << Pick::None << 0 << "1" << 0 << none
                                                << "No cyclic tramsmission message can be deleted" << none;
    QTest::newRow("Enable with an empty table") << int(IDC_ENABLE) << 0 << Pick::None << 0 << "1" << 0 << none
                                                << "No cyclic tramsmission message can be enable" << none;
    QTest::newRow("Disable with an empty table")
        << int(IDC_DISABLE) << 0 << Pick::None << 0 << "1" << 0 << none
        << "No cyclic tramsmission message can be disable" << none;
    const QList<QPair<int, const char *>> buttons{
        {IDC_DELETE, "Delete"}, {IDC_ENABLE, "Enable"}, {IDC_DISABLE, "Disable"}};
    // Two rows exist but none is selected, so neither a driver call nor a message box is expected.
    for (const auto &[button, name] : buttons)
        QTest::addRow("%s without a selection does nothing", name)
            << button << 2 << Pick::None << 0 << "1" << 0 << none << QString()
            << QStringList{"Disable", "Disable"};
    QTest::newRow("a failed Delete keeps the row")
        << int(IDC_DELETE) << 2 << Pick::Mouse << 14 << "1" << 0 << QStringList{"DeleteCyclicTxMsg(1,2)"}
        << "Delete Cyclic Message Error, Error Code=14" << QStringList{"Disable", "Disable"};
    // The negative code checks that the box prints the result with its sign.
    QTest::newRow("a failed Enable keeps the status")
        << int(IDC_ENABLE) << 2 << Pick::Mouse << -3 << "1" << 0 << QStringList{"EnableCyclicTxMsg(1,2)"}
        << "Enable Cyclic Message Error, Error Code=-3" << QStringList{"Disable", "Disable"};
    QTest::newRow("a failed Disable keeps the status")
        << int(IDC_DISABLE) << 2 << Pick::Mouse << 4 << "1" << 0 << QStringList{"DisableCyclicTxMsg(1,2)"}
        << "Disable Cyclic Message Error, Error Code=4" << QStringList{"Disable", "Disable"};
    QTest::newRow("Delete removes the row")
        << int(IDC_DELETE) << 2 << Pick::Mouse << 0 << "1" << 0 << QStringList{"DeleteCyclicTxMsg(1,2)"}
        << QString() << QStringList{"Disable"};
    // Three rows are needed: once handle 2 is gone, handle 3 moves up into row 1. If the second
    // click acted on that row, a call for handle 3 would appear and one status would be left
    // instead of two.
    QTest::newRow("a second Delete right after a Delete does nothing (row picked by mouse)")
        << int(IDC_DELETE) << 3 << Pick::Mouse << 0 << "1" << int(IDC_DELETE)
        << QStringList{"DeleteCyclicTxMsg(1,2)"} << QString() << QStringList{"Disable", "Disable"};
    QTest::newRow("a second Delete right after a Delete does nothing (row picked by keyboard)")
        << int(IDC_DELETE) << 3 << Pick::Keyboard << 0 << "1" << int(IDC_DELETE)
        << QStringList{"DeleteCyclicTxMsg(1,2)"} << QString() << QStringList{"Disable", "Disable"};
    // With count 0, an Enable that hit the row moving up would turn its status to "Running", so
    // the two "Disable" texts rule that out.
    QTest::newRow("Enable right after a Delete does nothing")
        << int(IDC_DELETE) << 3 << Pick::Mouse << 0 << "0" << int(IDC_ENABLE)
        << QStringList{"DeleteCyclicTxMsg(1,2)"} << QString() << QStringList{"Disable", "Disable"};
    QTest::newRow("Enable with count 0 shows Running")
        << int(IDC_ENABLE) << 2 << Pick::Mouse << 0 << "0" << 0 << QStringList{"EnableCyclicTxMsg(1,2)"}
        << QString() << QStringList{"Disable", "Running"};
    QTest::newRow("Enable with count 3 shows 3")
        << int(IDC_ENABLE) << 2 << Pick::Mouse << 0 << "3" << 0 << QStringList{"EnableCyclicTxMsg(1,2)"}
        << QString() << QStringList{"Disable", "3"};
    QTest::newRow("Disable shows Disable")
        << int(IDC_DISABLE) << 2 << Pick::Mouse << 0 << "0" << 0 << QStringList{"DisableCyclicTxMsg(1,2)"}
        << QString() << QStringList{"Disable", "Disable"};
}

// Sets up the rows, selects one, scripts a failure if wanted, then clicks and compares calls,
// boxes, statuses and entries.
void MessageTableTest::commands()
{
    QFETCH(int, button);
    QFETCH(int, rows);
    QFETCH(Pick, pick);
    QFETCH(int, result);
    QFETCH(QString, counter);
    QFETCH(int, then);
    QFETCH(QStringList, calls);
    QFETCH(QString, box);
    QFETCH(QStringList, statuses);

    ShownDialog dlg;
    pressInitiate(dlg);
    setText(dlg, IDC_COUNTER, counter);
    for (int i = 0; i < rows; ++i)
        addDefaultMessage(dlg);
    auto *list = dlg.at<QTableWidget>(IDC_LIST);
    // Row 1 holds handle 2, hence the "(1,2)" in the expected calls. Cases with fewer than two
    // rows must use Pick::None.
    pickRow(list, 1, pick);
    // This needs counter "0" in the data row, since any other count would show a number instead of
    // "Running".
    if (button == IDC_DISABLE && pick != Pick::None && result == 0) {
        click(dlg.at<QPushButton>(IDC_ENABLE)); // so that Disable has something to change
        QCOMPARE(cellText(list, 1, Column::Status), QStringLiteral("Running"));
    }
    // Comes after the preparing clicks, so that the scripted failure is left for the command under
    // test.
    if (result != 0)
        fake::scriptResult(button == IDC_DELETE   ? "DeleteCyclicTxMsg"
                           : button == IDC_ENABLE ? "EnableCyclicTxMsg"
                                                  : "DisableCyclicTxMsg",
                           result);
    // Drops the calls made by the adds and the preparing Enable, which the expected list does not
    // contain.
    fake::clearCalls();

    BoxAnswerer answerer;
    click(dlg.at<QPushButton>(button));
    // No row is picked between the two clicks, so the second one meets whatever selection the
    // first left.
    if (then)
        click(dlg.at<QPushButton>(then));
    QCOMPARE(driverCalls(), calls);
    QCOMPARE(answerer.texts(), box.isEmpty() ? QStringList() : QStringList{box});
    QCOMPARE(columnTexts(list, Column::Status), statuses);
    // The list of statuses also gives the expected number of entries, so the dialog's own count
    // must agree with the table.
    QCOMPARE(int(dlg->entryCount()), statuses.size());
}

void MessageTableTest::statusCountIsUnsigned()
{
    ShownDialog dlg;
    pressInitiate(dlg);
    // Both numbers exceed 2147483647. Treated as signed 32-bit values, 4294967295 would show as -1
    // and 3000000000 as -1294967296.
    setText(dlg, IDC_COUNTER, "4294967295");
    fake::scriptRest(3000000000u);
    addDefaultMessage(dlg);
    auto *list = dlg.at<QTableWidget>(IDC_LIST);
    clickRow(list, 0);
    click(dlg.at<QPushButton>(IDC_ENABLE));
    // Compared straight after the click, while the cell still shows the typed count; the scripted
    // rest replaces it only when a later poll reads it.
    QCOMPARE(cellText(list, 0, Column::Status), QStringLiteral("4294967295"));
    QTRY_COMPARE(cellText(list, 0, Column::Status), QStringLiteral("3000000000"));
}

// Supplies main() with an application object. The .moc file is included below because a Q_OBJECT
// class defined in a .cpp file needs its generated code in the same unit.
QTEST_MAIN(MessageTableTest)
#include "tst_message_table.moc"
