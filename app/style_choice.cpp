/*
 * Scans the arguments left to right, a later match overwriting an earlier one.
 */
#include "style_choice.h"

#include <QByteArray>

namespace app {

QString styleNamedByUser(int argc, const char *const *argv)
{
    QString named;
    for (int i = 1; i < argc && argv[i]; ++i) {
        QByteArray argument(argv[i]);
        // Makes --style=fusion into -style=fusion, so the tests below need one spelling.
        if (argument.startsWith("--"))
            argument.remove(0, 1);
        if (argument.startsWith("-style="))
            named = QString::fromLocal8Bit(argument.mid(7));
        else if (argument == "-style" && i + 1 < argc && argv[i + 1])
            named = QString::fromLocal8Bit(argv[++i]);
    }
    // A final "-style=" clears an earlier name, so the environment decides.
    return named.isEmpty() ? qEnvironmentVariable("QT_STYLE_OVERRIDE") : named;
}

} // namespace app
