// How the program reads any of the dialog's selectors (slot, baud, length):
// by its selected position only, never by the text of its edit part.
#pragma once

class QComboBox;

namespace module {

// The selected position of a selector. A selector without a selected entry
// (only the program can leave one so) reads as position 0, so that a command
// never hands the driver a slot, baud code or data length outside its range.
int selectedPosition(const QComboBox *selector);

} // namespace module
