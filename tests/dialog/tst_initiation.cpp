// Module initiation, slot change and every way of ending the dialog, through
// the real widgets against the recording fake; and the driver lock around
// each call.
#include "dialog_fixture.h"
#include "driver_lock.h"
#include "poll_timer.h"

#include <QAbstractEventDispatcher>
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

using namespace fixture;

namespace {

const QString kInit1 = QStringLiteral("Init(1)");
const QString kReset1 = QStringLiteral("HardwareReset(1)");
// The fourth argument is the baud selector's position plus one, so 8 stands for position 7, the
// entry selected at start. The slot argument is likewise position plus one.
const QString kConfig1 = QStringLiteral("ConfigWithoutStruct(1,0x0,0xFFFFFFFF,8,0,0)");

// Asks the event dispatcher instead of the dialog, so no accessor is needed. Only timers
// registered on the dialog object itself are listed, and the poll timer is recognised by its
// interval; another dialog timer with the same interval would be mistaken for it.
bool pollTimerRuns(QObject *dialog)
{
    for (const auto &timer : QAbstractEventDispatcher::instance()->registeredTimers(dialog))
        if (timer.interval == module::kPollPeriodMs)
            return true;
    return false;
}

// Reduces the four buttons to one answer. If they differ there is no such answer, so qFatal ends
// the whole test program instead of letting a comparison pass by chance.
bool messageButtonsEnabled(ShownDialog &dlg)
{
    const bool add = dlg.at<QPushButton>(IDC_ADD)->isEnabled();
    for (int id : {IDC_DELETE, IDC_ENABLE, IDC_DISABLE})
        if (dlg.at<QPushButton>(id)->isEnabled() != add)
            qFatal("the four message buttons disagree");
    return add;
}

// Types text into a selector's edit part as the user does: focus, select
// all, keys. Nothing is chosen from the list.
void typeInto(QComboBox *selector, const QString &text)
{
    selector->setFocus();
    QTRY_VERIFY(selector->hasFocus());
    // Selects the old text so that the keys typed next replace it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), text);
    // An editable combo box can complete what is typed, so the exact text is confirmed before a
    // test builds on it.
    QCOMPARE(selector->currentText(), text);
}

// How a button is pressed: with the mouse, or by an assistive client's
// Press action, which leaves the focus where it is.
enum class Press { Mouse, AssistiveClient };

void press(QPushButton *button, Press how)
{
    if (how == Press::Mouse) {
        click(button);
        return;
    }
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(button);
    QVERIFY(iface && iface->actionInterface());
    // The spy has to exist before the action runs. The action can return before the button emits
    // clicked, so the helper waits for the signal; without that wait the caller could compare
    // driver calls before there are any.
    QSignalSpy clicked(button, &QAbstractButton::clicked);
    iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QTRY_COMPARE(clicked.size(), 1);
}

// Results are matched to functions by position: {0, 3} lets Init succeed and HardwareReset fail
// with 3. Functions past the end of the list are left unscripted and succeed. The list may hold at
// most three values, the size of the name array.
void scriptInitiation(const QList<int> &results)
{
    const char *functions[] = {"Init", "HardwareReset", "ConfigWithoutStruct"};
    for (int i = 0; i < results.size(); ++i)
        fake::scriptResult(functions[i], results[i]);
}

} // namespace

class InitiationTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { QCOMPARE(openWindows(), QStringList()); }
    // Qt Test recognises this slot by name and runs it once before the first test, wherever it is
    // declared.
    void initTestCase() { useDesktopButtonIcons(); }
    void initiate_data();
    void initiate();
    void slotAndBaudReachTheDriver();
    void typedSelectorText_data();
    void typedSelectorText();
    void selectorWithoutSelection();
    void slotChange_data();
    void slotChange();
    void arrowKeysChangeTheSlot();
    void ending_data();
    void ending();
    void enterOnAPushButtonPressesIt();
    void everyCallInItsOwnHold();
    void tickWhileMessageBoxIsOpen();
};

