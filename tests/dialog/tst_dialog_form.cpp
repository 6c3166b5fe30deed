// The dialog as a form: what it shows right after start, where every control
// stands, that no text is clipped, the tab order, what a screen reader is
// told, and the frame and where it goes on a screen.
#include "dialog_fixture.h"
#include "dialog_units.h"
#include "window_placement.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QWindow>

#include <algorithm>

using namespace fixture;

// Qt Test runs a slot once for each row of the _data slot of the same name. The cases share
// nothing but the application style: those that need a dialog build their own ShownDialog as a
// local, which is destroyed before cleanup() looks for windows left open.
class DialogFormTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { QCOMPARE(openWindows(), QStringList()); }
    // The style is pinned because noTextIsClipped() measures with its pixel metrics and
    // listWithoutCurrentRowShowsTheFocus() compares what it draws; a desktop's own style would
    // make both results depend on the machine.
    void initTestCase() { QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion"))); }

    void startState();
    void selectorsAreFilled();
    void frameAndPlaces();
    void centredFramePosition_data();
    void centredFramePosition();
    void centredOnceOnly();
    void noTextIsClipped();
    void tabOrderAndFocus_data();
    void tabOrderAndFocus();
    void firstArrowKeyInTheList_data();
    void firstArrowKeyInTheList();
    void listWithoutCurrentRowShowsTheFocus_data();
    void listWithoutCurrentRowShowsTheFocus();
    void accessibleNames();
    void rowHeadersAreHandles();
    void comboNeverInsertsTypedText();
};

void DialogFormTest::startState()
{
    ShownDialog dlg;
    QCOMPARE(dlg->windowTitle(), QStringLiteral("Corvane"));
    QVERIFY(!dlg->windowIcon().isNull());
    // The icon must hold these two sizes as pictures of their own, not merely be able to scale to
    // them.
    QVERIFY(dlg->windowIcon().availableSizes().contains(QSize(16, 16)));
    QVERIFY(dlg->windowIcon().availableSizes().contains(QSize(32, 32)));
    const Qt::WindowFlags flags = dlg->windowFlags();
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(flags & Qt::WindowSystemMenuHint);
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));

    QVERIFY(dlg.at<QPushButton>(IDC_INITIATE)->isEnabled());
    // These four need an initiated module, so they start disabled; pressInitiate() is what enables
    // them in the other cases.
    for (int id : {IDC_ADD, IDC_DELETE, IDC_ENABLE, IDC_DISABLE})
        QVERIFY2(!dlg.at<QPushButton>(id)->isEnabled(), qPrintable(QString::number(id)));
    // QDialog presses its default button on Return, so a default among these would turn Return in
    // a field into a click.
    for (QPushButton *button : dlg->findChildren<QPushButton *>())
        QVERIFY(!button->isDefault());

    // The form's defaults.
    QVERIFY(dlg.at<QRadioButton>(IDC_ID11)->isChecked());
    QVERIFY(!dlg.at<QRadioButton>(IDC_ID29)->isChecked());
    QVERIFY(!dlg.at<QCheckBox>(IDC_RTR)->isChecked());
    QCOMPARE(dlg.at<QLineEdit>(IDC_MSGID)->text(), QStringLiteral("7FF"));
    // A 29-bit identifier needs eight hexadecimal digits: seven hold just 28 bits.
    QCOMPARE(dlg.at<QLineEdit>(IDC_MSGID)->maxLength(), 8);
    const QStringList data{"12", "34", "56", "78", "90", "AB", "CD", "EF"};
    for (int i = 0; i < 8; ++i) {
        auto *field = dlg.at<QLineEdit>(IDC_D0 + i);
        QCOMPARE(field->text(), data[i]);
        // Two hexadecimal digits make one data byte.
        QCOMPARE(field->maxLength(), 2);
        QVERIFY(field->isEnabled());
    }
    QCOMPARE(dlg.at<QLineEdit>(IDC_PERIOD)->text(), QStringLiteral("10000"));
    // Ten characters are enough for 4294967295, the largest unsigned 32-bit number. The default of
    // 10000 is in units of 0.1 ms, which makes one second.
    QCOMPARE(dlg.at<QLineEdit>(IDC_PERIOD)->maxLength(), 10);
    QCOMPARE(dlg.at<QLineEdit>(IDC_COUNTER)->text(), QStringLiteral("1"));
    QCOMPARE(dlg.at<QLineEdit>(IDC_COUNTER)->maxLength(), 10);

    // The table: empty, with its sixteen headers.
    auto *list = dlg.at<QTableWidget>(IDC_LIST);
    QCOMPARE(list->rowCount(), 0);
    const QStringList headers{"Handle No.", "Mode", "ID", "RTR", "DLen", "D0",           "D1",      "D2",
                              "D3",         "D4",   "D5", "D6",  "D7",   "Time (0.1ms)", "Counter", "Status"};
    // The widths add up to 769 pixels, while frameAndPlaces() finds the list 682 wide. The Status
    // column begins at 711, so it is reached by scrolling sideways.
    const QList<int> widths{75, 60, 75, 35, 40, 32, 32, 32, 32, 32, 32, 32, 32, 90, 80, 58};
    QCOMPARE(list->columnCount(), headers.size());
    for (int c = 0; c < headers.size(); ++c) {
        QCOMPARE(list->horizontalHeaderItem(c)->text(), headers[c]);
        QCOMPARE(list->columnWidth(c), widths[c]);
        QCOMPARE(list->horizontalHeaderItem(c)->textAlignment(), int(Qt::AlignCenter));
    }
    QCOMPARE(list->selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(list->selectionBehavior(), QAbstractItemView::SelectRows);
    QVERIFY(list->showGrid());
    // With the same highlight in both colour groups, the selected row keeps its colour while the
    // window is inactive.
    QCOMPARE(list->palette().color(QPalette::Inactive, QPalette::Highlight),
             list->palette().color(QPalette::Active, QPalette::Highlight));

    // Nothing was called but what start does: no driver call at all.
    QCOMPARE(driverCalls(), QStringList());
}

