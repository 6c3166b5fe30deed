/*
 * Holds the main dialog as constant data and hands it out by reference. The rows refer to each
 * other by identifier: a label has no identifier of its own (IDC_STATIC) and gives in its last
 * field the control it names, while the list, which has no label, carries its accessible name
 * itself. Moving a row changes the tab order, and a new control placed between two others takes
 * its turn there. The identifiers D0 to D7 must stay consecutive, because rows address them as
 * IDC_D0 + n.
 */
#include "dialog_template.h"

namespace resources {
namespace {

// A combo box row passes no border flag. Its height covers the open list as well, so 86 units for
// the slot selector is not the height of the closed box.
constexpr uint32_t kCombo = TabStop;
// Shared by the message ID, the data bytes, the period and the counter, so a change here reaches
// all of these fields.
constexpr uint32_t kEdit = TabStop | Border;
// ShowSelAlways matters because the buttons below the list act on its selected row: the row must
// stay marked when the focus moves to one of them.
constexpr uint32_t kList = TabStop | Border | SingleSel | ShowSelAlways;

// clang-format off
constexpr DialogControl kControls[] = {
    {IDC_STATIC,   ControlKind::Label,         "Slot No.",      7,   7,  27, 10, 0, IDC_SLOT},
    {IDC_SLOT,     ControlKind::DropDownCombo, "",              36,  7,  48, 86, kCombo},
    {IDC_STATIC,   ControlKind::Label,         "Baud",          101, 7,  21, 11, 0, IDC_BAUD},
    {IDC_BAUD,     ControlKind::DropDownCombo, "",              127, 7,  64, 90, kCombo},
    {IDC_ID11,     ControlKind::RadioButton,   "11-bit ID",     7,   30, 43, 11, 0},
    {IDC_ID29,     ControlKind::RadioButton,   "29-bit ID",     7,   42, 44, 11, 0},
    {IDC_MSGID,    ControlKind::Edit,          "",              51,  40, 40, 12, kEdit},
    {IDC_STATIC,   ControlKind::Label,         "Msg ID",        60,  29, 28, 10, 0, IDC_MSGID},
    {IDC_RTR,      ControlKind::CheckBox,      "Use RTR",       95,  42, 45, 10, TabStop},
    {IDC_DLEN,     ControlKind::DropDownCombo, "",              141, 40, 28, 75, kCombo},
    {IDC_STATIC,   ControlKind::Label,         "Dlen",          146, 29, 20, 10, 0, IDC_DLEN},
    {IDC_STATIC,   ControlKind::Label,         "D0(H)",         173, 29, 20, 10, 0, IDC_D0},
    {IDC_STATIC,   ControlKind::Label,         "D1(H)",         199, 29, 20, 10, 0, IDC_D0 + 1},
    {IDC_STATIC,   ControlKind::Label,         "D2(H)",         223, 29, 20, 10, 0, IDC_D0 + 2},
    {IDC_STATIC,   ControlKind::Label,         "D3(H)",         249, 29, 20, 10, 0, IDC_D0 + 3},
    {IDC_STATIC,   ControlKind::Label,         "D4(H)",         273, 29, 20, 10, 0, IDC_D0 + 4},
    {IDC_STATIC,   ControlKind::Label,         "D5(H)",         297, 29, 20, 10, 0, IDC_D0 + 5},
    {IDC_STATIC,   ControlKind::Label,         "D6(H)",         322, 29, 20, 10, 0, IDC_D0 + 6},
    {IDC_STATIC,   ControlKind::Label,         "D7(H)",         347, 29, 20, 10, 0, IDC_D0 + 7},
    {IDC_STATIC,   ControlKind::Label,         "Period(0.1ms)", 371, 29, 44, 10, 0, IDC_PERIOD},
    {IDC_STATIC,   ControlKind::Label,         "Counter",       425, 29, 30, 10, 0, IDC_COUNTER},
    {IDC_D0,       ControlKind::Edit,          "",              172, 40, 22, 12, kEdit},
    {IDC_D0 + 1,   ControlKind::Edit,          "",              197, 40, 22, 12, kEdit},
    {IDC_D0 + 2,   ControlKind::Edit,          "",              222, 40, 22, 12, kEdit},
    {IDC_D0 + 3,   ControlKind::Edit,          "",              247, 40, 22, 12, kEdit},
    {IDC_D0 + 4,   ControlKind::Edit,          "",              272, 40, 22, 12, kEdit},
    {IDC_D0 + 5,   ControlKind::Edit,          "",              296, 40, 22, 12, kEdit},
    {IDC_D0 + 6,   ControlKind::Edit,          "",              321, 40, 22, 12, kEdit},
    {IDC_D7,       ControlKind::Edit,          "",              346, 40, 22, 12, kEdit},
    {IDC_PERIOD,   ControlKind::Edit,          "",              370, 40, 46, 12, kEdit},
    {IDC_COUNTER,  ControlKind::Edit,          "",              419, 40, 38, 12, kEdit},
    {IDC_LIST,     ControlKind::ReportList,    "",              7,   60, 455, 65, kList, IDC_STATIC, "Cyclic messages"},
    {IDC_INITIATE, ControlKind::PushButton,    "Initiate",      408, 7,  54, 15, TabStop},
    {IDC_DISABLE,  ControlKind::PushButton,    "Disable",       408, 128, 54, 15, TabStop},
    {IDC_ENABLE,   ControlKind::PushButton,    "Enable",        348, 128, 54, 15, TabStop},
    {IDC_DELETE,   ControlKind::PushButton,    "Delete",        288, 128, 54, 15, TabStop},
    {IDC_ADD,      ControlKind::PushButton,    "Add",           227, 128, 54, 15, TabStop},
};
// clang-format on

constexpr DialogTemplate kMainDialog{
    kMainDialogTemplate, kAppName, "Liberation Sans", 10, 469, 148, kControls};

} // namespace

// The reference stays valid for the whole run, since the template, and the control array its span
// points into, have static storage.
const DialogTemplate &mainDialogTemplate() { return kMainDialog; }

} // namespace resources
