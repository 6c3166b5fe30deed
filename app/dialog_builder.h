// Builds a dialog's controls from its template: one widget per control, with
// its kind, text, styles and place, and the tab order of the template.
#pragma once

#include "dialog_template.h"

#include <QString>
#include <QWidget>

class QDialog;

namespace app {

// Each control but the labels is named by its identifier.
void buildFromTemplate(QDialog *dialog, const resources::DialogTemplate &dlg);

// The control with identifier id, of kind Widget; nullptr when there is none.
template <typename Widget = QWidget>
Widget *controlById(const QWidget &dialog, int id)
{
    return dialog.findChild<Widget *>(QString::number(id), Qt::FindDirectChildrenOnly);
}

} // namespace app
