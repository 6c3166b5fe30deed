// Which style the dialog is drawn in: its own, Fusion, unless the user names
// a style that exists, with -style or QT_STYLE_OVERRIDE, as for any Qt
// program. Each case starts an application object of its own.
#include "corvane_app.h"
#include "dialog_fixture.h"

#include <QRegularExpression>
#include <QStyle>

#include <vector>

using namespace fixture;

class StyleChoiceTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this after each row, also a failed one, so the rows with an empty override
    // start without the variable; they do not unset it themselves.
    void cleanup() { qunsetenv("QT_STYLE_OVERRIDE"); }
    void styleOfTheDialog_data();
    void styleOfTheDialog();
};

void StyleChoiceTest::styleOfTheDialog_data()
{
    QTest::addColumn<QStringList>("arguments"); // after the program's name
    QTest::addColumn<QString>("override");      // QT_STYLE_OVERRIDE; empty: not set
    QTest::addColumn<QString>("style");
    QTest::addColumn<bool>("unknown"); // Qt warns of a style it does not have

    QTest::newRow("no style named: the dialog's own") << QStringList() << ""
                                                      << "fusion" << false;
    QTest::newRow("-style NAME") << QStringList{"-style", "windows"} << ""
                                 << "windows" << false;
    QTest::newRow("-style=NAME, in any case") << QStringList{"-style=Windows"} << ""
                                              << "windows" << false;
    QTest::newRow("--style NAME") << QStringList{"--style", "windows"} << ""
                                  << "windows" << false;
    QTest::newRow("QT_STYLE_OVERRIDE") << QStringList() << "windows"
                                       << "windows" << false;
    QTest::newRow("the command line before QT_STYLE_OVERRIDE") << QStringList{"-style", "fusion"} << "windows"
                                                               << "fusion" << false;
    QTest::newRow("a style Qt does not have: the dialog's own") << QStringList{"-style", "nosuch"} << ""
                                                                << "fusion" << true;
    QTest::newRow("QT_STYLE_OVERRIDE of a style Qt does not have: the dialog's own")
        << QStringList() << "nosuch"
        << "fusion" << true;
    // The refused "nosuch" leads to fusion, not to the valid "windows" of the variable: the
    // variable is no second choice after a bad argument.
    QTest::newRow("a style Qt does not have on the command line hides QT_STYLE_OVERRIDE")
        << QStringList{"-style", "nosuch"} << "windows"
        << "fusion" << true;
}

void StyleChoiceTest::styleOfTheDialog()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, override);
    QFETCH(QString, style);
    QFETCH(bool, unknown);

    if (!override.isEmpty())
        qputenv("QT_STYLE_OVERRIDE", override.toLocal8Bit());
    // These own the bytes argv points into. QApplication needs argc and argv valid for as long as
    // it exists, so all three are declared before app and destroyed after it.
    std::vector<QByteArray> texts{QByteArrayLiteral("tst_style_choice")};
    for (const QString &argument : arguments)
        texts.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &text : texts)
        argv.push_back(text.data());
    // A null pointer ends argv, as in main(), and argc does not count it: "-style windows" gives
    // argc 3 and four entries.
    argv.push_back(nullptr);
    int argc = int(texts.size());
    // This must come before app is constructed, which is when Qt warns. An announced message that
    // never arrives fails the row, so the warning itself is tested too.
    if (unknown)
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("invalid style override 'nosuch'")));

    CCorvaneApp app(argc, argv.data());
    QCOMPARE(QApplication::style()->name(), style);
    resetDriver();
    CCorvaneDlg dlg;
    dlg.Create();
    QCOMPARE(dlg.style()->name(), style);
    QCOMPARE(dlg.findChild<QTableWidget *>()->style()->name(), style);
}

// main() must create no application object here: only one may exist at a time, and each row
// constructs its own.
QTEST_APPLESS_MAIN(StyleChoiceTest)
#include "tst_style_choice.moc"
