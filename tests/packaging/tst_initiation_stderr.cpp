// A failed initiation, against the real driver library: the message box shows
// the code alone, as it always has, and standard error gets one line that
// says what the code means. A successful one writes nothing there.
#include "corvane_dlg.h"
#include "dialog_builder.h"
#include "dialog_template.h"

#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

using namespace resources;
using app::controlById;

namespace {

// Standard error, caught in a file while it lives.
class CapturedStderr {
public:
    explicit CapturedStderr(const QString &path) : path_(path)
    {
        std::FILE *file = std::fopen(path.toLocal8Bit().constData(), "w");
        if (!file)
            return; // nothing caught: the comparison of the lines fails
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        dup2(fileno(file), STDERR_FILENO);
        std::fclose(file);
    }
    ~CapturedStderr() { restore(); }
    // The lines the program wrote (not Qt's own diagnostics).
    QStringList programLines()
    {
        restore();
        QFile file(path_);
        file.open(QIODevice::ReadOnly);
        QStringList lines;
        for (const QString &line : QString::fromLocal8Bit(file.readAll()).split(u'\n', Qt::SkipEmptyParts))
            if (line.startsWith(QStringLiteral("corvane:")))
                lines << line;
        return lines;
    }

private:
    void restore()
    {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
    }
    QString path_;
    int saved_ = -1;
};

// Reads and closes, with OK, every message box that opens while it lives.
class BoxReader {
public:
    BoxReader()
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                texts_ << box->text();
                QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
            }
        });
        timer_.start(10);
    }
    const QStringList &texts() const { return texts_; }

private:
    QTimer timer_;
    QStringList texts_;
};

} // namespace

class InitiationStderrTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void failedInitiationSaysWhatItsCodeMeans_data();
    void failedInitiationSaysWhatItsCodeMeans();
    void cleanup();

private:
    QTemporaryDir dir_;
};

void InitiationStderrTest::initTestCase()
{
    QVERIFY(dir_.isValid());
    // Read by the library at its first call: slot 2 is a network interface
    // that is not CAN, slot 3 one that does not exist.
    qputenv("Z4736_SLOT2", "lo");
    qputenv("Z4736_SLOT3", "corvanenone0");
}

void InitiationStderrTest::failedInitiationSaysWhatItsCodeMeans_data()
{
    QTest::addColumn<int>("slot");
    QTest::addColumn<QString>("trace"); // Z4736_TRACE for this row; empty: unset
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("line");

    QTest::newRow("an interface that does not exist")
        << 3 << QString() << "Initiate Error, Error Code 20"
        << "corvane: slot 3: the interface does not exist (code 20)";
    QTest::newRow("an interface that is not CAN")
        << 2 << QString() << "Initiate Error, Error Code 21"
        << "corvane: slot 2: the interface is not a CAN interface (code 21)";
    QTest::newRow("a trace file that cannot be opened")
        << 1 << "missing-folder/bus.log"
        << "Initiate Error, Error Code 15"
        << "corvane: slot 1: the file that Z4736_TRACE names cannot be opened (code 15)";
    QTest::newRow("a simulated slot that initiates says nothing") << 4 << QString() << QString() << QString();
}

void InitiationStderrTest::failedInitiationSaysWhatItsCodeMeans()
{
    QFETCH(int, slot);
    QFETCH(QString, trace);
    QFETCH(QString, box);
    QFETCH(QString, line);
    if (trace.isEmpty())
        qunsetenv("Z4736_TRACE");
    else
        qputenv("Z4736_TRACE", dir_.filePath(trace).toLocal8Bit());

    CCorvaneDlg dlg;
    dlg.Create();
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    controlById<QComboBox>(dlg, IDC_SLOT)->setCurrentIndex(slot - 1);

    QStringList lines;
    QStringList boxes;
    {
        CapturedStderr captured(dir_.filePath(QStringLiteral("stderr.txt")));
        BoxReader reader;
        QTest::mouseClick(controlById<QPushButton>(dlg, IDC_INITIATE), Qt::LeftButton);
        lines = captured.programLines();
        boxes = reader.texts();
    }
    QCOMPARE(boxes, box.isEmpty() ? QStringList{} : QStringList{box});
    QCOMPARE(lines, line.isEmpty() ? QStringList{} : QStringList{line});
    QCOMPARE(controlById<QPushButton>(dlg, IDC_ADD)->isEnabled(), box.isEmpty());
    dlg.close(); // leaves the module
}

// No message box outlives its test.
void InitiationStderrTest::cleanup()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    QVERIFY(std::none_of(windows.begin(), windows.end(), [](QWidget *w) { return w->isVisible(); }));
}

QTEST_MAIN(InitiationStderrTest)
#include "tst_initiation_stderr.moc"