void DialogFormTest::selectorsAreFilled()
{
    ShownDialog dlg;
    auto entries = [](QComboBox *combo) {
        QStringList out;
        for (int i = 0; i < combo->count(); ++i)
            out << combo->itemText(i);
        return out;
    };
    auto *slot = dlg.at<QComboBox>(IDC_SLOT);
    // The padding spaces belong to the entries and are compared too; they bring the baud texts
    // below to an equal twelve characters.
    QCOMPARE(entries(slot),
             (QStringList{" Slot 1", " Slot 2", " Slot 3", " Slot 4", " Slot 5", " Slot 6", " Slot 7"}));
    QCOMPARE(slot->currentIndex(), 0);
    auto *baud = dlg.at<QComboBox>(IDC_BAUD);
    QCOMPARE(entries(baud), (QStringList{"   10K bps  ", "   20K bps  ", "   50K bps  ", "  125K bps  ",
                                         "  250K bps  ", "  500K bps  ", "  800K bps  ", " 1000K bps  "}));
    QCOMPARE(baud->currentIndex(), 7);
    auto *length = dlg.at<QComboBox>(IDC_DLEN);
    QCOMPARE(entries(length), (QStringList{" 0 ", " 1 ", " 2 ", " 3 ", " 4 ", " 5 ", " 6 ", " 7 ", " 8 "}));
    // For the length selector the position is the data length itself, 0 to 8, so position 8 means
    // eight bytes.
    QCOMPARE(length->currentIndex(), 8);
    for (QComboBox *combo : {slot, baud, length}) {
        // Typing is allowed, but must not add an entry: the selectors are read by position, and an
        // added entry would bring a position that stands for no slot, baud rate or length.
        QVERIFY(combo->isEditable());
        QCOMPARE(combo->insertPolicy(), QComboBox::NoInsert);
    }
}