// A result of 0 is success and any other value in the rows is a failure, negative ones included.
// The calls end at the first step that fails. The enabled column follows the earlier initiation: a
// failure after a success leaves buttons and timer on, while a failure without one leaves them
// off.
void InitiationTest::initiate_data()
{
    QTest::addColumn<bool>("earlierSuccess");
    QTest::addColumn<QList<int>>("results"); // Init, HardwareReset, ConfigWithoutStruct
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("box");
    QTest::addColumn<bool>("enabled"); // the four message buttons, and the timer

    const QStringList all{kInit1, kReset1, kConfig1};
    QTest::newRow("a first initiation succeeds") << false << QList<int>{} << all << QString() << true;
    QTest::newRow("a first Init fails")
        << false << QList<int>{7} << QStringList{kInit1} << "Initiate Error, Error Code 7" << false;
    QTest::newRow("a first reset fails") << false << QList<int>{0, 3} << QStringList{kInit1, kReset1}
                                         << "Hardware Reset Error, Error Code 3" << false;
    QTest::newRow("a first configure fails")
        << false << QList<int>{0, 0, -5} << all << "Configure Error, Error Code -5" << false;
    QTest::newRow("a repeated initiation succeeds") << true << QList<int>{} << all << QString() << true;
    QTest::newRow("Init fails after a success")
        << true << QList<int>{2} << QStringList{kInit1} << "Initiate Error, Error Code 2" << true;
    QTest::newRow("reset fails after a success") << true << QList<int>{0, 24} << QStringList{kInit1, kReset1}
                                                 << "Hardware Reset Error, Error Code 24" << true;
    QTest::newRow("configure fails after a success")
        << true << QList<int>{0, 0, 5} << all << "Configure Error, Error Code 5" << true;
}

void InitiationTest::initiate()
{
    QFETCH(bool, earlierSuccess);
    QFETCH(QList<int>, results);
    QFETCH(QStringList, calls);
    QFETCH(QString, box);
    QFETCH(bool, enabled);

    ShownDialog dlg;
    if (earlierSuccess) {
        pressInitiate(dlg);
        // The entry gives the table something to lose; without it the empty-table checks at the
        // end would hold trivially.
        addDefaultMessage(dlg);
        QCOMPARE(dlg->entryCount(), 1);
        fake::clearCalls();
    }
    // Scripted only now, so that the earlier initiation runs with success.
    scriptInitiation(results);
    // Must exist before the press: the message box is modal, so pressInitiate() does not get past
    // a failure until the box is answered.
    BoxAnswerer answerer;
    pressInitiate(dlg);

    QCOMPARE(driverCalls(), calls);
    // A row without box text expects that no box appeared at all, and the loop below then has
    // nothing to check.
    QCOMPARE(answerer.texts(), box.isEmpty() ? QStringList() : QStringList{box});
    for (const SeenBox &seen : answerer.boxes()) {
        QCOMPARE(seen.caption, QStringLiteral("Corvane"));
        QCOMPARE(seen.icon, QMessageBox::NoIcon);
        QCOMPARE(seen.buttons, QStringList{"OK"});
        QCOMPARE(seen.buttonIcons, 0);
        QCOMPARE(seen.textFont, dlg->font());
        QVERIFY(seen.modal);
    }
    QCOMPARE(messageButtonsEnabled(dlg), enabled);
    QCOMPARE(pollTimerRuns(dlg.get()), enabled);
    // A repeated initiation empties the table first, whatever follows.
    QCOMPARE(dlg.at<QTableWidget>(IDC_LIST)->rowCount(), 0);
    QCOMPARE(dlg->entryCount(), 0);
}

