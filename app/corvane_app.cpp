#include "corvane_app.h"

#include "corvane_dlg.h"
#include "dialog_template.h"
#include "ending_signals.h"
#include "style_choice.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFont>
#include <QStyleFactory>

#include <cstdio>

namespace {

constexpr char kProgram[] = "corvane";

// The settings that --help lists. Their texts are the manual page's too
// (cmake/CorvaneTexts.cmake), so that the two say the same.
struct Setting {
    const char *name;
    const char *text;
};
constexpr Setting kSettings[] = {
    {"Z4736_TRACE=FILE", CORVANE_TRACE_SETTING},
    {"Z4736_SLOT1..7=IFNAME", CORVANE_SLOT_SETTING},
};
// A setting's text starts in this column, and lines end before kLineWidth.
constexpr qsizetype kTextColumn = 26;
constexpr qsizetype kLineWidth = 80;

// text, broken between words into lines that fit from kTextColumn on.
QString wrapped(const QString &text)
{
    const QString indent(kTextColumn, u' ');
    QString lines, line;
    for (const QString &word : text.split(u' ')) {
        if (!line.isEmpty() && kTextColumn + line.size() + 1 + word.size() >= kLineWidth) {
            lines += line + u'\n' + indent;
            line.clear();
        }
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    return lines + line;
}

QString description()
{
    QString text = QStringLiteral("Sets up and controls the cyclic transmission of CAN messages by the CAN\n"
                                  "interface module in slot 1 to 7, in one dialog.\n"
                                  "\n"
                                  "Settings (environment):\n");
    for (const Setting &setting : kSettings)
        text += QStringLiteral("  %1").arg(QString::fromLatin1(setting.name), -int(kTextColumn - 2)) +
                wrapped(QString::fromLatin1(setting.text)) + u'\n';
    return text +
           QStringLiteral("\nQt's own options (-platform, -style, ...) are accepted. More in corvane(1).");
}

void print(FILE *to, const QString &text) { std::fputs(text.toLocal8Bit().constData(), to); }

// Closes the modal windows from the top down to the dialog, as their close
// boxes would: a message box over the dialog is answered, so that its
// command ends as it would, and then the dialog ends.
void closeDownTo(const QWidget &dialog)
{
    while (QWidget *top = QApplication::activeModalWidget()) {
        if (!top->close() || top == &dialog)
            return;
    }
}

} // namespace

CCorvaneApp::CCorvaneApp(int &argc, char **argv) : CCorvaneApp(argc, argv, app::styleNamedByUser(argc, argv))
{
}

CCorvaneApp::CCorvaneApp(int &argc, char **argv, const QString &namedStyle) : QApplication(argc, argv)
{
    setApplicationName(QString::fromLatin1(resources::kAppName));
    setApplicationVersion(QStringLiteral(CORVANE_VERSION));
    setDesktopFileName(QStringLiteral(CORVANE_APP_ID));
    // The dialog's font is every widget's, so that the platform's default
    // family is not loaded too for what does not take the dialog's.
    const resources::DialogTemplate &dialog = resources::mainDialogTemplate();
    QFont font(QString::fromLatin1(dialog.fontFamily));
    font.setPixelSize(dialog.fontPixelSize);
    setFont(font);
    // The dialog's own style is one style everywhere, so that its geometry in
    // dialog units holds on every desktop. A style the user names and Qt has
    // wins: QApplication has set it already. One that Qt does not have, it
    // has warned of.
    if (!QStyleFactory::keys().contains(namedStyle, Qt::CaseInsensitive))
        setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
}

CCorvaneApp::Answer CCorvaneApp::answerCommandLine(const QStringList &arguments, Reading reading)
{
    QCommandLineParser parser;
    // Qt's options are single-dash words (-platform); ours work as --help too.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(description());
    // Our own help option: Qt's adds --help-all, whose list of Qt's options
    // only an application object with its platform knows.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Displays this help."));
    parser.addOption(help);
    const QCommandLineOption version = parser.addVersionOption();

    QString error;
    if (!parser.parse(arguments))
        error = parser.errorText();
    else if (!parser.positionalArguments().isEmpty())
        error = QStringLiteral("unexpected argument '%1'.").arg(parser.positionalArguments().constFirst());
    if (!error.isEmpty()) {
        if (reading == Reading::OursAlone)
            return {std::nullopt, true};
        print(stderr, QStringLiteral("%1: %2\nTry '%1 --help' for more information.\n")
                          .arg(QString::fromLatin1(kProgram), error));
        return {2};
    }
    if (parser.isSet(help)) {
        // The usage line names the program as it was started, which the
        // parser reads from an application object.
        int argc = 1;
        QByteArray name = arguments.constFirst().toLocal8Bit();
        char *argv[] = {name.data(), nullptr};
        std::optional<QCoreApplication> core;
        if (!QCoreApplication::instance())
            core.emplace(argc, argv);
        print(stdout, parser.helpText());
        return {0};
    }
    if (parser.isSet(version)) {
        print(stdout,
              QStringLiteral("%1 %2\n").arg(QString::fromLatin1(kProgram), QStringLiteral(CORVANE_VERSION)));
        return {0};
    }
    return {};
}

bool CCorvaneApp::hasDisplay(const QStringList &arguments)
{
    for (const char *variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        if (!qEnvironmentVariableIsEmpty(variable))
            return true;
    }
    // The options that name a platform (QGuiApplication's) or an X display
    // (the X11 platform's), with their value.
    const QStringList naming = {QStringLiteral("-platform"), QStringLiteral("--platform"),
                                QStringLiteral("-display"), QStringLiteral("--display")};
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        if (naming.contains(arguments.at(i)))
            return true;
    }
    return false;
}

int CCorvaneApp::reportNoDisplay()
{
    std::fprintf(
        stderr,
        "%s: no display (DISPLAY and WAYLAND_DISPLAY are not set); start it on a desktop, or without one"
        " as 'QT_QPA_PLATFORM=offscreen %s' or 'xvfb-run -a %s'\n",
        kProgram, kProgram, kProgram);
    return 1;
}

bool CCorvaneApp::InitInstance()
{
    CCorvaneDlg dlg;
    m_pMainWnd = &dlg;
    // While the dialog runs, SIGTERM and SIGINT (Ctrl+C in its terminal) end
    // it as its close box does: the module is left and the program ends as
    // it always does, with 0.
    const app::EndingSignals endingSignals([&dlg] { closeDownTo(dlg); });
    dlg.DoModal(); // the modal result is not looked at
    m_pMainWnd = nullptr;
    return false;
}
