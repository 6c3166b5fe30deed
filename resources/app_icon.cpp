#include "app_icon.h"

// The icons are compiled into this static library; make sure its resource
// initialiser is linked and run before the first look-up.
static void initIconResources() { Q_INIT_RESOURCE(resources); }

namespace resources {

QIcon appIcon()
{
    initIconResources();
    QIcon icon;
    for (int size : {16, 32, 48, 128, 256})
        icon.addFile(QStringLiteral(":/corvane/icon-%1.png").arg(size), QSize(size, size));
    return icon;
}

} // namespace resources
