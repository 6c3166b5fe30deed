// The message box, which every report to the user is (initiation and the
// table commands alike): modal, captioned "Corvane", the text alone, one OK
// button, no icon anywhere, in the font of parent (the dialog). Returns when
// the user has closed it; the dialog's timer goes on ticking meanwhile.
#pragma once

class QString;
class QWidget;

namespace module {

void showMessageBox(QWidget *parent, const QString &text);

} // namespace module
