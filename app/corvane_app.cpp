#include "corvane_app.h"

#include "corvane_dlg.h"
#include "dialog_template.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStyleFactory>

#include <cstdio>

namespace {

constexpr char kProgram[] = "corvane";

// Qt's own command-line options, which QApplication takes out of argv: they
// pass here unseen, so that `corvane -platform offscreen` still works. Those
// that take a value, then those that do not.
constexpr const char *kQtValueOptions[] = {"platform",
                                           "platformpluginpath",
                                           "platformtheme",
                                           "plugin",
                                           "qwindowgeometry",
                                           "qwindowicon",
                                           "qwindowtitle",
                                           "session",
                                           "display",
                                           "geometry",
                                           "name",
                                           "title",
                                           "visual",
                                           "style",
                                           "stylesheet",
                                           "qmljsdebugger"};
constexpr const char *kQtFlagOptions[] = {"reverse", "nograb", "dograb", "widgetcount"};

const char kDescription[] = "Sets up and controls the cyclic transmission of CAN messages by the CAN\n"
                            "interface module in slot 1 to 7, in one dialog.\n"
                            "\n"
                            "Settings (environment):\n"
                            "  Z4736_TRACE=FILE        append every frame a simulated slot sends to FILE\n"
                            "                          as a candump log line\n"
                            "  Z4736_SLOT1..7=IFNAME   serve that slot by the SocketCAN interface IFNAME\n"
                            "\n"
                            "Qt's own options (-platform, -style, ...) are accepted. More in corvane(1).";

void addHidden(QCommandLineParser &parser, const char *name, bool takesValue)
{
    QCommandLineOption option(QString::fromLatin1(name));
    if (takesValue)
        option.setValueName(QStringLiteral("value"));
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(option);
}

void print(FILE *to, const QString &text) { std::fputs(text.toLocal8Bit().constData(), to); }

} // namespace

CCorvaneApp::CCorvaneApp(int &argc, char **argv) : QApplication(argc, argv)
{
    setApplicationName(QString::fromLatin1(resources::kAppName));
    setApplicationVersion(QStringLiteral(CORVANE_VERSION));
    setDesktopFileName(QStringLiteral(CORVANE_APP_ID));
    // One style everywhere, so that the dialog's geometry in dialog units
    // holds on every desktop.
    setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
}

std::optional<int> CCorvaneApp::answerCommandLine(int argc, char **argv)
{
    // A core application is enough to parse and needs no display; it is gone
    // before the dialog's application is made.
    QCoreApplication core(argc, argv);
    QCoreApplication::setApplicationName(QString::fromLatin1(kProgram));
    QCoreApplication::setApplicationVersion(QStringLiteral(CORVANE_VERSION));

    QCommandLineParser parser;
    // Qt's options are single-dash words (-platform); ours work as --help too.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(QString::fromLatin1(kDescription));
    // Our own help option: Qt's adds --help-all, whose Qt options a core
    // application does not know.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Displays this help."));
    parser.addOption(help);
    const QCommandLineOption version = parser.addVersionOption();
    for (const char *name : kQtValueOptions)
        addHidden(parser, name, true);
    for (const char *name : kQtFlagOptions)
        addHidden(parser, name, false);

    QString error;
    if (!parser.parse(QCoreApplication::arguments()))
        error = parser.errorText();
    else if (!parser.positionalArguments().isEmpty())
        error = QStringLiteral("unexpected argument '%1'.").arg(parser.positionalArguments().constFirst());
    if (!error.isEmpty()) {
        print(stderr, QStringLiteral("%1: %2\nTry '%1 --help' for more information.\n")
                          .arg(QString::fromLatin1(kProgram), error));
        return 2;
    }
    if (parser.isSet(help)) {
        print(stdout, parser.helpText());
        return 0;
    }
    if (parser.isSet(version)) {
        print(stdout,
              QStringLiteral("%1 %2\n").arg(QString::fromLatin1(kProgram), QStringLiteral(CORVANE_VERSION)));
        return 0;
    }
    return std::nullopt;
}

bool CCorvaneApp::InitInstance()
{
    CCorvaneDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal(); // the modal result is not looked at
    m_pMainWnd = nullptr;
    return false;
}
