#include "module_initiation.h"

#include "driver_call.h"
#include "message_box.h"
#include "poll_timer.h"
#include "slot_baud_selectors.h"
#include "z4736.h"

#include <QComboBox>
#include <QPushButton>

#include <cstdio>

namespace module {
namespace {

// The constant arguments of every configure call.
constexpr uint32_t kFilterCode = 0;
constexpr uint32_t kFilterMask = 0xFFFFFFFFu;
constexpr uint32_t kReserved = 0;

} // namespace

ModuleInitiation::ModuleInitiation(const InitiationControls &controls, PollTimer &timer,
                                   std::function<void()> emptyMessageTable)
    : controls_(controls), timer_(timer), emptyMessageTable_(std::move(emptyMessageTable))
{
}

void ModuleInitiation::initialiseControls()
{
    fillSlotSelector(controls_.slot);
    fillBaudSelector(controls_.baud);
}

bool ModuleInitiation::step(int32_t result, uint8_t slot, const char *failureFormat)
{
    if (result == Z4736_OK)
        return true;
    // The box shows the code alone; the terminal also gets what it means.
    std::fprintf(stderr, "corvane: slot %u: %s (code %d)\n", unsigned{slot}, z4736_strerror(result),
                 int{result});
    showMessageBox(controls_.dialog, QString::asprintf(failureFormat, result));
    return false;
}

void ModuleInitiation::initiate()
{
    const uint8_t slot = selectedSlot(controls_.slot);
    const uint8_t baudCode = selectedBaudCode(controls_.baud);

    // The module forgets its messages at the reset below; the table follows
    // at once, whether or not the new initiation succeeds.
    if (initiated_) {
        emptyMessageTable_();
        initiated_ = false;
    }

    if (!step(driverCall(Z4736_Init, slot), slot, "Initiate Error, Error Code %d"))
        return;
    if (!step(driverCall(Z4736_HardwareReset, slot), slot, "Hardware Reset Error, Error Code %d"))
        return;
    if (!step(driverCall(Z4736_ConfigWithoutStruct, slot, kFilterCode, kFilterMask, baudCode, kReserved,
                         kReserved),
              slot, "Configure Error, Error Code %d"))
        return;

    activeSlot_ = slot;
    initiated_ = true;
    enableMessageButtons(true);
    timer_.start();
}

void ModuleInitiation::changeSlot()
{
    const uint8_t slot = selectedSlot(controls_.slot);
    if (slot == activeSlot_)
        return;
    driverCall(Z4736_RestoreZ4736, activeSlot_); // a failed leave is not noticed
    activeSlot_ = slot;
    enableMessageButtons(false);
    timer_.stop();
}

void ModuleInitiation::leave() { driverCall(Z4736_RestoreZ4736, activeSlot_); }

void ModuleInitiation::enableMessageButtons(bool enable)
{
    for (QPushButton *button : controls_.messageButtons)
        button->setEnabled(enable);
}

} // namespace module