// Places are computed from the template with the base units of the dialog's real font and compared
// with the widgets. The fixed numbers before and after the loop keep a mistake in dlu2px() from
// cancelling out, since the expected places use that function as well.
void DialogFormTest::frameAndPlaces()
{
    ShownDialog dlg;
    const DialogTemplate &t = mainDialogTemplate();
    const app::BaseUnits units = app::baseUnitsOf(dlg->font());
    // Liberation Sans at 10 px: base units of 6 by 11 pixels.
    QCOMPARE(units.x, 6);
    QCOMPARE(units.y, 11);
    // A horizontal dialog unit is a quarter of the base width, a vertical one an eighth of the
    // base height: 469 * 6 / 4 = 703.5 and 148 * 11 / 8 = 203.5, both rounded up.
    QCOMPARE(dlg->size(), QSize(704, 204)); // 469 by 148 dialog units
    QCOMPARE(app::dlu2px(QRect(0, 0, t.width, t.height), units).size(), dlg->size());

    // Every control stands where the template puts it; a combo box's height
    // there includes its list, so only its top, left and width are compared.
    QList<QWidget *> labels;
    for (QLabel *label : dlg->findChildren<QLabel *>(Qt::FindDirectChildrenOnly))
        labels << label;
    // The labels share the identifier IDC_STATIC, so they cannot be looked up by it. They are
    // paired with the template's labels by order instead, which needs the dialog to create them in
    // template order.
    int labelIndex = 0;
    for (const DialogControl &c : t.controls) {
        const QRect expected = app::dlu2px(QRect(c.x, c.y, c.width, c.height), units);
        QWidget *w = c.id == IDC_STATIC ? labels.value(labelIndex++) : dlg.at<QWidget>(c.id);
        // If the dialog has fewer labels than the template, value() above gives null and the check
        // fails here instead of crashing below.
        QVERIFY2(w, c.text);
        if (c.kind == ControlKind::DropDownCombo) {
            QCOMPARE(w->geometry().topLeft(), expected.topLeft());
            QCOMPARE(w->width(), expected.width());
            QVERIFY(w->height() <= expected.height());
        } else {
            QCOMPARE(w->geometry(), expected);
        }
        if (c.kind == ControlKind::Label)
            QCOMPARE(static_cast<QLabel *>(w)->text(), QString::fromLatin1(c.text));
    }
    // Catches the opposite case, a label in the dialog that the template does not have.
    QCOMPARE(labelIndex, labels.size());
    // The two spot checks that do not come from the template's own numbers.
    QCOMPARE(dlg.at<QWidget>(IDC_LIST)->geometry(), QRect(11, 83, 682, 89));
    // Both right edges meet at 693: 11 + 682 for the list, 612 + 81 for the button.
    QCOMPARE(dlg.at<QWidget>(IDC_INITIATE)->geometry(), QRect(612, 10, 81, 20));
}

void DialogFormTest::centredFramePosition_data()
{
    QTest::addColumn<QSize>("client");
    QTest::addColumn<QMargins>("extents"); // left, top, right, bottom
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QPoint>("frameTopLeft");

    const QRect hd(0, 0, 1280, 720);
    // Without a frame this size goes to (1280 - 704) / 2 = 288 and (720 - 204) / 2 = 258.
    const QSize dialog(704, 204);
    // Adds 2 pixels to the width and 22 to the height, so the dialog's whole frame measures 706 by
    // 226.
    const QMargins titleBar(1, 21, 1, 1);
    // clang-format off
    QTest::newRow("without a frame the client area is centred")
        << dialog << QMargins() << hd << hd << QPoint(288, 258);
    // (1280 - 706) / 2 = 287 and (720 - 226) / 2 = 247.
    QTest::newRow("with a frame the whole frame is centred, not the client area")
        << dialog << titleBar << hd << hd << QPoint(287, 247);
    // Centring would give x = (640 - 706) / 2 = -33, which is raised to 0; y = (360 - 226) / 2 =
    // 67 fits as it is.
    QTest::newRow("scale 2 on 1280x720: too wide, the left edge stays on the screen")
        << dialog << titleBar << QRect(0, 0, 640, 360) << QRect(0, 0, 640, 360) << QPoint(0, 67);
    // The frame is 602 by 422: x = 19, and y = (360 - 422) / 2 = -31 is raised to 30, the top of
    // the available area.
    QTest::newRow("too high for the area below a top panel: the title bar stays on it")
        << QSize(600, 400) << titleBar << QRect(0, 0, 640, 360) << QRect(0, 30, 640, 330) << QPoint(19, 30);
    // The frame is 1410 by 430, so both centred coordinates are negative, -385 and -35, and both
    // are raised to the area's corner.
    QTest::newRow("too wide and too high: the top-left corner of the area")
        << QSize(1408, 408) << titleBar << QRect(0, 0, 640, 360) << QRect(0, 30, 640, 330) << QPoint(0, 30);
    // The frame is 706 by 662. Centred on the screen it would span 29 to 691, past the area's end
    // at 680, so y becomes 680 - 662 = 18. Centring goes by the whole screen; the available area
    // only limits the result.
    QTest::newRow("fits, but centring reaches under a bottom panel: moved up onto the area")
        << QSize(704, 640) << titleBar << hd << QRect(0, 0, 1280, 680) << QPoint(287, 18);
    // The screen's own origin counts: 1280 + (1920 - 706) / 2 = 1887, and (1080 - 226) / 2 = 427.
    QTest::newRow("a second screen to the right: centred over that screen")
        << dialog << titleBar << QRect(1280, 0, 1920, 1080) << QRect(1280, 0, 1920, 1080) << QPoint(1887, 427);
    // clang-format on
}

