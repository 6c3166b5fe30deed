// Dialog template 102, the main dialog, kept as data: every control with its
// identifier, kind, text, place in dialog units and styles, in template order
// (which is also the tab order). The dialog is built from this table.
#pragma once

#include <cstdint>
#include <span>

namespace resources {

inline constexpr char kAppName[] = "Corvane";
inline constexpr int kMainDialogTemplate = 102;

// Control identifiers of the main dialog.
enum ControlId : int {
    IDC_STATIC = -1,
    IDC_SLOT = 1000,
    IDC_BAUD = 1001,
    IDC_ID11 = 1002,
    IDC_ID29 = 1003,
    IDC_MSGID = 1004,
    IDC_RTR = 1005,
    IDC_DLEN = 1006,
    IDC_D0 = 1007, // D0 to D7 are 1007 to 1014
    IDC_D7 = 1014,
    IDC_PERIOD = 1015,
    IDC_COUNTER = 1016,
    IDC_LIST = 1017,
    IDC_INITIATE = 1018,
    IDC_DISABLE = 1019,
    IDC_ENABLE = 1020,
    IDC_DELETE = 1021,
    IDC_ADD = 1022,
};

enum class ControlKind { Label, DropDownCombo, RadioButton, CheckBox, Edit, ReportList, PushButton };

// Styles, as flags: the ones the builder (app/dialog_builder.cpp) acts on.
// The template's other styles need no flag: Qt's widgets behave so by
// themselves (edit fields are single-line and scroll horizontally, combo
// lists scroll, the two radio buttons switch within the dialog, the check box
// toggles, the report list shows columns), and the rows' ascending order of
// the first cell is kept by the table code as it inserts a row
// (MessageTable::insertMessage), not by the list.
enum Style : uint32_t {
    TabStop = 1u << 0,
    Border = 1u << 1,        // edit field, report list: bordered
    SingleSel = 1u << 2,     // report list: one selected row at most
    ShowSelAlways = 1u << 3, // report list: selection visible without focus
};

struct DialogControl {
    int id;
    ControlKind kind;
    const char *text;
    int x, y, width, height; // dialog units; for a combo box the height includes its list
    uint32_t styles;
    int names = IDC_STATIC;     // a label: the control whose accessible name it gives
    const char *name = nullptr; // a control no label names: its accessible name
};

struct DialogTemplate {
    int id;
    const char *caption;
    const char *fontFamily; // stands in for the template's "MS Sans Serif" 8 pt
    int fontPixelSize;
    int width, height; // dialog units
    std::span<const DialogControl> controls;
};

const DialogTemplate &mainDialogTemplate();

} // namespace resources
