// The application's start routine: it runs the dialog modally, centred on
// the desktop, and returns false once the dialog has closed.
#include "corvane_app.h"
#include "dialog_fixture.h"

#include <QScreen>

using namespace fixture;

// InitInstance needs the real application object, so this test has its own main().
class ApplicationTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { QCOMPARE(openWindows(), QStringList()); }
    void initInstanceRunsTheDialogModally();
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

// QTEST_MAIN would create a plain QApplication, on which the cast in the test would be invalid.
int main(int argc, char *argv[])
{
    CCorvaneApp app(argc, argv);
    ApplicationTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_application.moc"
