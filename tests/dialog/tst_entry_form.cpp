// The message entry form through its widgets: the data-field and
// remote-request rules, and reading the form with its write-back, as the
// "Add" command hands it to the driver.
#include "dialog_fixture.h"
#include "field_reader.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

using namespace fixture;

namespace {

// Which of D0..D7 are enabled, as a string of 1s and 0s.
QString enabledDataFields(ShownDialog &dlg)
{
    // Position n of the result is field Dn, so a length of 3 without a remote request reads
    // "11100000". The loop relies on the eight field ids following each other from IDC_D0.
    QString out;
    for (int i = 0; i < 8; ++i)
        out += dlg.at<QLineEdit>(IDC_D0 + i)->isEnabled() ? u'1' : u'0';
    return out;
}

// How the user operates "Use RTR".
enum class Operate { Mouse, Space, AccessibleToggle };

// Each way flips the box once, so the same step run twice sets "Use RTR" and then clears it. A
// failed check in here returns from this helper, not from the test that called it.
void operate(QCheckBox *box, Operate how)
{
    switch (how) {
    case Operate::Mouse:
        QTest::mouseClick(box, Qt::LeftButton);
        break;
    case Operate::Space:
        box->setFocus();
        // Focus can arrive a little after setFocus(), so the helper waits for it before sending
        // the key.
        QTRY_VERIFY(box->hasFocus());
        QTest::keyClick(box, Qt::Key_Space);
        break;
    case Operate::AccessibleToggle: {
        // What a screen reader or a voice-control program does.
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(box);
        QVERIFY(iface && iface->actionInterface());
        // Checked before the action is used: if the box did not offer Toggle, the row would
        // otherwise fail later, with a wrong enabled string and no hint of the cause.
        QVERIFY(iface->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
        iface->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        break;
    }
    }
}

// Replaces the whole text by key events, the way a user edits, which also emits textEdited;
// setText() would not. Selecting all first makes the keys overwrite the old text. An empty text
// sends no keys at all, so the selection has to be removed with Delete.
void type(QLineEdit *field, const QString &text)
{
    field->selectAll();
    if (text.isEmpty())
        QTest::keyClick(field, Qt::Key_Delete);
    else
        QTest::keyClicks(field, text);
}

} // namespace

class EntryFormTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this after every test function and every data row, when the test's own dialog
    // has been destroyed, so a window left open fails the row that left it.
    void cleanup() { QCOMPARE(openWindows(), QStringList()); }
    void readUnsigned32_data();
    void readUnsigned32();
    void dataFieldRules_data();
    void dataFieldRules();
    void readingTheForm_data();
    void readingTheForm();
    void disabledFieldsAreStillRead();
    void lengthWithoutSelectionReadsAsZero();
};

// Exercises the number parser alone, without a dialog. Together the rows fix its order of work:
// white space, one sign, in base 16 an optional 0x, then digits up to the first character that is
// not one. There is no error result; text without a number simply gives 0.
void EntryFormTest::readUnsigned32_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("base");
    QTest::addColumn<quint32>("value");

    QTest::newRow("decimal") << "10000" << 10 << 10000u;
    QTest::newRow("leading white space is skipped") << " \t\n42" << 10 << 42u;
    QTest::newRow("a plus sign") << "+7" << 10 << 7u;
    // 4294967296 - 1 = 4294967295, which is 0xFFFFFFFF.
    QTest::newRow("a minus sign negates modulo 2^32") << "-1" << 10 << 0xFFFFFFFFu;
    QTest::newRow("minus five") << "-5" << 10 << 0xFFFFFFFBu;
    QTest::newRow("conversion stops at a non-digit") << "12ab" << 10 << 12u;
    QTest::newRow("0x in base 10 stops at the x") << "0x10" << 10 << 0u;
    QTest::newRow("no digits give 0") << "abc" << 10 << 0u;
    QTest::newRow("empty gives 0") << "" << 10 << 0u;
    QTest::newRow("a lone sign gives 0") << "-" << 10 << 0u;
    QTest::newRow("the largest 32-bit value") << "4294967295" << 10 << 0xFFFFFFFFu;
    QTest::newRow("beyond 32 bits saturates") << "4294967296" << 10 << 0xFFFFFFFFu;
    QTest::newRow("far beyond 32 bits saturates") << "99999999999999999999" << 10 << 0xFFFFFFFFu;
    // Negating 4294967296 modulo 2^32 would give 0, and negating the saturated value would give 1.
    // The expected 0xFFFFFFFF shows that overflow wins over the sign.
    QTest::newRow("beyond 32 bits with a minus still saturates") << "-4294967296" << 10 << 0xFFFFFFFFu;
    QTest::newRow("hexadecimal, both cases") << "aB" << 16 << 0xABu;
    QTest::newRow("0x prefix") << "0x1F" << 16 << 0x1Fu;
    QTest::newRow("0X prefix") << "0X1f" << 16 << 0x1Fu;
    QTest::newRow("0x without a digit reads the 0") << "0xg" << 16 << 0u;
    QTest::newRow("hex stops at g") << "7FG1" << 16 << 0x7Fu;
    QTest::newRow("hex beyond 32 bits") << "123456789" << 16 << 0xFFFFFFFFu;
    QTest::newRow("hex with a minus") << "-1" << 16 << 0xFFFFFFFFu;
    // U+0663 is the Arabic-Indic digit three. A Unicode-aware digit test would accept it and could
    // read 13, so this row holds the parser to ASCII digits.
    QTest::newRow("a non-ASCII digit ends the number") << QString::fromUtf8("1\u0663") << 10 << 1u;
}