void InitiationTest::slotAndBaudReachTheDriver()
{
    ShownDialog dlg;
    choose(dlg.at<QComboBox>(IDC_SLOT), 2);
    choose(dlg.at<QComboBox>(IDC_BAUD), 3);
    // Choosing another slot has already made a leave call for slot 1. It is dropped here so that
    // the comparison sees the initiation alone.
    fake::clearCalls();
    pressInitiate(dlg);
    // Positions 2 and 3 reach the driver as slot 3 and baud 4.
    QCOMPARE(driverCalls(),
             (QStringList{"Init(3)", "HardwareReset(3)", "ConfigWithoutStruct(3,0x0,0xFFFFFFFF,4,0,0)"}));
    // A failed initiation on another slot keeps the active slot.
    choose(dlg.at<QComboBox>(IDC_SLOT), 5);
    // Choosing position 5 made slot 6 the active one. Its failed Init does not bring slot 3 back,
    // so destroying the dialog leaves slot 6.
    fake::scriptResult("Init", 1);
    {
        BoxAnswerer answerer;
        pressInitiate(dlg);
    }
    fake::clearCalls();
    dlg.destroy();
    QCOMPARE(driverCalls(), QStringList{"RestoreZ4736(6)"});
}

void InitiationTest::typedSelectorText_data()
{
    // Text typed into a selector's edit part, then a button pressed: the
    // program uses the selected entry, and the selector shows it again.
    QTest::addColumn<bool>("initiated"); // Initiate pressed before typing
    QTest::addColumn<int>("selector");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("button");
    QTest::addColumn<Press>("how");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("shown");

    const QStringList initiation{kInit1, kReset1, kConfig1};
    // The default Add call carries length 8. If a typed 3 were taken as the length, the call text
    // would differ and the row would fail.
    const QString add = addCall();
    QTest::newRow("typed baud text that names no entry keeps the baud")
        << false << int(IDC_BAUD) << "xyz" << int(IDC_INITIATE) << Press::Mouse << initiation
        << " 1000K bps  ";
    QTest::newRow("typed baud text that names an entry keeps the baud")
        << false << int(IDC_BAUD) << "   10K bps  " << int(IDC_INITIATE) << Press::Mouse << initiation
        << " 1000K bps  ";
    QTest::newRow("typed slot text then a click on Initiate opens the selected slot")
        << false << int(IDC_SLOT) << " Slot 3" << int(IDC_INITIATE) << Press::Mouse << initiation
        << " Slot 1";
    // The Press action does not move the focus, so the selector cannot depend on losing focus to
    // go back to its selected entry.
    QTest::newRow("typed slot text then Initiate pressed by an assistive client opens the selected slot")
        << false << int(IDC_SLOT) << " Slot 5" << int(IDC_INITIATE) << Press::AssistiveClient << initiation
        << " Slot 1";
    QTest::newRow("typed slot text then a click on Add adds the message")
        << true << int(IDC_SLOT) << " Slot 3" << int(IDC_ADD) << Press::Mouse << QStringList{add}
        << " Slot 1";
    QTest::newRow("typed length text that names an entry adds the selected length")
        << true << int(IDC_DLEN) << " 3 " << int(IDC_ADD) << Press::Mouse << QStringList{add} << " 8 ";
    QTest::newRow("typed length text that names no entry adds the selected length")
        << true << int(IDC_DLEN) << "3" << int(IDC_ADD) << Press::Mouse << QStringList{add} << " 8 ";
}

void InitiationTest::typedSelectorText()
{
    QFETCH(bool, initiated);
    QFETCH(int, selector);
    QFETCH(QString, typed);
    QFETCH(int, button);
    QFETCH(Press, how);
    QFETCH(QStringList, calls);
    QFETCH(QString, shown);

    ShownDialog dlg;
    // The rows that press Add need this, because the button is disabled before an initiation.
    if (initiated)
        pressInitiate(dlg);
    auto *combo = dlg.at<QComboBox>(selector);
    typeInto(combo, typed);
    fake::clearCalls();
    press(dlg.at<QPushButton>(button), how);
    QCOMPARE(driverCalls(), calls);
    QCOMPARE(combo->currentText(), shown);
}

