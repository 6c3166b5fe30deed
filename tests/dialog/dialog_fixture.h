// What the dialog tests share: a dialog built and shown on the offscreen
// platform against the recording fake, its controls by identifier, and a
// scoped answerer for the message boxes that a click opens.
#pragma once

#include "corvane_dlg.h"
#include "dialog_builder.h"
#include "dialog_template.h"
#include "fake_driver.h"
#include "table_cells.h"

#include <QAccessible>
#include <QFont>
#include <QMessageBox>
#include <QStringList>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace fixture {

using namespace resources;

// Calls recorded by the fake, as a QStringList to compare in one assertion.
QStringList driverCalls();

// The top-level windows still shown, by class and caption. Every suite's
// cleanup() expects none: a message box or a dialog that outlived its test
// is a fault.
QStringList openWindows();

// The Add call that the fake records for the form's defaults on slot 1; a
// case names only the arguments it changes: addCall({.length = 0}).
struct AddArgs {
    int idMode = 0;
    QString id = QStringLiteral("7FF"); // hexadecimal, as the form shows it
    int rtr = 0;
    int length = 8;
    QStringList data{"12", "34", "56", "78", "90", "AB", "CD", "EF"};
    QString period = QStringLiteral("10000");
    QString count = QStringLiteral("1");
};
QString addCall(const AddArgs &args = {});

// Records the accessibility events sent while it lives, as the bus would get
// them (they reach the spy in place of the platform). One at a time.
class AccessibilitySpy {
public:
    struct Seen {
        QAccessible::Event type;
        QObject *object; // the widget, for a table cell its list
        int row = -1;    // a table cell's row and column
        int column = -1;
        QString name; // the interface's name when it was sent
    };
    AccessibilitySpy();
    ~AccessibilitySpy();
    const QList<Seen> &events() const;
    // The names a table cell was announced with, by one kind of event.
    QStringList cellNames(QAccessible::Event type, int row, int column) const;
    void clear();
};

// A fresh fake, whose calls record the driver lock's hold.
void resetDriver();

// A dialog, created, shown and active, with a fresh fake behind it.
class ShownDialog {
public:
    ShownDialog();
    ~ShownDialog();
    CCorvaneDlg &operator*() { return *dlg_; }
    CCorvaneDlg *operator->() { return dlg_.get(); }
    CCorvaneDlg *get() { return dlg_.get(); }
    template <typename Widget>
    Widget *at(int id)
    {
        return app::controlById<Widget>(*dlg_, id);
    }
    // Deletes the dialog (its window destruction runs if it has not).
    void destroy() { dlg_.reset(); }

private:
    std::unique_ptr<CCorvaneDlg> dlg_;
};

// One message box as it was shown.
struct SeenBox {
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    int buttonIcons = 0; // buttons that show an icon
    QFont textFont;      // the font the text is drawn in
    bool modal = false;
};

// Answers every message box that opens while it lives: reads it, runs
// whileOpen (if set) with the box still open, then presses OK. Create it
// before the click that opens the box.
class BoxAnswerer {
public:
    explicit BoxAnswerer(std::function<void()> whileOpen = {});
    ~BoxAnswerer();
    const QList<SeenBox> &boxes() const { return boxes_; }
    QStringList texts() const;

private:
    void poll();
    QTimer timer_;
    std::function<void()> whileOpen_;
    QList<SeenBox> boxes_;
};

// The application style as a Linux desktop session under X11 has it, where
// the platform theme puts icons on dialog buttons; the offscreen platform's
// theme puts none, which would hide an icon on a message box's OK button.
void useDesktopButtonIcons();

// Clicks a push button (it must be enabled) with the mouse.
void click(QWidget *button);
// Selects the table row with the mouse.
void clickRow(QTableWidget *list, int row);
// Chooses a selector entry as the user does (the selection-change route).
void choose(QWidget *combo, int position);

// Steps of a typical session, through the widgets.
void pressInitiate(ShownDialog &dlg);
void addDefaultMessage(ShownDialog &dlg);
// Initiate, then messages of the form's defaults added.
void initiateWithMessages(ShownDialog &dlg, int messages);

} // namespace fixture
