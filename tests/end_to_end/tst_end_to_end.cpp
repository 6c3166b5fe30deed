// The dialog against the simulated module, for real and in time: a counted
// message, once enabled, counts down and reaches "Disable" by itself; an
// endless one runs until disabled. The trace shows what was sent.
#include "corvane_dlg.h"
#include "dialog_builder.h"
#include "dialog_template.h"
#include "table_cells.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace resources;
using app::controlById;
using fixture::cellText;
using fixture::Column;

namespace {

QStringList traceLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

class EndToEndTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void countedMessageReachesDisable();

private:
    QTemporaryDir dir_;
    QString trace_;
};

void EndToEndTest::initTestCase()
{
    QVERIFY(dir_.isValid());
    trace_ = dir_.filePath(QStringLiteral("bus.log"));
    // The driver reads its settings on its first call.
    qputenv("Z4736_TRACE", trace_.toLocal8Bit());
}

void EndToEndTest::countedMessageReachesDisable()
{
    CCorvaneDlg dlg;
    dlg.Create();
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QTest::mouseClick(controlById<QPushButton>(dlg, IDC_INITIATE), Qt::LeftButton);
    QVERIFY(controlById<QPushButton>(dlg, IDC_ADD)->isEnabled());

    controlById<QLineEdit>(dlg, IDC_MSGID)->setText(QStringLiteral("123"));
    controlById<QLineEdit>(dlg, IDC_PERIOD)
        ->setText(QStringLiteral("2000")); // 200 ms: the poll sees each count
    controlById<QLineEdit>(dlg, IDC_COUNTER)->setText(QStringLiteral("3"));
    QTest::mouseClick(controlById<QPushButton>(dlg, IDC_ADD), Qt::LeftButton);
    auto *list = controlById<QTableWidget>(dlg, IDC_LIST);
    QCOMPARE(list->rowCount(), 1);
    QCOMPARE(cellText(list, 0, Column::Status), QStringLiteral("Disable"));

    fixture::StatusRecorder status(list, 0);
    list->selectRow(0);
    QTest::mouseClick(controlById<QPushButton>(dlg, IDC_ENABLE), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(cellText(list, 0, Column::Status), QStringLiteral("Disable"), 10000);
    // The module sends the first frame at once: the poll sees 2, 1 and 0.
    const QStringList &shown = status.texts();
    QCOMPARE(shown.first(), QStringLiteral("3"));
    QCOMPARE(shown.last(), QStringLiteral("Disable"));
    QVERIFY2(shown.contains(QStringLiteral("1")), qPrintable(shown.join(u',')));

    dlg.close(); // leaves the module: the trace is flushed
    const QStringList lines = traceLines(trace_);
    QCOMPARE(lines.size(), 3);
    for (const QString &line : lines)
        QVERIFY2(line.endsWith(QStringLiteral(" slot1 123#1234567890ABCDEF")), qPrintable(line));
}

QTEST_MAIN(EndToEndTest)
#include "tst_end_to_end.moc"