void InitiationTest::selectorWithoutSelection()
{
    // A selector that has no selected entry at all reads as its first
    // position.
    ShownDialog dlg;
    // The recorded calls are not cleared in this test, so the comparison also shows that removing
    // the slot selection makes no leave call: no selection reads as slot 1, which is active
    // already.
    dlg.at<QComboBox>(IDC_SLOT)->setCurrentIndex(-1);
    dlg.at<QComboBox>(IDC_BAUD)->setCurrentIndex(-1);
    pressInitiate(dlg);
    QCOMPARE(driverCalls(), (QStringList{kInit1, kReset1, "ConfigWithoutStruct(1,0x0,0xFFFFFFFF,1,0,0)"}));
}

// Only a real change of slot makes a call, and that call names the slot being left. The chosen
// slot then becomes the active one, even before any initiation, so closing leaves position + 1:
// position 3 first leaves slot 1, and closing leaves slot 4.
void InitiationTest::slotChange_data()
{
    QTest::addColumn<bool>("initiated");
    QTest::addColumn<int>("position");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<int>("leaveSlot"); // what closing leaves afterwards

    QTest::newRow("the active slot before initiation does nothing") << false << 0 << QStringList{} << 1;
    QTest::newRow("another slot before initiation leaves slot 1")
        << false << 3 << QStringList{"RestoreZ4736(1)"} << 4;
    QTest::newRow("the active slot after initiation does nothing") << true << 0 << QStringList{} << 1;
    QTest::newRow("another slot after initiation leaves the initiated one")
        << true << 6 << QStringList{"RestoreZ4736(1)"} << 7;
}

void InitiationTest::slotChange()
{
    QFETCH(bool, initiated);
    QFETCH(int, position);
    QFETCH(QStringList, calls);
    QFETCH(int, leaveSlot);

    ShownDialog dlg;
    if (initiated) {
        pressInitiate(dlg);
        // The added entry lets the test see that a slot change keeps the table, unlike a repeated
        // initiation, which empties it.
        addDefaultMessage(dlg);
    }
    fake::clearCalls();
    // Whether the slot changes is taken from the expected calls, so the rows need no extra column
    // for it.
    const bool changes = !calls.isEmpty();
    choose(dlg.at<QComboBox>(IDC_SLOT), position);
    QCOMPARE(driverCalls(), calls);
    // A change turns the buttons and the poll timer off until the new slot is initiated; choosing
    // the active slot again leaves both running.
    QCOMPARE(messageButtonsEnabled(dlg), initiated && !changes);
    QCOMPARE(pollTimerRuns(dlg.get()), initiated && !changes);
    // The table, the entry count and the old slot's rows stay.
    QCOMPARE(dlg->entryCount(), initiated ? 1 : 0);
    QCOMPARE(dlg.at<QTableWidget>(IDC_LIST)->rowCount(), initiated ? 1 : 0);

    fake::clearCalls();
    dlg.destroy();
    QCOMPARE(driverCalls(), QStringList{QStringLiteral("RestoreZ4736(%1)").arg(leaveSlot)});
}

void InitiationTest::arrowKeysChangeTheSlot()
{
    ShownDialog dlg;
    auto *slot = dlg.at<QComboBox>(IDC_SLOT);
    // The slot selector has the focus when the dialog opens, so the keys need no click first.
    QTRY_VERIFY(slot->hasFocus());
    QTest::keyClick(slot, Qt::Key_Down);
    QTest::keyClick(slot, Qt::Key_Down);
    QTest::keyClick(slot, Qt::Key_Up);
    QCOMPARE(slot->currentIndex(), 1);
    // Each key press takes effect at once. Down moves from slot 1 to 2, Down from 2 to 3, and Up
    // from 3 back to 2, and each move leaves the slot it came from.
    QCOMPARE(driverCalls(), (QStringList{"RestoreZ4736(1)", "RestoreZ4736(2)", "RestoreZ4736(3)"}));
}

