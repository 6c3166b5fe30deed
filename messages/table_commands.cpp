/*
 * Turns each button command into one driver call and changes the table only after the driver has
 * accepted it. Adding reads the form and inserts a row under the handle the driver returned; the
 * other three share one path, which takes the handle back from the selected row's cell. A rejected
 * call shows its error code and leaves the rows as they were.
 */
#include "table_commands.h"

#include "driver_call.h"
#include "entry_form.h"
#include "message_box.h"
#include "message_table.h"
#include "z4736.h"

namespace messages {
namespace {

// Each errorFormat must hold exactly one %d, because run() passes it the result code and nothing
// else.
struct CommandSpec {
    int32_t (*driver)(uint8_t slot, uint8_t handle);
    const char *emptyTable;
    const char *errorFormat;
};

// indexed by TableCommands::Command: Delete, Enable, Disable
constexpr CommandSpec kCommands[] = {
    {Z4736_DeleteCyclicTxMsg, "No cyclic tramsmission message can be deleted",
     "Delete Cyclic Message Error, Error Code=%d"},
    {Z4736_EnableCyclicTxMsg, "No cyclic tramsmission message can be enable",
     "Enable Cyclic Message Error, Error Code=%d"},
    {Z4736_DisableCyclicTxMsg, "No cyclic tramsmission message can be disable",
     "Disable Cyclic Message Error, Error Code=%d"},
};

} // namespace

TableCommands::TableCommands(MessageTable &table, EntryForm &form, std::function<uint8_t()> activeSlot,
                             QWidget *dialog)
    : table_(table), form_(form), activeSlot_(std::move(activeSlot)), dialog_(dialog)
{
}

void TableCommands::add()
{
    // Checked before the form is read, so a full table leaves the typed texts unnormalised. With 4
    // rows a fifth is still accepted.
    if (table_.entryCount() >= kMaxEntries) {
        module::showMessageBox(dialog_, QStringLiteral("Only 5 cyclic tramsmission messages are allowed"));
        return;
    }
    const MessageDescription m = form_.read();
    // The driver writes the new handle here; from then on the row's handle
    // cell is the only record of it.
    uint8_t handle = 0;
    const int32_t result = module::driverCall(Z4736_AddCyclicTxMsg, activeSlot_(), m.idMode, m.id, m.rtr,
                                              m.length, m.data.data(), m.period, m.count, &handle);
    if (result != Z4736_OK) {
        module::showMessageBox(dialog_,
                               QString::asprintf("Add Cyclic Messages Error, Error Code %d", result));
        return;
    }
    table_.insertMessage(handle, m);
}

void TableCommands::remove() { run(Command::Delete); }
void TableCommands::enable() { run(Command::Enable); }
void TableCommands::disable() { run(Command::Disable); }

void TableCommands::run(Command command)
{
    const CommandSpec &spec = kCommands[static_cast<int>(command)];
    if (table_.entryCount() == 0) {
        module::showMessageBox(dialog_, QString::fromLatin1(spec.emptyTable));
        return;
    }
    const int row = table_.selectedRow();
    if (row < 0)
        return; // no selection is not an error
    const int32_t result = module::driverCall(spec.driver, activeSlot_(), table_.handleOf(row));
    if (result != Z4736_OK) {
        module::showMessageBox(dialog_, QString::asprintf(spec.errorFormat, result));
        return;
    }
    switch (command) {
    case Command::Delete:
        table_.removeRow(row);
        break;
    case Command::Enable: {
        // A count of 200 shows as "200", which the poll then overwrites with the remaining count.
        // A count of 0 shows "Running" and stays so, because the poll skips rows whose counter is
        // 0.
        const uint32_t count = table_.counterOf(row);
        table_.setStatus(row, count != 0 ? countStatus(count) : kStatusRunning);
        break;
    }
    case Command::Disable:
        // The leading D of this text is what makes the poll pass over the row.
        table_.setStatus(row, kStatusDisable);
        break;
    }
}

} // namespace messages