// The position is computed without a window, so the rows can use frames, panels and screens that
// the test platform does not have.
void DialogFormTest::centredFramePosition()
{
    QFETCH(QSize, client);
    QFETCH(QMargins, extents);
    QFETCH(QRect, screen);
    QFETCH(QRect, available);
    QFETCH(QPoint, frameTopLeft);
    QCOMPARE(app::centredFramePosition(client, extents, screen, available), frameTopLeft);
}

// Full screen takes the frame away and the way back restores it. A dialog that centred itself at
// each change of its frame would lose the user's place here, so the test goes through both
// changes.
void DialogFormTest::centredOnceOnly()
{
    ShownDialog dlg;
    QWindow *window = dlg->windowHandle();
    // The offscreen platform frames a window as soon as it is shown, and
    // takes the frame away while it is full screen, as a window manager does.
    const QMargins frame = window->frameMargins();
    // Without a frame at the start, the later comparisons with empty margins would prove nothing.
    QVERIFY(!frame.isNull());
    const QRect screen = window->screen()->geometry();
    // Window geometry settles through events, so this and the later places are waited for rather
    // than read once.
    QTRY_COMPARE(dlg->frameGeometry().center(), screen.center());

    // Moved by the user, then made full screen and back: where the user put
    // it, and the full screen is not cancelled by a move of the dialog's own.
    const QPoint userPlace(20, 40);
    // move() places the frame's corner, not the client area's, which is why frameGeometry() is
    // compared next.
    dlg->move(userPlace);
    QTRY_COMPARE(dlg->frameGeometry().topLeft(), userPlace);
    dlg->showFullScreen();
    QTRY_COMPARE(window->frameMargins(), QMargins());
    QTRY_COMPARE(dlg->geometry(), screen);
    QVERIFY(dlg->isFullScreen());
    dlg->showNormal();
    QTRY_COMPARE(window->frameMargins(), frame);
    QTRY_COMPARE(dlg->frameGeometry().topLeft(), userPlace);
    QVERIFY(!dlg->isFullScreen());
}

void DialogFormTest::noTextIsClipped()
{
    ShownDialog dlg;
    const QFontMetrics fm(dlg->font());
    QStyle *style = dlg->style();
    int checked = 0;
    // Direct children only: the inner widgets of selectors and of the list are no controls of the
    // template.
    for (QWidget *w : dlg->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        QString text;
        int room = 0;
        if (auto *label = qobject_cast<QLabel *>(w)) {
            text = label->text();
            room = label->contentsRect().width();
        } else if (auto *button = qobject_cast<QPushButton *>(w)) {
            text = button->text();
            // The style's button margin is taken off on both sides.
            room = button->width() - 2 * style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
        } else if (qobject_cast<QCheckBox *>(w) || qobject_cast<QRadioButton *>(w)) {
            auto *choice = static_cast<QAbstractButton *>(w);
            const bool radio = qobject_cast<QRadioButton *>(w);
            text = choice->text();
            // What is left for the text once the indicator and the gap beside it are taken off;
            // radio buttons and check boxes have separate metrics for both.
            room = choice->width() -
                   style->pixelMetric(radio ? QStyle::PM_ExclusiveIndicatorWidth : QStyle::PM_IndicatorWidth,
                                      nullptr, choice) -
                   style->pixelMetric(radio ? QStyle::PM_RadioButtonLabelSpacing
                                            : QStyle::PM_CheckBoxLabelSpacing,
                                      nullptr, choice);
        } else {
            // Edit fields, selectors and the list can hold more than they show, so their texts are
            // not measured.
            continue;
        }
        // Counted so that the loop cannot pass by matching nothing: the sum below is 22 controls.
        ++checked;
        QVERIFY2(fm.horizontalAdvance(text) <= room, qPrintable(QStringLiteral("\"%1\" needs %2 px, has %3")
                                                                    .arg(text)
                                                                    .arg(fm.horizontalAdvance(text))
                                                                    .arg(room)));
        QVERIFY2(fm.height() <= w->height(), qPrintable(text));
    }
    QCOMPARE(checked, 14 + 5 + 3); // 14 labels, 5 push buttons, 2 radio buttons and a check box
}