void EntryFormTest::readUnsigned32()
{
    QFETCH(QString, text);
    QFETCH(int, base);
    QFETCH(quint32, value);
    QCOMPARE(messages::readUnsigned32(text, base), value);
}

// Each row is a short script of user steps and the enabled pattern at its end. The RTR scripts are
// repeated for Space and Toggle because a handler tied to mouse clicks alone would pass the first
// group and miss the others.
void EntryFormTest::dataFieldRules_data()
{
    // Steps: "L<n>" chooses length n, "R" operates "Use RTR" as the row says.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<Operate>("rtrBy");
    QTest::addColumn<QString>("enabled");

    const Operate mouse = Operate::Mouse;
    QTest::newRow("at start all eight are enabled") << QStringList{} << mouse << "11111111";
    QTest::newRow("length 3 enables D0 to D2") << QStringList{"L3"} << mouse << "11100000";
    QTest::newRow("length 0 disables all") << QStringList{"L0"} << mouse << "00000000";
    // The form starts at length 8, so L2 comes first to make choosing 8 a real change.
    QTest::newRow("length 8 enables all again") << QStringList{"L2", "L8"} << mouse << "11111111";
    QTest::newRow("RTR disables all") << QStringList{"R"} << mouse << "00000000";
    QTest::newRow("a length change under RTR keeps them disabled")
        << QStringList{"R", "L5"} << mouse << "00000000";
    // Traced: L4 gives 11110000, R gives all zeros, L6 leaves them at zero, and the second R
    // applies the current length 6, not the 4 that held when RTR was set.
    QTest::newRow("clearing RTR applies the length")
        << QStringList{"L4", "R", "L6", "R"} << mouse << "11111100";
    QTest::newRow("RTR by Space disables all") << QStringList{"R"} << Operate::Space << "00000000";
    QTest::newRow("clearing RTR by Space applies the length")
        << QStringList{"L4", "R", "L6", "R"} << Operate::Space << "11111100";
    QTest::newRow("RTR by an assistive client's Toggle disables all")
        << QStringList{"R"} << Operate::AccessibleToggle << "00000000";
    QTest::newRow("a length change under RTR set by Toggle keeps them disabled")
        << QStringList{"R", "L5"} << Operate::AccessibleToggle << "00000000";
    QTest::newRow("clearing RTR by Toggle applies the length")
        << QStringList{"L4", "R", "L6", "R"} << Operate::AccessibleToggle << "11111100";
}

void EntryFormTest::dataFieldRules()
{
    QFETCH(QStringList, steps);
    QFETCH(Operate, rtrBy);
    QFETCH(QString, enabled);
    ShownDialog dlg;
    for (const QString &step : steps) {
        // For a length step the number after the "L" is the list position, which equals the length
        // because the list begins at 0: "L6" selects position 6.
        if (step == "R")
            operate(dlg.at<QCheckBox>(IDC_RTR), rtrBy);
        else
            choose(dlg.at<QComboBox>(IDC_DLEN), step.mid(1).toInt());
    }
    QCOMPARE(enabledDataFields(dlg), enabled);
}

