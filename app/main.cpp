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

} // namespace

int main(int argc, char *argv[])
{
    if (const std::optional<int> exitCode = CCorvaneApp::answerCommandLine(argc, argv))
        return *exitCode;
    CCorvaneApp app(argc, argv);
    app.InitInstance();
    reportTraceLoss();
    return 0;
}
