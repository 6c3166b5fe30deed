// "Add", "Delete", "Enable" and "Disable": each acts through the driver on
// the active slot and keeps the message table (and with it the entry count)
// in step.
// Each shows its message box as its last step, after its driver call has
// returned, so a timer tick handled meanwhile never meets a half-done command.
#pragma once

#include <cstdint>
#include <functional>

class QWidget;

namespace messages {

class EntryForm;
class MessageTable;

inline constexpr uint8_t kMaxEntries = 5;

class TableCommands {
public:
    // activeSlot tells the slot every call addresses.
    TableCommands(MessageTable &table, EntryForm &form, std::function<uint8_t()> activeSlot, QWidget *dialog);

    void add();
    void remove();
    void enable();
    void disable();

private:
    enum class Command { Delete, Enable, Disable };
    void run(Command command);

    MessageTable &table_;
    EntryForm &form_;
    std::function<uint8_t()> activeSlot_;
    QWidget *dialog_;
};

} // namespace messages
