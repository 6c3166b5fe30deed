// Icon resource 128, the application icon, in every size it is drawn at.
#pragma once

#include <QIcon>

#include <cstddef>
#include <cstdint>

namespace resources {

QIcon appIcon();

// The icon's pixels, one square image a size, in QImage's premultiplied
// ARGB32 (written at build time by icon_pixels).
struct IconPixels {
    int size;
    const std::uint32_t *argb;
};
extern const IconPixels kIconPixels[];
extern const std::size_t kIconPixelsCount;

} // namespace resources
