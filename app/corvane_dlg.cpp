#include "corvane_dlg.h"

#include "app_icon.h"
#include "dialog_builder.h"
#include "dialog_combo_box.h"
#include "driver_lock.h"
#include "remaining_poll.h"
#include "window_placement.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTableWidget>
#include <QWindow>

using namespace resources;

namespace {

enum class Notification { Click, SelectionChange, StateChange };

struct Route {
    int id;
    Notification what;
    void (CCorvaneDlg::*handler)();
};

// Binds a control object to its control by identifier.
template <typename Widget>
void ddxControl(const QDialog *dialog, int id, Widget *&member)
{
    member = app::controlById<Widget>(*dialog, id);
    Q_ASSERT(member);
}

} // namespace

// The dialog's routing table. Timer ticks (any timer of the dialog) reach
// OnTimer through timerEvent. No other control event is handled: the radio
// buttons, the baud selector and the fields are read when a command runs.
struct Routes {
    static constexpr Route kTable[] = {
        {IDC_DLEN, Notification::SelectionChange, &CCorvaneDlg::OnSelchangeLength},
        {IDC_INITIATE, Notification::Click, &CCorvaneDlg::OnInitiate},
        {IDC_ADD, Notification::Click, &CCorvaneDlg::OnAdd},
        {IDC_DELETE, Notification::Click, &CCorvaneDlg::OnDelete},
        {IDC_ENABLE, Notification::Click, &CCorvaneDlg::OnEnable},
        {IDC_DISABLE, Notification::Click, &CCorvaneDlg::OnDisable},
        {IDC_RTR, Notification::StateChange, &CCorvaneDlg::OnRtr},
        {IDC_SLOT, Notification::SelectionChange, &CCorvaneDlg::OnSelchangeSlot},
    };
};

CCorvaneDlg::CCorvaneDlg(QWidget *parent) : QDialog(parent), icon_(appIcon()) {}

CCorvaneDlg::~CCorvaneDlg() { DestroyWindow(); }

bool CCorvaneDlg::Create()
{
    if (created_)
        return true;
    app::buildFromTemplate(this, mainDialogTemplate());
    created_ = true;
    if (OnInitDialog())
        focusFirstTabStop();
    return true;
}

void CCorvaneDlg::focusFirstTabStop()
{
    // What the platform does when initialisation asks for the default focus.
    for (const DialogControl &c : mainDialogTemplate().controls) {
        if (!(c.styles & TabStop))
            continue;
        QWidget *control = app::controlById(*this, c.id);
        if (control && control->isEnabled()) {
            control->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

int CCorvaneDlg::DoModal()
{
    if (!Create())
        return -1;
    return exec();
}

void CCorvaneDlg::DoDataExchange()
{
    ddxControl(this, IDC_SLOT, slotCombo_);
    ddxControl(this, IDC_BAUD, baudCombo_);
    ddxControl(this, IDC_DLEN, lengthCombo_);
    ddxControl(this, IDC_MSGID, idEdit_);
    for (int i = 0; i < 8; ++i)
        ddxControl(this, IDC_D0 + i, dataEdits_[static_cast<size_t>(i)]);
    ddxControl(this, IDC_PERIOD, periodEdit_);
    ddxControl(this, IDC_COUNTER, counterEdit_);
    ddxControl(this, IDC_ID11, id11Radio_);
    ddxControl(this, IDC_RTR, rtrCheck_);
    ddxControl(this, IDC_DISABLE, disableButton_);
    ddxControl(this, IDC_ENABLE, enableButton_);
    ddxControl(this, IDC_DELETE, deleteButton_);
    ddxControl(this, IDC_ADD, addButton_);
    ddxControl(this, IDC_LIST, messageList_);
}

bool CCorvaneDlg::OnInitDialog()
{
    // The platform's part: bind the control objects, then route their events.
    DoDataExchange();
    connectRoutes();

    initiation_ = std::make_unique<module::ModuleInitiation>(
        module::InitiationControls{
            slotCombo_, baudCombo_, {addButton_, deleteButton_, enableButton_, disableButton_}, this},
        pollTimer_, [this] { table_->removeAllRows(); });
    form_ = std::make_unique<messages::EntryForm>(messages::EntryFormControls{
        id11Radio_, idEdit_, rtrCheck_, lengthCombo_, dataEdits_, periodEdit_, counterEdit_});
    table_ = std::make_unique<messages::MessageTable>(messageList_);
    commands_ = std::make_unique<messages::TableCommands>(
        *table_, *form_, [this] { return initiation_->activeSlot(); }, this);

    // The big and the small icon: one icon that holds every size.
    setWindowIcon(icon_);

    centreOnDesktop();

    initiation_->initialiseControls();
    form_->initialise();
    form_->applyDataFieldRule();
    table_->initialise();
    initiation_->enableMessageButtons(false);
    module::DriverLock::create();
    return true;
}

void CCorvaneDlg::centreOnDesktop()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QMargins extents = frameExtents();
    move(app::centredFramePosition(size(), extents, screen->geometry(), screen->availableGeometry()));
    frameCentred_ = !extents.isNull();
}

QMargins CCorvaneDlg::frameExtents() const
{
    return windowHandle() ? windowHandle()->frameMargins() : QMargins();
}

void CCorvaneDlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!shownOnce_) {
        shownOnce_ = true;
        centreOnDesktop();
    }
}

