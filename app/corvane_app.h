// The application: builds the main dialog, runs it modally and ends when it
// has closed.
#pragma once

#include <QApplication>

class QWidget;

class CCorvaneApp : public QApplication {
    Q_OBJECT
public:
    CCorvaneApp(int &argc, char **argv);

    // Runs the dialog; returns false, so that the application ends as soon as
    // the dialog has closed.
    bool InitInstance();

private:
    // The application's main window while the dialog runs. The name is the
    // one the application class has always given it; nothing else reads it.
    QWidget *m_pMainWnd = nullptr;
};