void EntryFormTest::readingTheForm_data()
{
    // Field texts typed before "Add"; an empty column keeps the default, "@"
    // empties the field.
    QTest::addColumn<bool>("bits29");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QStringList>("data");
    QTest::addColumn<QString>("period");
    QTest::addColumn<QString>("counter");
    // What the form shows afterwards, and the count the driver gets; an
    // empty column is the default. The Add call is built from these.
    QTest::addColumn<QString>("idAfter");
    QTest::addColumn<QStringList>("dataAfter");
    QTest::addColumn<QString>("periodAfter");
    QTest::addColumn<QString>("count");

    const QStringList keep;
    // clang-format off
    QTest::newRow("the defaults")
        << false << "" << keep << "" << "" << "" << keep << "" << "";
    // 0xFFFF & 0x7FF = 0x7FF; the masked value is both sent and shown.
    QTest::newRow("an 11-bit id is masked to 11 bits")
        << false << "FFFF" << keep << "" << "" << "7FF" << keep << "" << "";
    QTest::newRow("a 29-bit id keeps all 29 bits")
        << true << "FFFFFFFF" << keep << "" << "" << "1FFFFFFF" << keep << "" << "";
    QTest::newRow("a 29-bit id with 0x and lower case")
        << true << "0xabcd" << keep << "" << "" << "ABCD" << keep << "" << "";
    QTest::newRow("an empty id is 0")
        << false << "@" << keep << "" << "" << "0" << keep << "" << "";
    // Fields are read as hexadecimal and cut to the low byte: "zz" has no digits and gives 00,
    // "-1" wraps to 0xFFFFFFFF and gives FF. "00" is already in normal form, so that field must
    // not be written at all.
    QTest::newRow("data fields are normalised to two digits")
        << false << "" << QStringList{"1", "ab", "zz", " f", "-1", "0x", "00", "7"} << "" << ""
        << "" << QStringList{"01", "AB", "00", "0F", "FF", "00", "00", "07"} << "" << "";
    QTest::newRow("a short period is raised to 5")
        << false << "" << keep << "3" << "" << "" << keep << "5" << "";
    QTest::newRow("an empty period becomes 5")
        << false << "" << keep << "@" << "" << "" << keep << "5" << "";
    // The period is read in base 10, so "0x10" stops at the x with 0, and the lower limit lifts
    // that to 5.
    QTest::newRow("a period of 0x10 reads as 0 and becomes 5")
        << false << "" << keep << "0x10" << "" << "" << keep << "5" << "";
    QTest::newRow("a period with spaces and a tail")
        << false << "" << keep << "  250ms" << "" << "" << keep << "250" << "";
    // 4000000000 is above the signed 32-bit maximum of 2147483647, so this row fails if the value
    // passes through a signed int.
    QTest::newRow("a ten-digit period and counter are read whole")
        << false << "" << keep << "4000000000" << "1000000000" << "" << keep << "4000000000" << "1000000000";
    QTest::newRow("a period beyond 32 bits saturates")
        << false << "" << keep << "9999999999" << "" << "" << keep << "4294967295" << "";
    QTest::newRow("a negative counter wraps modulo 2^32")
        << false << "" << keep << "" << "-2" << "" << keep << "" << "4294967294";
    // clang-format on
}

