// The style the user names for a Qt program, read from its command line
// before Qt's application object takes its options out of it.
#pragma once

#include <QString>

namespace app {

// The last -style NAME or -style=NAME of the command line (with one dash or
// two), else QT_STYLE_OVERRIDE; empty when neither names one. Qt's
// application object reads the same and sets that style, if it has it.
QString styleNamedByUser(int argc, const char *const *argv);

} // namespace app
