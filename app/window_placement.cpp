#include "window_placement.h"

#include <algorithm>

namespace app {

QPoint centredFramePosition(QSize clientSize, QMargins frameExtents, const QRect &screen,
                            const QRect &available)
{
    QRect frame(QPoint(), clientSize.grownBy(frameExtents));
    frame.moveCenter(screen.center());
    // Onto the available area: first the right and bottom edges, then the
    // left edge and the top, which win where the frame is the larger.
    const int x = std::max(std::min(frame.left(), available.right() + 1 - frame.width()), available.left());
    const int y = std::max(std::min(frame.top(), available.bottom() + 1 - frame.height()), available.top());
    return {x, y};
}

} // namespace app
