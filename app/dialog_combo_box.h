// A drop-down combo box of a dialog: while its list is closed, Enter in its
// edit part goes on to the dialog (which ends it), as in every other field.
#pragma once

#include <QAbstractItemView>
#include <QComboBox>
#include <QKeyEvent>

namespace app {

class DialogComboBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        if (enter && !view()->isVisible()) {
            event->ignore();
            return;
        }
        QComboBox::keyPressEvent(event);
    }
};

} // namespace app
