// The poll of remaining counts on the dialog's 50 ms timer, against the
// recording fake: which rows it asks about, what it shows, and what a failed
// query leaves.
#include "dialog_fixture.h"
#include "poll_timer.h"

#include <QLineEdit>
#include <QPushButton>

using namespace fixture;

namespace {

int queriesOf(int handle)
{
    return int(driverCalls().count(QStringLiteral("CheckCyclicTxRestMsg(1,%1)").arg(handle)));
}

// Adds a message with the counter given; its handle is its row + 1 while
// nothing was deleted.
void addWithCounter(ShownDialog &dlg, const QString &counter)
{
    dlg.at<QLineEdit>(IDC_COUNTER)->setText(counter);
    addDefaultMessage(dlg);
}

void pressOnRow(ShownDialog &dlg, int row, int button)
{
    clickRow(dlg.at<QTableWidget>(IDC_LIST), row);
    click(dlg.at<QPushButton>(button));
}

} // namespace

class RemainingPollTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { QCOMPARE(openWindows(), QStringList()); }
    void countsDownToDisable();
    void runningAndDisableAreAnnounced();
    void asksOnlyAboutCountedSendingRows();
    void failedQueryLeavesTheRow();
    void noCallWithAnEmptyTable();
};

void RemainingPollTest::countsDownToDisable()
{
    ShownDialog dlg;
    pressInitiate(dlg);
    addWithCounter(dlg, "3");
    auto *list = dlg.at<QTableWidget>(IDC_LIST);
    StatusRecorder status(list, 0);
    AccessibilitySpy spy;
    for (uint32_t rest : {3u, 2u, 1u, 0u})
        fake::scriptRest(rest);
    pressOnRow(dlg, 0, IDC_ENABLE);
    QTRY_COMPARE(cellText(list, 0, Column::Status), QStringLiteral("Disable"));
    QCOMPARE(status.texts(), (QStringList{"3", "2", "1", "Disable"}));
    // A screen reader hears the count appear and reach Disable, once each;
    // the ticks that count down between are not announced (the cell reads
    // the current count whenever a client asks).
    QCOMPARE(spy.cellNames(QAccessible::NameChanged, 0, int(Column::Status)), (QStringList{"3", "Disable"}));

    // Finished: no longer asked about, while a second row shows the poll goes on.
    const int queries = queriesOf(1);
    QCOMPARE(queries, 4);
    addWithCounter(dlg, "9");
    fake::scriptRest(9);
    pressOnRow(dlg, 1, IDC_ENABLE);
    QTRY_VERIFY(queriesOf(2) >= 3);
    QCOMPARE(queriesOf(1), queries);
}

void RemainingPollTest::runningAndDisableAreAnnounced()
{
    ShownDialog dlg;
    pressInitiate(dlg);
    addWithCounter(dlg, "0");
    auto *list = dlg.at<QTableWidget>(IDC_LIST);
    AccessibilitySpy spy;
    pressOnRow(dlg, 0, IDC_ENABLE);
    pressOnRow(dlg, 0, IDC_DISABLE);
    QCOMPARE(spy.cellNames(QAccessible::NameChanged, 0, int(Column::Status)),
             (QStringList{"Running", "Disable"}));
    // Nothing else in the table was announced as changed.
    for (const AccessibilitySpy::Seen &seen : spy.events())
        if (seen.type == QAccessible::NameChanged && seen.object == list)
            QCOMPARE(seen.column, int(Column::Status));
}

void RemainingPollTest::asksOnlyAboutCountedSendingRows()
{
    ShownDialog dlg;
    pressInitiate(dlg);
    fake::scriptRest(7);
    addWithCounter(dlg, "0"); // handle 1: Running, never counted
    addWithCounter(dlg, "5"); // handle 2: added, never enabled
    addWithCounter(dlg, "5"); // handle 3: enabled, then disabled
    addWithCounter(dlg, "9"); // handle 4: counting, the one to ask about
    pressOnRow(dlg, 0, IDC_ENABLE);
    pressOnRow(dlg, 2, IDC_ENABLE);
    pressOnRow(dlg, 2, IDC_DISABLE);
    pressOnRow(dlg, 3, IDC_ENABLE);
    fake::clearCalls();

    QTRY_VERIFY(queriesOf(4) >= 3);
    QStringList others = driverCalls();
    others.removeAll(QStringLiteral("CheckCyclicTxRestMsg(1,4)"));
    QCOMPARE(others, QStringList());
    auto *list = dlg.at<QTableWidget>(IDC_LIST);
    QCOMPARE(cellText(list, 0, Column::Status), QStringLiteral("Running"));
    QCOMPARE(cellText(list, 1, Column::Status), QStringLiteral("Disable"));
    QCOMPARE(cellText(list, 2, Column::Status), QStringLiteral("Disable"));
    QCOMPARE(cellText(list, 3, Column::Status), QStringLiteral("7"));
}

void RemainingPollTest::failedQueryLeavesTheRow()
{
    ShownDialog dlg;
    pressInitiate(dlg);
    addWithCounter(dlg, "7");
    // Each failed query writes 0: a poll that trusted it would show Disable.
    for (int i = 0; i < 3; ++i)
        fake::scriptResult("CheckCyclicTxRestMsg", 14);
    auto *list = dlg.at<QTableWidget>(IDC_LIST);
    StatusRecorder status(list, 0);
    pressOnRow(dlg, 0, IDC_ENABLE);
    QTRY_VERIFY(queriesOf(1) >= 3);
    QCOMPARE(status.texts(), QStringList{"7"});
    fake::scriptRest(4);
    QTRY_COMPARE(cellText(list, 0, Column::Status), QStringLiteral("4"));
}

void RemainingPollTest::noCallWithAnEmptyTable()
{
    ShownDialog dlg;
    pressInitiate(dlg);
    addWithCounter(dlg, "5");
    pressOnRow(dlg, 0, IDC_ENABLE);
    QTRY_VERIFY(queriesOf(1) >= 1);
    pressOnRow(dlg, 0, IDC_DELETE);
    fake::clearCalls();
    QTest::qWait(6 * module::kPollPeriodMs); // six ticks: absence of a call cannot be waited for otherwise
    QCOMPARE(driverCalls(), QStringList());
}

QTEST_MAIN(RemainingPollTest)
#include "tst_remaining_poll.moc"
