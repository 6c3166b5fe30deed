// Which module the program talks to, and when: initiate the module in the
// chosen slot at the chosen bit rate, leave it on a slot change and when the
// dialog closes. Owns the active slot and the initiated flag. Runs on the
// user-interface thread.
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <functional>

class QComboBox;
class QPushButton;
class QWidget;

namespace module {

class PollTimer;

struct InitiationControls {
    QComboBox *slot = nullptr;
    QComboBox *baud = nullptr;
    std::array<QPushButton *, 4> messageButtons{}; // Add, Delete, Enable, Disable
    QWidget *dialog = nullptr;                     // parent of the message boxes
};

class ModuleInitiation {
public:
    // emptyMessageTable removes every row of the message table (the entry
    // count follows); a repeated initiation calls it before it opens the
    // module.
    ModuleInitiation(const InitiationControls &controls, PollTimer &timer,
                     std::function<void()> emptyMessageTable);

    // Fills the slot and baud selectors and selects their defaults.
    void initialiseControls();

    void initiate();   // click on "Initiate"
    void changeSlot(); // selection change of the slot selector
    void leave();      // the dialog window is being destroyed

    // "Add", "Delete", "Enable" and "Disable": enabled by a successful
    // initiation, disabled at start and by a slot change.
    void enableMessageButtons(bool enable);

    uint8_t activeSlot() const { return activeSlot_; }
    bool initiated() const { return initiated_; }

private:
    // A failed step writes what its code means on standard error, then shows
    // its message box.
    bool step(int32_t result, uint8_t slot, const char *failureFormat);

    InitiationControls controls_;
    PollTimer &timer_;
    std::function<void()> emptyMessageTable_;
    uint8_t activeSlot_ = 1;
    bool initiated_ = false;
};

} // namespace module
