// A drop-down combo box of a dialog. Only a choice from its list selects an
// entry (a click in the list, the arrow keys, the wheel), and only such a
// choice sends activated. Text typed into the edit part selects nothing: the
// edit part shows the selected entry's text again when it loses focus, when
// Enter leaves it, and whenever showSelectedEntry() is called, so the box
// never shows a value the program does not use. While its list is closed,
// Enter goes on to the dialog (which ends it), as in every other field.
#pragma once

#include <QComboBox>

class QKeyEvent;

namespace app {

class DialogComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit DialogComboBox(QWidget *parent = nullptr);

    // The edit part shows the selected entry's text (empty when none is).
    void showSelectedEntry();

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

} // namespace app
