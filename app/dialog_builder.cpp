#include "dialog_builder.h"

#include "dialog_combo_box.h"
#include "dialog_units.h"
#include "report_list.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace app {
namespace {

using resources::ControlKind;
using resources::DialogControl;

// A radio button that stays out of the tab chain. Qt gives an auto-exclusive
// button that gains the focus (a click, an arrow key) Tab focus and takes it
// from its siblings; this one keeps the policy the builder gave it.
class DialogRadioButton : public QRadioButton {
public:
    using QRadioButton::QRadioButton;

protected:
    void focusInEvent(QFocusEvent *event) override
    {
        const Qt::FocusPolicy policy = focusPolicy();
        QRadioButton::focusInEvent(event);
        setFocusPolicy(policy);
    }
};

QWidget *makeComboBox(QWidget *parent, const QFont &font)
{
    auto *combo = new DialogComboBox(parent);
    combo->setFont(font);
    return combo;
}

QWidget *makeReportList(QWidget *parent, const DialogControl &c, const QFont &font)
{
    auto *list = new ReportList(parent);
    list->setFrameShape(c.styles & resources::Border ? QFrame::StyledPanel : QFrame::NoFrame);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setSelectionMode(c.styles & resources::SingleSel ? QAbstractItemView::SingleSelection
                                                           : QAbstractItemView::ExtendedSelection);
    list->verticalHeader()->hide();
    list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    list->verticalHeader()->setDefaultSectionSize(QFontMetrics(font).height() + 6);
    list->horizontalHeader()->setHighlightSections(false);
    list->horizontalHeader()->setSectionsClickable(false);
    list->setWordWrap(false);
    list->setSortingEnabled(false); // rows are inserted at their ordered place instead
    if (c.styles & resources::ShowSelAlways) {
        QPalette palette = list->palette();
        for (auto role : {QPalette::Highlight, QPalette::HighlightedText})
            palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
        list->setPalette(palette);
    }
    return list;
}

QWidget *makeControl(QWidget *parent, const DialogControl &c, const QFont &font)
{
    const QString text = QString::fromLatin1(c.text);
    switch (c.kind) {
    case ControlKind::Label: {
        auto *label = new QLabel(text, parent);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return label;
    }
    case ControlKind::DropDownCombo:
        return makeComboBox(parent, font);
    case ControlKind::RadioButton:
        return new DialogRadioButton(text, parent); // siblings switch automatically
    case ControlKind::CheckBox:
        return new QCheckBox(text, parent);
    case ControlKind::Edit: {
        auto *edit = new QLineEdit(parent);
        edit->setFrame(c.styles & resources::Border);
        return edit;
    }
    case ControlKind::ReportList:
        return makeReportList(parent, c, font);
    case ControlKind::PushButton: {
        // No default button, and no automatic one either: the dialog's
        // key handling gives Enter to a focused push button itself.
        auto *button = new QPushButton(text, parent);
        button->setAutoDefault(false);
        return button;
    }
    }
    return nullptr;
}

Qt::FocusPolicy focusPolicyOf(const DialogControl &c)
{
    if (c.kind == ControlKind::Label)
        return Qt::NoFocus;
    return c.styles & resources::TabStop ? Qt::StrongFocus : Qt::ClickFocus;
}

QRect placeOf(QWidget *widget, const DialogControl &c, BaseUnits units)
{
    QRect place = dlu2px(QRect(c.x, c.y, c.width, c.height), units);
    if (c.kind == ControlKind::DropDownCombo) {
        // The template's height includes the dropped list; the closed box is
        // as high as the font makes it.
        auto *combo = static_cast<QComboBox *>(widget);
        const int closed = combo->sizeHint().height();
        const int itemHeight = QFontMetrics(combo->font()).height() + 2;
        combo->setMaxVisibleItems(std::max(1, (place.height() - closed) / itemHeight));
        place.setHeight(closed);
    }
    return place;
}

} // namespace

void buildFromTemplate(QDialog *dialog, const resources::DialogTemplate &dlg)
{
    QFont font(QString::fromLatin1(dlg.fontFamily));
    font.setPixelSize(dlg.fontPixelSize);
    dialog->setFont(font);
    dialog->setWindowTitle(QString::fromLatin1(dlg.caption));
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    const BaseUnits units = baseUnitsOf(font);
    dialog->setFixedSize(dlu2px(QRect(0, 0, dlg.width, dlg.height), units).size());

    QHash<int, QLabel *> namingLabels;
    QWidget *previous = nullptr;
    for (const DialogControl &c : dlg.controls) {
        QWidget *widget = makeControl(dialog, c, font);
        widget->setFocusPolicy(focusPolicyOf(c));
        widget->setGeometry(placeOf(widget, c, units));
        if (c.kind == ControlKind::Label) {
            if (c.names != resources::IDC_STATIC)
                namingLabels.insert(c.names, static_cast<QLabel *>(widget));
            continue;
        }
        if (c.name)
            widget->setAccessibleName(QString::fromLatin1(c.name));
        widget->setObjectName(QString::number(c.id));
        widget->setProperty("controlId", c.id);
        if (previous)
            QWidget::setTabOrder(previous, widget);
        previous = widget;
    }
    // A screen reader announces a control by the label that names it: as its
    // accessible name, and as the label relation of the label's buddy.
    for (auto it = namingLabels.cbegin(); it != namingLabels.cend(); ++it) {
        if (QWidget *named = controlById(*dialog, it.key())) {
            named->setAccessibleName(it.value()->text());
            it.value()->setBuddy(named);
            // A selector's edit part is a control of its own to a client.
            if (auto *combo = qobject_cast<QComboBox *>(named); combo && combo->lineEdit())
                combo->lineEdit()->setAccessibleName(it.value()->text());
        }
    }
}

} // namespace app