namespace {

// What the user did before walking the tab chain.
enum class Before { Nothing, ClickId11, ClickId29, ArrowOnRadios };

// The tab chain from the slot selector on, as Tab walks it.
const QList<int> kTabOrder{IDC_SLOT,   IDC_BAUD,   IDC_MSGID,   IDC_RTR,    IDC_DLEN,     IDC_D0,
                           IDC_D0 + 1, IDC_D0 + 2, IDC_D0 + 3,  IDC_D0 + 4, IDC_D0 + 5,   IDC_D0 + 6,
                           IDC_D7,     IDC_PERIOD, IDC_COUNTER, IDC_LIST,   IDC_INITIATE, IDC_DISABLE,
                           IDC_ENABLE, IDC_DELETE, IDC_ADD};

// The list allows a single selected row, so the result has one entry or none.
QList<int> selectedRows(const QTableWidget *list)
{
    QList<int> rows;
    for (const QModelIndex &index : list->selectionModel()->selectedRows())
        rows << index.row();
    return rows;
}

} // namespace

// A QTableWidget by default uses Tab to go from cell to cell, so the rows vary how full the table
// is and what is selected in it. The last ones use the radio buttons first, because a click or an
// arrow key there moves the focus outside the chain.
void DialogFormTest::tabOrderAndFocus_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("selected"); // the row selected before the walk, -1 for none
    QTest::addColumn<Before>("before");
    QTest::addColumn<QKeyCombination>("key");

    // Qt reports Shift+Tab as a key of its own, Key_Backtab, with the shift modifier still set.
    const QKeyCombination tab(Qt::Key_Tab), backtab(Qt::ShiftModifier, Qt::Key_Backtab);
    const QKeyCombination ctrlTab(Qt::ControlModifier, Qt::Key_Tab);
    const QKeyCombination ctrlBacktab(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Backtab);
    QTest::newRow("empty table, Tab") << 0 << -1 << Before::Nothing << tab;
    QTest::newRow("empty table, Shift+Tab") << 0 << -1 << Before::Nothing << backtab;
    QTest::newRow("one row, selected, Tab") << 1 << 0 << Before::Nothing << tab;
    QTest::newRow("one row, none selected, Shift+Tab") << 1 << -1 << Before::Nothing << backtab;
    QTest::newRow("three rows, row 2 selected, Tab") << 3 << 2 << Before::Nothing << tab;
    QTest::newRow("three rows, row 2 selected, Shift+Tab") << 3 << 2 << Before::Nothing << backtab;
    QTest::newRow("three rows, none selected, Tab") << 3 << -1 << Before::Nothing << tab;
    QTest::newRow("three rows, row 1 selected, Ctrl+Tab") << 3 << 1 << Before::Nothing << ctrlTab;
    QTest::newRow("three rows, row 0 selected, Ctrl+Shift+Tab") << 3 << 0 << Before::Nothing << ctrlBacktab;
    QTest::newRow("after a click on 11-bit ID, Tab") << 0 << -1 << Before::ClickId11 << tab;
    QTest::newRow("after a click on 11-bit ID, Shift+Tab") << 0 << -1 << Before::ClickId11 << backtab;
    QTest::newRow("after a click on 29-bit ID, Tab") << 1 << 0 << Before::ClickId29 << tab;
    QTest::newRow("after a click on 29-bit ID, Shift+Tab") << 0 << -1 << Before::ClickId29 << backtab;
    QTest::newRow("after an arrow key on the radios, Tab") << 3 << 1 << Before::ArrowOnRadios << tab;
    QTest::newRow("after an arrow key on the radios, Shift+Tab")
        << 0 << -1 << Before::ArrowOnRadios << backtab;
}

