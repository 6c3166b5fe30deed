#include "dialog_combo_box.h"

#include <QAbstractItemView>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>

namespace app {
namespace {

bool isEnter(const QKeyEvent *event)
{
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

// The edit part. Qt's combo box selects the entry that the edit text names
// when the edit part finishes editing (on focus out and on Enter) and sends
// activated as if the user had chosen it. Showing the selected entry's text
// first leaves it nothing to select.
class SelectorEdit : public QLineEdit {
public:
    explicit SelectorEdit(DialogComboBox *combo) : QLineEdit(combo), combo_(combo) {}

protected:
    void focusOutEvent(QFocusEvent *event) override
    {
        combo_->showSelectedEntry();
        QLineEdit::focusOutEvent(event);
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (isEnter(event))
            combo_->showSelectedEntry();
        QLineEdit::keyPressEvent(event);
    }

private:
    DialogComboBox *combo_;
};

} // namespace

DialogComboBox::DialogComboBox(QWidget *parent) : QComboBox(parent)
{
    setLineEdit(new SelectorEdit(this));
    setInsertPolicy(QComboBox::NoInsert); // typed text never becomes an entry
    setCompleter(nullptr);                // nor is it completed into one
}

void DialogComboBox::showSelectedEntry()
{
    const QString selected = itemText(currentIndex());
    if (currentText() != selected)
        setEditText(selected);
}

void DialogComboBox::keyPressEvent(QKeyEvent *event)
{
    if (isEnter(event) && !view()->isVisible()) {
        showSelectedEntry();
        event->ignore();
        return;
    }
    QComboBox::keyPressEvent(event);
}

} // namespace app
