// The application's start routine: it runs the dialog modally, centred on
// the desktop, and returns false once the dialog has closed, also when
// SIGTERM or SIGINT ended it.
#include "corvane_app.h"
#include "dialog_fixture.h"

#include <QComboBox>
#include <QPushButton>
#include <QScreen>

#include <csignal>
#include <unistd.h>

using namespace fixture;

class ApplicationTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { QCOMPARE(openWindows(), QStringList()); }
    void initInstanceRunsTheDialogModally();
    void signalEndsTheDialogAsItsCloseBox_data();
    void signalEndsTheDialogAsItsCloseBox();
};

void ApplicationTest::initInstanceRunsTheDialogModally()
{
    resetDriver();
    QRect shownAt;
    bool wasModal = false;
    QString caption;
    QTimer closer;
    // InitInstance does not return while the dialog is open, so a timer inspects it from within
    // its event loop. The values are copied out before Escape closes it.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        auto *dlg = qobject_cast<CCorvaneDlg *>(QApplication::activeModalWidget());
        if (!dlg || !dlg->isVisible())
            return;
        closer.stop();
        shownAt = dlg->frameGeometry();
        wasModal = dlg->isModal();
        caption = dlg->windowTitle();
        QTest::keyClick(dlg, Qt::Key_Escape);
    });
    closer.start(10);

    // The cast holds because main() creates a CCorvaneApp.
    auto *app = static_cast<CCorvaneApp *>(QCoreApplication::instance());
    QCOMPARE(app->InitInstance(), false);

    QVERIFY(wasModal);
    QCOMPARE(caption, QStringLiteral("Corvane"));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Integer centres may be off by rounding: one pixel in each direction adds up to 2 and still
    // passes.
    QVERIFY2((shownAt.center() - screen.center()).manhattanLength() <= 2,
             qPrintable(QStringLiteral("dialog centre %1,%2, screen centre %3,%4")
                            .arg(shownAt.center().x())
                            .arg(shownAt.center().y())
                            .arg(screen.center().x())
                            .arg(screen.center().y())));
    // Opening and closing without Initiate makes exactly this one driver call, for slot 1.
    QCOMPARE(driverCalls(), QStringList{"RestoreZ4736(1)"});
    QCOMPARE(QApplication::applicationName(), QStringLiteral("Corvane"));
}

namespace {

// What the user did before the signal came.
enum class Before { Nothing, ChoseSlot3, MessageBoxOpen };

} // namespace

void ApplicationTest::signalEndsTheDialogAsItsCloseBox_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<Before>("before");
    QTest::addColumn<QStringList>("calls");

    const QList<QPair<int, const char *>> endings{{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}};
    for (const auto &[signal, name] : endings) {
        QTest::addRow("%s: the module of slot 1 is left", name)
            << signal << Before::Nothing << QStringList{"RestoreZ4736(1)"};
        QTest::addRow("%s after slot 3 was chosen: slot 3 is left", name)
            << signal << Before::ChoseSlot3 << QStringList{"RestoreZ4736(1)", "RestoreZ4736(3)"};
        QTest::addRow("%s while a message box is open: the box is answered, the module left", name)
            << signal << Before::MessageBoxOpen << QStringList{"Init(1)", "RestoreZ4736(1)"};
    }
}

void ApplicationTest::signalEndsTheDialogAsItsCloseBox()
{
    QFETCH(int, signal);
    QFETCH(Before, before);
    QFETCH(QStringList, calls);

    resetDriver();
    if (before == Before::MessageBoxOpen)
        fake::scriptResult("Init", 20);
    // One tick does what the user did (which may run a message box's loop,
    // where this timer does not tick again), the other sends the signal once
    // the dialog is where the case wants it.
    bool done = false;
    QTimer user, sender;
    QObject::connect(&user, &QTimer::timeout, [&] {
        auto *dlg = qobject_cast<CCorvaneDlg *>(QApplication::activeModalWidget());
        if (!dlg || !dlg->isVisible())
            return;
        user.stop();
        switch (before) {
        case Before::Nothing:
            break;
        case Before::ChoseSlot3:
            choose(app::controlById(*dlg, IDC_SLOT), 2);
            break;
        case Before::MessageBoxOpen:
            click(app::controlById(*dlg, IDC_INITIATE));
            break;
        }
        done = true;
    });
    QObject::connect(&sender, &QTimer::timeout, [&] {
        const bool ready = before == Before::MessageBoxOpen
                               ? qobject_cast<QMessageBox *>(QApplication::activeModalWidget()) != nullptr
                               : done;
        if (!ready)
            return;
        sender.stop();
        ::kill(::getpid(), signal);
    });
    user.start(10);
    sender.start(10);

    struct sigaction outside {};
    QCOMPARE(::sigaction(signal, nullptr, &outside), 0);
    auto *app = static_cast<CCorvaneApp *>(QCoreApplication::instance());
    QCOMPARE(app->InitInstance(), false);
    QCOMPARE(driverCalls(), calls);
    // Once the dialog has closed, the signal is handled as before it ran
    // (here by the test library, which reports it as a crash).
    struct sigaction after {};
    QCOMPARE(::sigaction(signal, nullptr, &after), 0);
    QVERIFY(after.sa_handler == outside.sa_handler);
}

// QTEST_MAIN would create a plain QApplication, on which the cast in the test would be invalid.
int main(int argc, char *argv[])
{
    CCorvaneApp app(argc, argv);
    ApplicationTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_application.moc"