// Prepares the table and the focus as the row says, then walks the chain from the slot selector
// until it comes round again. The order must be the same whatever was done before, and the walk
// must leave the selection alone.
void DialogFormTest::tabOrderAndFocus()
{
    QFETCH(int, rows);
    QFETCH(int, selected);
    QFETCH(Before, before);
    QFETCH(QKeyCombination, key);

    ShownDialog dlg;
    // The first control of the template has the focus once the dialog is active.
    QTRY_COMPARE(QApplication::focusWidget(), dlg.at<QWidget>(IDC_SLOT));
    pressInitiate(dlg); // so that Tab reaches the message buttons
    for (int i = 0; i < rows; ++i)
        addDefaultMessage(dlg);
    auto *list = dlg.at<QTableWidget>(IDC_LIST);
    QCOMPARE(list->rowCount(), rows);
    if (selected >= 0)
        clickRow(list, selected);

    auto *id11 = dlg.at<QRadioButton>(IDC_ID11);
    auto *id29 = dlg.at<QRadioButton>(IDC_ID29);
    switch (before) {
    case Before::Nothing:
        break;
    case Before::ClickId11:
        QTest::mouseClick(id11, Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), id11);
        break;
    case Before::ClickId29:
        QTest::mouseClick(id29, Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), id29);
        break;
    case Before::ArrowOnRadios:
        QTest::mouseClick(id11, Qt::LeftButton);
        QTest::keyClick(id11, Qt::Key_Down); // moves to 29-bit ID and checks it
        QCOMPARE(QApplication::focusWidget(), id29);
        QVERIFY(id29->isChecked());
        break;
    }
    // Taken after the radio steps, so that the comparison after the walk shows the effect of the
    // walk alone.
    const QList<int> selectedBefore = selectedRows(list);
    QCOMPARE(selectedBefore, selected >= 0 ? QList<int>{selected} : QList<int>{});

    QWidget *start = dlg.at<QWidget>(IDC_SLOT);
    // The clicks above left the focus on other widgets, so the walk's starting point is set
    // explicitly.
    start->setFocus(Qt::OtherFocusReason);
    QList<int> order;
    do {
        // A stop without this property would be recorded as 0, which is no identifier in
        // kTabOrder, so a stray stop shows up in the comparison.
        order << QApplication::focusWidget()->property("controlId").toInt();
        QTest::keyClick(QApplication::focusWidget(), key.key(), key.keyboardModifiers());
    } while (QApplication::focusWidget() != start && order.size() < 40);
    QList<int> expected = kTabOrder;
    // Backwards the slot selector still comes first and the other twenty are reversed: slot, Add,
    // Delete and so on, down to baud.
    if (key.key() == Qt::Key_Backtab)
        std::reverse(expected.begin() + 1, expected.end());
    QCOMPARE(order, expected);
    QCOMPARE(selectedRows(list), selectedBefore);

    // The radio buttons take the focus by mouse and arrow key but are no Tab stops. This is
    // checked after they were used, since the focus policy must not change with that.
    for (int id : {IDC_ID11, IDC_ID29})
        QVERIFY(!(dlg.at<QWidget>(id)->focusPolicy() & Qt::TabFocus));
    for (QLabel *label : dlg->findChildren<QLabel *>(Qt::FindDirectChildrenOnly))
        QCOMPARE(label->focusPolicy(), Qt::NoFocus);

    // The arrow keys still move the selection from row to row.
    if (selected >= 0) {
        list->setFocus(Qt::TabFocusReason);
        // From row 2 the selection goes to row 1; from row 0 it stays, as max(0 - 1, 0) is 0.
        QTest::keyClick(list, Qt::Key_Up);
        QCOMPARE(selectedRows(list), QList<int>{std::max(selected - 1, 0)});
    }
}