void CCorvaneDlg::moveEvent(QMoveEvent *event)
{
    QDialog::moveEvent(event);
    // A window manager frames the window only after it is shown, and moves
    // it as it does: centre once more, now the whole frame, when its extents
    // are first known. Never after: the window manager or the user placed it
    // then, and a later change of the extents (a full screen and its end)
    // is the window manager's, which puts the window back where it was.
    if (shownOnce_ && !frameCentred_ && !frameExtents().isNull())
        centreOnDesktop();
}

void CCorvaneDlg::connectRoutes()
{
    for (const Route &route : Routes::kTable) {
        QWidget *control = app::controlById(*this, route.id);
        const auto handler = route.handler;
        switch (route.what) {
        case Notification::Click:
            connect(static_cast<QAbstractButton *>(control), &QAbstractButton::clicked, this,
                    [this, handler] { runRoute(handler); });
            break;
        case Notification::StateChange:
            // toggled: the check box changed its state, however it was
            // operated (a click, Space, an assistive client's Toggle, which
            // sends no click). The program never sets the box itself, so
            // every change is the user's.
            connect(static_cast<QAbstractButton *>(control), &QAbstractButton::toggled, this,
                    [this, handler] { runRoute(handler); });
            break;
        case Notification::SelectionChange:
            // activated: the user chose an entry from the list; a selection
            // set by the program sends nothing, as at initialisation, and
            // typed text selects nothing (DialogComboBox).
            connect(static_cast<QComboBox *>(control), &QComboBox::activated, this,
                    [this, handler] { runRoute(handler); });
            break;
        }
    }
}

void CCorvaneDlg::runRoute(void (CCorvaneDlg::*handler)())
{
    // Every command reads the selectors' selected entries: let them show
    // those, not text typed into them (an assistive client can press a
    // button while the typing goes on, so focus-out alone is not enough).
    for (app::DialogComboBox *selector : {slotCombo_, baudCombo_, lengthCombo_})
        selector->showSelectedEntry();
    (this->*handler)();
}

void CCorvaneDlg::OnSelchangeLength() { form_->applyDataFieldRule(); }
void CCorvaneDlg::OnInitiate() { initiation_->initiate(); }
void CCorvaneDlg::OnAdd() { commands_->add(); }
void CCorvaneDlg::OnDelete() { commands_->remove(); }
void CCorvaneDlg::OnEnable() { commands_->enable(); }
void CCorvaneDlg::OnDisable() { commands_->disable(); }
void CCorvaneDlg::OnRtr() { form_->applyRemoteRequestRule(); }
void CCorvaneDlg::OnSelchangeSlot() { initiation_->changeSlot(); }
void CCorvaneDlg::OnTimer() { messages::pollRemainingCounts(*table_, initiation_->activeSlot()); }

void CCorvaneDlg::timerEvent(QTimerEvent *event)
{
    OnTimer();
    QDialog::timerEvent(event);
}

void CCorvaneDlg::keyPressEvent(QKeyEvent *event)
{
    // Enter presses the focused push button; anywhere else it is the
    // platform's OK and ends the dialog. There is no default push button.
    const bool plain = event->modifiers() == Qt::NoModifier ||
                       (event->modifiers() == Qt::KeypadModifier && event->key() == Qt::Key_Enter);
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        if (auto *button = qobject_cast<QPushButton *>(focusWidget()))
            button->click();
        else
            accept();
        return;
    }
    // Ctrl+Tab and Ctrl+Shift+Tab move the focus as Tab and Shift+Tab do,
    // from any control that does not take them for itself.
    if ((event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) &&
        (event->modifiers() & Qt::ControlModifier)) {
        focusNextPrevChild(event->key() == Qt::Key_Tab && !(event->modifiers() & Qt::ShiftModifier));
        return;
    }
    QDialog::keyPressEvent(event); // Escape: reject
}

void CCorvaneDlg::done(int result)
{
    DestroyWindow();
    QDialog::done(result);
}

bool CCorvaneDlg::DestroyWindow()
{
    if (windowDestroyed_)
        return false;
    windowDestroyed_ = true;
    if (initiation_)
        initiation_->leave();
    pollTimer_.stop(); // the timer ends with the window
    return true;
}
