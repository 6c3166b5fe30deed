#include "corvane_app.h"

#include "z4736.h"

#include <QLocale>

#include <cstdio>
#include <cstring>

namespace {

// Trace lines the driver could not write are told once, at the end, when
// the dialog has left its module and the trace is closed.
void reportTraceLoss()
{
    int error = 0;
    const uint64_t lost = z4736_trace_lost(&error);
    if (lost == 0)
        return;
    const QByteArray count = QLocale(QLocale::English).toString(static_cast<qulonglong>(lost)).toLatin1();
    std::fprintf(stderr, "corvane: trace: %s %s lost (%s)\n", count.constData(), lost == 1 ? "line" : "lines",
                 std::strerror(error));
}

QStringList argumentsOf(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

} // namespace

int main(int argc, char *argv[])
{
    using Reading = CCorvaneApp::Reading;
    const QStringList arguments = argumentsOf(argc, argv);
    // --help and --version need no application object, and so no display.
    const CCorvaneApp::Answer ours = CCorvaneApp::answerCommandLine(arguments, Reading::OursAlone);
    if (ours.exitCode)
        return *ours.exitCode;
    const bool display = CCorvaneApp::hasDisplay(arguments);
    if (!display && !ours.leftToQt)
        return CCorvaneApp::reportNoDisplay();
    // Without a display, the application object takes Qt's options out on
    // the offscreen platform, so that a wrong command line is still told as
    // one; then the dialog does not run.
    if (!display)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    CCorvaneApp app(argc, argv);
    if (ours.leftToQt) {
        const CCorvaneApp::Answer rest = CCorvaneApp::answerCommandLine(app.arguments(), Reading::WhatQtLeft);
        if (rest.exitCode)
            return *rest.exitCode;
    }
    if (!display)
        return CCorvaneApp::reportNoDisplay();
    app.InitInstance();
    reportTraceLoss();
    return 0;
}