void InitiationTest::ending_data()
{
    QTest::addColumn<int>("focus"); // control that has the focus, IDC_STATIC for none chosen
    QTest::addColumn<int>("key");   // 0: the close box
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("typed"); // into the slot selector, left uncommitted

    // The int() casts are needed because Qt Test demands a value of exactly the column's type.
    QTest::newRow("Enter in the ID field")
        << int(IDC_MSGID) << int(Qt::Key_Return) << int(QDialog::Accepted) << QString();
    QTest::newRow("Enter in the period field")
        << int(IDC_PERIOD) << int(Qt::Key_Return) << int(QDialog::Accepted) << QString();
    QTest::newRow("keypad Enter in a data field")
        << int(IDC_D0 + 2) << int(Qt::Key_Enter) << int(QDialog::Accepted) << QString();
    QTest::newRow("Enter in the slot selector")
        << int(IDC_SLOT) << int(Qt::Key_Return) << int(QDialog::Accepted) << QString();
    QTest::newRow("Enter on the check box")
        << int(IDC_RTR) << int(Qt::Key_Return) << int(QDialog::Accepted) << QString();
    QTest::newRow("Enter in the message table")
        << int(IDC_LIST) << int(Qt::Key_Return) << int(QDialog::Accepted) << QString();
    QTest::newRow("Escape in the counter field")
        << int(IDC_COUNTER) << int(Qt::Key_Escape) << int(QDialog::Rejected) << QString();
    QTest::newRow("Escape in the length selector")
        << int(IDC_DLEN) << int(Qt::Key_Escape) << int(QDialog::Rejected) << QString();
    QTest::newRow("the close box") << int(IDC_STATIC) << 0 << int(QDialog::Rejected) << QString();
    // The typed text names a slot other than the active one. If ending the dialog took it as a
    // choice, slot 1 would be left for the change and slot 6 for the close, making two calls
    // instead of one.
    QTest::newRow("uncommitted slot text when the dialog ends by Escape makes one leave call")
        << int(IDC_SLOT) << int(Qt::Key_Escape) << int(QDialog::Rejected) << " Slot 6";
    QTest::newRow("uncommitted slot text when the dialog ends by Enter makes one leave call")
        << int(IDC_SLOT) << int(Qt::Key_Return) << int(QDialog::Accepted) << " Slot 6";
    QTest::newRow("uncommitted slot text when the dialog ends by the close box makes one leave call")
        << int(IDC_SLOT) << 0 << int(QDialog::Rejected) << " Slot 6";
}

void InitiationTest::ending()
{
    QFETCH(int, focus);
    QFETCH(int, key);
    QFETCH(int, result);
    QFETCH(QString, typed);

    ShownDialog dlg;
    QWidget *target = focus == IDC_STATIC ? dlg.get() : dlg.at<QWidget>(focus);
    target->setFocus();
    // Rows that choose no control do not depend on where the focus ends up.
    QTRY_VERIFY(target->hasFocus() || focus == IDC_STATIC);
    if (!typed.isEmpty())
        typeInto(dlg.at<QComboBox>(IDC_SLOT), typed);
    // Connected before the dialog ends, so that a second finished signal would be counted too.
    QSignalSpy finished(dlg.get(), &QDialog::finished);
    if (key == 0)
        dlg->close();
    else
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key),
                        key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);

    QCOMPARE(finished.size(), 1);
    QCOMPARE(dlg->result(), result);
    QVERIFY(!dlg->isVisible());
    // The leave call has been made by the time the dialog is finished, before the object is
    // destroyed.
    QCOMPARE(driverCalls(), QStringList{"RestoreZ4736(1)"});
    dlg.destroy(); // the window has gone already: no second leave
    QCOMPARE(driverCalls(), QStringList{"RestoreZ4736(1)"});
}

