// Where the dialog's window goes on a screen: a pure function of the frame's
// extents, the screen and its available area, so that it can be checked
// without a window manager.
#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace app {

// The top-left corner of the frame around a client area of clientSize with
// frameExtents (what the window manager's frame adds on each side), placed so
// that the whole frame is centred over screen. Where that leaves part of the
// frame off the available area, the frame moves onto it; a frame larger than
// the available area keeps its left edge and its top (the title bar) on it.
QPoint centredFramePosition(QSize clientSize, QMargins frameExtents, const QRect &screen,
                            const QRect &available);

} // namespace app