void DialogFormTest::firstArrowKeyInTheList_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("deleteFirst");     // a Delete of the selected row before
    QTest::addColumn<QKeyCombination>("into"); // the key that brings the focus into the list
    QTest::addColumn<int>("arrow");

    const QKeyCombination tab(Qt::Key_Tab), backtab(Qt::ShiftModifier, Qt::Key_Backtab);
    QTest::newRow("a fresh list of one row, Tab, Down") << 1 << false << tab << int(Qt::Key_Down);
    QTest::newRow("a fresh list of three rows, Tab, Down") << 3 << false << tab << int(Qt::Key_Down);
    QTest::newRow("a fresh list of three rows, Shift+Tab, Down")
        << 3 << false << backtab << int(Qt::Key_Down);
    QTest::newRow("a fresh list of three rows, Tab, Up") << 3 << false << tab << int(Qt::Key_Up);
    // Four rows less the deleted one leave three. Unlike a fresh list, this one had a current row
    // before.
    QTest::newRow("three rows left after a Delete, Tab, Down") << 4 << true << tab << int(Qt::Key_Down);
}

// With no row selected, the first arrow key must select row 0, whichever way it points and from
// whichever side the focus came in. Starting below the first row would skip a message.
void DialogFormTest::firstArrowKeyInTheList()
{
    QFETCH(int, rows);
    QFETCH(bool, deleteFirst);
    QFETCH(QKeyCombination, into);
    QFETCH(int, arrow);

    ShownDialog dlg;
    initiateWithMessages(dlg, rows);
    auto *list = dlg.at<QTableWidget>(IDC_LIST);
    if (deleteFirst) {
        clickRow(list, 1);
        click(dlg.at<QPushButton>(IDC_DELETE));
    }
    // A Delete must not hand the selection on to a neighbouring row, or the case would not start
    // from an empty selection.
    QCOMPARE(selectedRows(list), QList<int>());

    // From the neighbour in the tab chain, as the user comes.
    QWidget *from = dlg.at<QWidget>(into.key() == Qt::Key_Tab ? IDC_COUNTER : IDC_INITIATE);
    from->setFocus(Qt::OtherFocusReason);
    // Created after the focus was placed on the neighbour, so that event is not among the recorded
    // ones.
    AccessibilitySpy spy;
    // Counter stands just before the list in the tab order and Initiate just after it, so one key
    // press gets there.
    QTest::keyClick(from, into.key(), into.keyboardModifiers());
    QTRY_VERIFY(list->hasFocus());
    // Entering the list selects nothing by itself; that is left to the arrow key.
    QCOMPARE(selectedRows(list), QList<int>());
    QTest::keyClick(list, Qt::Key(arrow));
    QCOMPARE(selectedRows(list), QList<int>{0});
    // A screen reader is told that the focus is on the first row.
    QList<AccessibilitySpy::Seen> focus;
    // Entering the list may announce a focus as well, so the last focus event decides: it must
    // name the list and row 0.
    for (const AccessibilitySpy::Seen &seen : spy.events())
        if (seen.type == QAccessible::Focus)
            focus << seen;
    QVERIFY(!focus.isEmpty());
    QCOMPARE(focus.last().object, list);
    QCOMPARE(focus.last().row, 0);
}

void DialogFormTest::listWithoutCurrentRowShowsTheFocus_data()
{
    QTest::addColumn<int>("rows");
    QTest::newRow("an empty list") << 0;
    QTest::newRow("a fresh list of two rows") << 2;
}

// Compares pictures of the list taken before, during and after it has the focus. The first two
// must differ, so that a keyboard user sees where the focus is, and the last must equal the first,
// so that the mark goes away again.
void DialogFormTest::listWithoutCurrentRowShowsTheFocus()
{
    QFETCH(int, rows);
    ShownDialog dlg;
    initiateWithMessages(dlg, rows);
    auto *list = dlg.at<QTableWidget>(IDC_LIST);
    QWidget *counter = dlg.at<QWidget>(IDC_COUNTER);
    counter->setFocus(Qt::OtherFocusReason);
    const QImage without = list->grab().toImage();
    QTest::keyClick(counter, Qt::Key_Tab);
    QTRY_VERIFY(list->hasFocus());
    // With no current row there is no cell to carry a focus mark, so the difference has to come
    // from the list itself.
    QVERIFY(!list->currentIndex().isValid());
    QVERIFY2(list->grab().toImage() != without, "the list looks the same with the focus as without");
    QTest::keyClick(list, Qt::Key_Tab);
    QTRY_VERIFY(!list->hasFocus());
    QCOMPARE(list->grab().toImage(), without);
}

