#include "app_icon.h"

#include <QImage>
#include <QPixmap>

#include <span>

namespace resources {

QIcon appIcon()
{
    QIcon icon;
    // The sizes a window's icon is drawn at (title bar, task bar, window
    // switcher); launchers take the bigger ones from the installed icon
    // theme. From pixels, not PNGs: an image reader would open every
    // image-format plugin, and decode.
    for (const IconPixels &pixels : std::span(kIconPixels, kIconPixelsCount)) {
        const QImage image(reinterpret_cast<const uchar *>(pixels.argb), pixels.size, pixels.size,
                           QImage::Format_ARGB32_Premultiplied);
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

} // namespace resources
