// Icon resource 128, the application icon, in every size it is drawn at.
#pragma once

#include <QIcon>

namespace resources {

QIcon appIcon();

} // namespace resources
