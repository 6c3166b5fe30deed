// Every report to the user: a modal message box captioned "Corvane", with the
// text alone, one OK button, no icon anywhere, in the font of parent (the
// dialog). Returns when the user has closed it; the dialog's timer goes on
// ticking meanwhile.
#pragma once

class QString;
class QWidget;

namespace module {

void reportToUser(QWidget *parent, const QString &text);

} // namespace module