void InitiationTest::enterOnAPushButtonPressesIt()
{
    ShownDialog dlg;
    auto *initiateButton = dlg.at<QPushButton>(IDC_INITIATE);
    initiateButton->setFocus();
    QTRY_VERIFY(initiateButton->hasFocus());
    QTest::keyClick(initiateButton, Qt::Key_Return);
    QCOMPARE(driverCalls(), (QStringList{kInit1, kReset1, kConfig1}));
    // Visibility is what proves that the dialog did not end: QDialog::Rejected is also 0, so the
    // result alone could not tell a running dialog from a rejected one.
    QVERIFY(dlg->isVisible());
    QCOMPARE(dlg->result(), 0);
}

void InitiationTest::everyCallInItsOwnHold()
{
    QVERIFY(module::DriverLock::exists()); // made by the dialogs before
    fake::scriptRest(1);
    {
        ShownDialog dlg;
        pressInitiate(dlg);
        addDefaultMessage(dlg);
        clickRow(dlg.at<QTableWidget>(IDC_LIST), 0);
        click(dlg.at<QPushButton>(IDC_ENABLE));
        // Waits for the poll timer to make its call, so that a call started by a timer is covered
        // as well as those started by buttons.
        QTRY_VERIFY(driverCalls().contains("CheckCyclicTxRestMsg(1,1)"));
        click(dlg.at<QPushButton>(IDC_DELETE));
        choose(dlg.at<QComboBox>(IDC_SLOT), 1);
    }
    const std::vector<fake::Call> calls = fake::calls();
    // Three calls come from the initiation and one each from Add, Enable, the poll, Delete, the
    // slot change and the closing of the dialog. The inner scope ends first so that the last of
    // them is recorded.
    QCOMPARE(calls.size(), size_t(9));
    // Each recorded call carries the number of the lock hold it ran in, 0 meaning none. As many
    // distinct numbers as calls means that no two calls shared a hold.
    QSet<quint64> holds;
    for (const fake::Call &call : calls) {
        QVERIFY2(call.hold != 0, call.text.c_str());
        holds.insert(call.hold);
    }
    QCOMPARE(holds.size(), qsizetype(calls.size()));
    // After the last call nothing may still be holding the lock.
    QCOMPARE(module::DriverLock::currentHold(), quint64(0));
}

void InitiationTest::tickWhileMessageBoxIsOpen()
{
    ShownDialog dlg;
    pressInitiate(dlg);
    dlg.at<QLineEdit>(IDC_COUNTER)->setText("3");
    addDefaultMessage(dlg);
    auto *list = dlg.at<QTableWidget>(IDC_LIST);
    clickRow(list, 0);
    // Equal to the counter, so a poll before the box opens leaves the status at 3.
    fake::scriptRest(3);
    click(dlg.at<QPushButton>(IDC_ENABLE));
    QCOMPARE(cellText(list, 0, Column::Status), QStringLiteral("3"));

    // The failed delete's box stays open until the poll has shown the
    // module's next remaining count.
    fake::scriptResult("DeleteCyclicTxMsg", 14);
    QString statusWhileOpen;
    BoxAnswerer answerer([&] {
        // Changed only once the box is open, so a status of 2 can come only from a poll made in
        // that time. The waiting check keeps events running, which lets the timer fire behind the
        // box.
        fake::scriptRest(2);
        QTRY_COMPARE(cellText(list, 0, Column::Status), QStringLiteral("2"));
        // Kept for the check after the box has closed. If the wait fails, it returns from this
        // callback alone, the string stays empty and the comparison at the end fails too.
        statusWhileOpen = cellText(list, 0, Column::Status);
    });
    click(dlg.at<QPushButton>(IDC_DELETE));
    QCOMPARE(answerer.texts(), QStringList{"Delete Cyclic Message Error, Error Code=14"});
    QCOMPARE(statusWhileOpen, QStringLiteral("2"));
}

QTEST_MAIN(InitiationTest)
#include "tst_initiation.moc"
