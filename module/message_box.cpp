#include "message_box.h"

#include "dialog_template.h"

#include <QAbstractButton>
#include <QIcon>
#include <QMessageBox>

namespace module {

void showMessageBox(QWidget *parent, const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, QString::fromLatin1(resources::kAppName), text, QMessageBox::Ok,
                    parent);
    // A desktop theme puts an icon on a dialog's standard buttons; the box
    // has no icon anywhere. A window does not take its parent's font, so
    // the box is given the dialog's font explicitly.
    for (QAbstractButton *button : box.buttons())
        button->setIcon(QIcon());
    if (parent)
        box.setFont(parent->font());
    box.exec();
}

} // namespace module
