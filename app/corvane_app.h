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

    // Reads the command line before any window or display is needed:
    // --help and --version print to standard output, an unknown option or an
    // argument prints a message to standard error. Returns the exit code then
    // (0, or 2 for a wrong command line); nullopt when the dialog is to run.
    // Qt's own options (-platform, -style, ...) are accepted and left to
    // QApplication. Call it before an application object exists.
    static std::optional<int> answerCommandLine(int argc, char **argv);

    // Runs the dialog; returns false, so that the application ends as soon as
    // the dialog has closed.
    bool InitInstance();

private:
    // The application's main window while the dialog runs. The name is the
    // one the application class has always given it; nothing else reads it.
    QWidget *m_pMainWnd = nullptr;
};