void DialogFormTest::accessibleNames()
{
    ShownDialog dlg;
    // D0, D3 and D7 stand for the eight data fields, whose labels follow one pattern.
    const QList<QPair<int, QString>> names{{IDC_SLOT, "Slot No."},   {IDC_BAUD, "Baud"},
                                           {IDC_MSGID, "Msg ID"},    {IDC_DLEN, "Dlen"},
                                           {IDC_D0, "D0(H)"},        {IDC_D0 + 3, "D3(H)"},
                                           {IDC_D7, "D7(H)"},        {IDC_PERIOD, "Period(0.1ms)"},
                                           {IDC_COUNTER, "Counter"}, {IDC_LIST, "Cyclic messages"}};
    for (const auto &[id, name] : names) {
        QWidget *w = dlg.at<QWidget>(id);
        QCOMPARE(w->accessibleName(), name);
        // Announced by its name, or (a combo box here) by its label relation.
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w);
        QVERIFY(iface);
        bool announced = iface->text(QAccessible::Name) == name;
        for (const auto &relation : iface->relations(QAccessible::Label))
            announced = announced || relation.first->text(QAccessible::Name) == name;
        QVERIFY2(announced, qPrintable(name));
    }
    // A client that lands on a selector's edit part hears the selector's label.
    for (const auto &[id, name] : names) {
        // Relies on at() giving null for a control of another kind, which leaves the slot, baud
        // and length selectors.
        if (auto *combo = dlg.at<QComboBox>(id)) {
            // The edit part is a widget with an accessible interface of its own, so a name set on
            // the selector alone does not show that this one has it.
            QAccessibleInterface *edit = QAccessible::queryAccessibleInterface(combo->lineEdit());
            QVERIFY(edit);
            QCOMPARE(edit->text(QAccessible::Name), name);
        }
    }
}

// Deleting the first of three messages makes row numbers and handles differ: row 0 then holds
// handle 2. A header that merely counted rows would read 1 there and fail.
void DialogFormTest::rowHeadersAreHandles()
{
    ShownDialog dlg;
    pressInitiate(dlg);
    for (int i = 0; i < 3; ++i)
        addDefaultMessage(dlg);
    auto *list = dlg.at<QTableWidget>(IDC_LIST);
    clickRow(list, 0);
    click(dlg.at<QPushButton>(IDC_DELETE));
    QCOMPARE(columnTexts(list, Column::Handle), (QStringList{"2", "3"}));

    // The vertical header is hidden, but a screen reader still reads a row
    // header for every cell: it must name the row's handle.
    QAccessibleTableInterface *table = QAccessible::queryAccessibleInterface(list)->tableInterface();
    QVERIFY(table);
    for (int row = 0; row < list->rowCount(); ++row) {
        // The first and the last column stand for the whole row.
        for (int column : {0, int(Column::Status)}) {
            QAccessibleInterface *cell = table->cellAt(row, column);
            QVERIFY(cell && cell->tableCellInterface());
            QStringList headers;
            for (QAccessibleInterface *header : cell->tableCellInterface()->rowHeaderCells())
                headers << header->text(QAccessible::Name);
            // Exactly one header is expected; a second one would be read out along with it.
            QCOMPARE(headers, QStringList{cellText(list, row, Column::Handle)});
        }
    }
}

// Under QComboBox's default insert policy, Return would append the typed text as a ninth entry.
// The test types as a user does, since the policy acts on Return and not on a text set by the
// program.
void DialogFormTest::comboNeverInsertsTypedText()
{
    ShownDialog dlg;
    auto *baud = dlg.at<QComboBox>(IDC_BAUD);
    baud->setFocus();
    // Selects the default entry's text, so that typing replaces it and the edit part holds exactly
    // 9600.
    baud->lineEdit()->selectAll();
    QTest::keyClicks(baud->lineEdit(), QStringLiteral("9600"));
    QTest::keyClick(baud->lineEdit(), Qt::Key_Return); // ends the dialog too
    QCOMPARE(baud->count(), 8);
    QCOMPARE(baud->findText(QStringLiteral("9600")), -1);
}

// The class above declares Q_OBJECT in a source file, so its generated code has to be included
// after it.
QTEST_MAIN(DialogFormTest)
#include "tst_dialog_form.moc"
