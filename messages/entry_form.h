// The message entry form: its initial contents, the rules that enable and
// disable the data fields, and reading it into a message description, which
// writes the normalised texts back into every field but the counter.
#pragma once

#include "message_description.h"

#include <array>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;

namespace messages {

struct EntryFormControls {
    QRadioButton *id11 = nullptr; // "11-bit ID"; "29-bit ID" is its pair
    QLineEdit *id = nullptr;
    QCheckBox *rtr = nullptr;
    QComboBox *length = nullptr;
    std::array<QLineEdit *, 8> data{};
    QLineEdit *period = nullptr;
    QLineEdit *counter = nullptr;
};

class EntryForm {
public:
    explicit EntryForm(const EntryFormControls &controls) : c_(controls) {}

    // Fills the length selector, checks "11-bit ID", and sets the text and
    // the character limit of the ID, data, period and counter fields, in
    // that order.
    void initialise();

    // Selection change of the length selector: with "Use RTR" clear, data
    // field i is enabled exactly when i is below the length.
    void applyDataFieldRule();
    // "Use RTR" changed its state: checked disables all eight data fields.
    void applyRemoteRequestRule();

    MessageDescription read();

private:
    EntryFormControls c_;
};

} // namespace messages
