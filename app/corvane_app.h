// The application: answers the command line, builds the main dialog, runs it
// modally and ends when it has closed.
#pragma once

#include <QApplication>

#include <optional>

class QWidget;

class CCorvaneApp : public QApplication {
    Q_OBJECT
public:
    CCorvaneApp(int &argc, char **argv);

    // How much of the command line answerCommandLine judges: before the
    // application object exists, only a command line of our own options;
    // after, whatever QApplication has left of it once it took its own
    // options (-platform, -style, -testability, whatever its platform reads).
    enum class Reading { OursAlone, WhatQtLeft };

    struct Answer {
        std::optional<int> exitCode; // set: the program ends with it
        bool leftToQt = false;       // under OursAlone: read it again under WhatQtLeft
    };

    // Answers the command line (the program's name first) without a window:
    // --help and --version print to standard output, an unknown option or an
    // argument prints a message to standard error, and the exit code is 0, or
    // 2 for a wrong command line. No exit code: the dialog is to run, or,
    // under OursAlone, the command line holds something that may be Qt's.
    static Answer answerCommandLine(const QStringList &arguments, Reading reading);

    // Whether the dialog has somewhere to show: a display named by DISPLAY,
    // WAYLAND_DISPLAY or the command line, or a platform named by
    // QT_QPA_PLATFORM or -platform. Without one, the platform's start would
    // abort the program.
    static bool hasDisplay(const QStringList &arguments);

    // The one line on standard error that says there is no display and how
    // to run the dialog without one; returns the exit code, 1.
    static int reportNoDisplay();

    // Runs the dialog; returns false, so that the application ends as soon as
    // the dialog has closed.
    bool InitInstance();

private:
    // namedStyle: the style the user named, read before QApplication took
    // its options out of the command line.
    CCorvaneApp(int &argc, char **argv, const QString &namedStyle);

    // The application's main window while the dialog runs. The name is the
    // one the application class has always given it; nothing else reads it.
    QWidget *m_pMainWnd = nullptr;
};