void EntryFormTest::readingTheForm()
{
    QFETCH(bool, bits29);
    QFETCH(QString, id);
    QFETCH(QStringList, data);
    QFETCH(QString, period);
    QFETCH(QString, counter);
    QFETCH(QString, idAfter);
    QFETCH(QStringList, dataAfter);
    QFETCH(QString, periodAfter);
    QFETCH(QString, count);

    // An empty column keeps what the form shows at start.
    AddArgs expected;
    // One AddArgs serves both for the driver call and for the texts shown afterwards, so what is
    // sent and what is displayed cannot drift apart.
    expected.idMode = bits29 ? 1 : 0;
    if (!idAfter.isEmpty())
        expected.id = idAfter;
    if (!dataAfter.isEmpty())
        expected.data = dataAfter;
    if (!periodAfter.isEmpty())
        expected.period = periodAfter;
    if (!count.isEmpty())
        expected.count = count;

    ShownDialog dlg;
    // Add is disabled until an initiation has succeeded, so this must come first.
    pressInitiate(dlg);
    if (bits29)
        QTest::mouseClick(dlg.at<QRadioButton>(IDC_ID29), Qt::LeftButton);
    auto typeOrKeep = [&](int fieldId, const QString &text) {
        if (!text.isEmpty())
            type(dlg.at<QLineEdit>(fieldId), text == "@" ? QString() : text);
    };
    typeOrKeep(IDC_MSGID, id);
    for (int i = 0; i < data.size(); ++i)
        typeOrKeep(IDC_D0 + i, data[i]);
    typeOrKeep(IDC_PERIOD, period);
    typeOrKeep(IDC_COUNTER, counter);
    // Read from the field and not from the column, because an empty column leaves the default text
    // in place.
    const QString counterTyped = dlg.at<QLineEdit>(IDC_COUNTER)->text();
    // The ten fields that Add writes back, and the texts they show before.
    QList<int> written{IDC_MSGID, IDC_PERIOD};
    for (int i = 0; i < 8; ++i)
        written << IDC_D0 + i;
    // Keyed by object because accessibility events carry the object: the map both picks out the
    // ten fields and supplies their earlier text.
    QHash<QObject *, QString> textsBefore;
    for (int fieldId : written)
        textsBefore.insert(dlg.at<QLineEdit>(fieldId), dlg.at<QLineEdit>(fieldId)->text());
    fake::clearCalls();

    // Created after the typing, so the events caused by the test's own edits are not judged.
    AccessibilitySpy spy;
    addDefaultMessage(dlg);
    // A field whose normal form is what it shows is not written (a screen
    // reader would hear its text removed and inserted again).
    for (const AccessibilitySpy::Seen &seen : spy.events()) {
        const bool textEvent = seen.type == QAccessible::TextUpdated ||
                               seen.type == QAccessible::TextInserted ||
                               seen.type == QAccessible::TextRemoved;
        // An event is accepted only where the text really differs afterwards: "1" becoming "01"
        // may announce itself, "00" staying "00" may not. The lookup comes before the cast, which
        // is valid because the map holds line edits only.
        if (textEvent && textsBefore.contains(seen.object))
            QVERIFY2(textsBefore.value(seen.object) != static_cast<QLineEdit *>(seen.object)->text(),
                     qPrintable(seen.object->objectName()));
    }

    QCOMPARE(driverCalls(), QStringList{addCall(expected)});
    QCOMPARE(dlg.at<QLineEdit>(IDC_MSGID)->text(), expected.id);
    for (int i = 0; i < 8; ++i)
        QCOMPARE(dlg.at<QLineEdit>(IDC_D0 + i)->text(), expected.data[i]);
    QCOMPARE(dlg.at<QLineEdit>(IDC_PERIOD)->text(), expected.period);
    QCOMPARE(dlg.at<QLineEdit>(IDC_COUNTER)->text(), counterTyped); // never written back
}

void EntryFormTest::disabledFieldsAreStillRead()
{
    ShownDialog dlg;
    pressInitiate(dlg);
    // Typed while D5 is still enabled; the next two steps disable it.
    type(dlg.at<QLineEdit>(IDC_D0 + 5), "c");
    choose(dlg.at<QComboBox>(IDC_DLEN), 2);
    QTest::mouseClick(dlg.at<QCheckBox>(IDC_RTR), Qt::LeftButton);
    QCOMPARE(enabledDataFields(dlg), QStringLiteral("00000000"));
    fake::clearCalls();
    addDefaultMessage(dlg);
    // Length 2 and a remote request do not shorten the data: all eight bytes go to the driver,
    // with the typed "c" as 0C in sixth place.
    QCOMPARE(driverCalls(),
             QStringList{
                 addCall({.rtr = 1, .length = 2, .data = {"12", "34", "56", "78", "90", "0C", "CD", "EF"}})});
    QCOMPARE(dlg.at<QLineEdit>(IDC_D0 + 5)->text(), QStringLiteral("0C"));
}

void EntryFormTest::lengthWithoutSelectionReadsAsZero()
{
    ShownDialog dlg;
    pressInitiate(dlg);
    // Index -1 means that no entry is selected. It has to reach the driver as length 0, not as -1.
    dlg.at<QComboBox>(IDC_DLEN)->setCurrentIndex(-1);
    fake::clearCalls();
    addDefaultMessage(dlg);
    QCOMPARE(driverCalls(), QStringList{addCall({.length = 0})});
}

// Provides main() with an application object for the widgets. The moc include after it is needed
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(EntryFormTest)
#include "tst_entry_form.moc"
