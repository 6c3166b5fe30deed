// Builds a dialog's controls from its template: one widget per control, with
// its kind, text, styles and place, and the tab order of the template.
#pragma once

#include "dialog_template.h"
#include "dialog_units.h"

#include <QHash>

class QDialog;
class QWidget;

namespace app {

struct BuiltDialog {
    BaseUnits units;
    QHash<int, QWidget *> controls; // by identifier; labels are not in it
};

BuiltDialog buildFromTemplate(QDialog *dialog, const resources::DialogTemplate &dlg);

} // namespace app
