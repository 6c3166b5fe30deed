#include "entry_form.h"

#include "field_reader.h"
#include "selector_reader.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

#include <algorithm>

namespace messages {
namespace {

constexpr int kLengthEntries = 9; // " 0 " to " 8 "
constexpr int kDefaultLength = 8;
constexpr uint32_t kMask11 = 0x7FFu;
constexpr uint32_t kMask29 = 0x1FFFFFFFu;

struct InitialText {
    const char *text;
    int limit;
};
constexpr InitialText kIdField{"7FF", 8};
constexpr InitialText kDataFields[8] = {{"12", 2}, {"34", 2}, {"56", 2}, {"78", 2},
                                        {"90", 2}, {"AB", 2}, {"CD", 2}, {"EF", 2}};
constexpr InitialText kPeriodField{"10000", 10}; // one second
constexpr InitialText kCounterField{"1", 10};

void setInitial(QLineEdit *field, const InitialText &initial)
{
    field->setText(QString::fromLatin1(initial.text));
    field->setMaxLength(initial.limit);
}

// Writes a field's normal form back only where it differs from what the field
// shows: rewriting an unchanged text would still tell a screen reader that
// the text was removed and inserted, and move the cursor to the end.
void showNormalised(QLineEdit *field, const QString &normal)
{
    if (field->text() != normal)
        field->setText(normal);
}

} // namespace

void EntryForm::initialise()
{
    for (int i = 0; i < kLengthEntries; ++i)
        c_.length->insertItem(i, QStringLiteral(" %1 ").arg(i));
    c_.length->setCurrentIndex(kDefaultLength);
    c_.id11->setChecked(true);
    setInitial(c_.id, kIdField);
    for (size_t i = 0; i < c_.data.size(); ++i)
        setInitial(c_.data[i], kDataFields[i]);
    setInitial(c_.period, kPeriodField);
    setInitial(c_.counter, kCounterField);
}

void EntryForm::applyDataFieldRule()
{
    if (c_.rtr->isChecked())
        return;
    const int length = module::selectedPosition(c_.length);
    for (size_t i = 0; i < c_.data.size(); ++i)
        c_.data[i]->setEnabled(static_cast<int>(i) < length);
}

void EntryForm::applyRemoteRequestRule()
{
    if (!c_.rtr->isChecked()) {
        applyDataFieldRule();
        return;
    }
    for (QLineEdit *field : c_.data)
        field->setEnabled(false);
}

MessageDescription EntryForm::read()
{
    MessageDescription d;
    const uint32_t id = readUnsigned32(c_.id->text(), 16);
    if (c_.id11->isChecked()) {
        d.idMode = kIdMode11;
        d.id = id & kMask11;
    } else {
        d.idMode = kIdMode29;
        d.id = id & kMask29;
    }
    showNormalised(c_.id, QString::number(d.id, 16).toUpper());

    d.rtr = c_.rtr->isChecked() ? 1 : 0;
    d.length = static_cast<uint8_t>(std::min(module::selectedPosition(c_.length), kLengthEntries - 1));

    // Disabled data fields are read and normalised too: their bytes still go
    // into the description.
    for (size_t i = 0; i < c_.data.size(); ++i) {
        d.data[i] = static_cast<uint8_t>(readUnsigned32(c_.data[i]->text(), 16) & 0xFFu);
        showNormalised(c_.data[i], QString::asprintf("%02X", d.data[i]));
    }

    // The whole text is read: the limit of 10 characters keeps a period or a
    // count of ten digits whole.
    d.period = readUnsigned32(c_.period->text(), 10);
    d.count = readUnsigned32(c_.counter->text(), 10);
    if (d.period < Z4736_MIN_PERIOD)
        d.period = Z4736_MIN_PERIOD;
    showNormalised(c_.period, QString::number(d.period));
    return d;
}

} // namespace messages
