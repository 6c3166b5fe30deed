// The main dialog, built from template 102. It owns its widgets and routes
// their events to the parts that do the work: module initiation (module/) and
// the message form, table, commands and poll (messages/). Everything runs on
// the user-interface thread.
#pragma once

#include "entry_form.h"
#include "message_table.h"
#include "module_initiation.h"
#include "poll_timer.h"
#include "table_commands.h"

#include <QDialog>
#include <QIcon>
#include <QMargins>

#include <array>
#include <memory>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;

namespace app {
class DialogComboBox;
}

class CCorvaneDlg : public QDialog {
    Q_OBJECT
public:
    explicit CCorvaneDlg(QWidget *parent = nullptr);
    ~CCorvaneDlg() override;

    // Builds the window from its template and initialises it, once.
    // DoModal() does this and then runs the dialog until it ends.
    bool Create();
    int DoModal();

    // Leaves the module of the active slot, then lets the window go. Runs
    // once, however the dialog ends.
    bool DestroyWindow();

    // The message table's entry count.
    uint8_t entryCount() const { return table_ ? table_->entryCount() : 0; }

protected:
    virtual void DoDataExchange();
    virtual bool OnInitDialog();

    void done(int result) override;
    void keyPressEvent(QKeyEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    void connectRoutes();
    void runRoute(void (CCorvaneDlg::*handler)());
    void focusFirstTabStop();
    // Centres the frame over the desktop, keeping its title bar and left
    // edge on the available area. Once it has centred a frame whose extents
    // are known, it is not called again.
    void centreOnDesktop();
    QMargins frameExtents() const;

    void OnSelchangeLength();
    void OnInitiate();
    void OnAdd();
    void OnDelete();
    void OnEnable();
    void OnDisable();
    void OnRtr();
    void OnSelchangeSlot();
    void OnTimer();

    friend struct Routes;

    QIcon icon_;
    bool created_ = false;
    bool windowDestroyed_ = false;
    bool shownOnce_ = false;
    bool frameCentred_ = false; // centred with the window manager's frame around it

    app::DialogComboBox *slotCombo_ = nullptr;
    app::DialogComboBox *baudCombo_ = nullptr;
    app::DialogComboBox *lengthCombo_ = nullptr;
    QLineEdit *idEdit_ = nullptr;
    std::array<QLineEdit *, 8> dataEdits_{};
    QLineEdit *periodEdit_ = nullptr;
    QLineEdit *counterEdit_ = nullptr;
    QRadioButton *id11Radio_ = nullptr;
    QCheckBox *rtrCheck_ = nullptr;
    QPushButton *disableButton_ = nullptr;
    QPushButton *enableButton_ = nullptr;
    QPushButton *deleteButton_ = nullptr;
    QPushButton *addButton_ = nullptr;
    QTableWidget *messageList_ = nullptr;

    module::PollTimer pollTimer_{this};
    std::unique_ptr<module::ModuleInitiation> initiation_;
    std::unique_ptr<messages::EntryForm> form_;
    std::unique_ptr<messages::MessageTable> table_;
    std::unique_ptr<messages::TableCommands> commands_;
};
