/*
 * Runs a message box from the stack in its own event loop, so the caller waits here.
 */
#include "user_report.h"

#include "dialog_template.h"

#include <QMessageBox>

namespace module {

void reportToUser(QWidget *parent, const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, QString::fromLatin1(resources::kAppName), text, QMessageBox::Ok,
                    parent);
    box.exec();
}

} // namespace module
