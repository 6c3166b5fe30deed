// Renders the dialog, as a user sees it in use against the simulated module,
// to a PNG: render_dialog OUT.png. Run on the offscreen platform; the README's
// picture is made with it.
#include "corvane_app.h"
#include "corvane_dlg.h"
#include "dialog_builder.h"
#include "dialog_template.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>

#include <cstdio>

using namespace resources;
using app::controlById;

namespace {

void add(CCorvaneDlg &dlg, bool bits29, const char *id, int length, const char *period, const char *counter)
{
    controlById<QRadioButton>(dlg, bits29 ? IDC_ID29 : IDC_ID11)->setChecked(true);
    controlById<QLineEdit>(dlg, IDC_MSGID)->setText(QString::fromLatin1(id));
    auto *dlen = controlById<QComboBox>(dlg, IDC_DLEN);
    dlen->setCurrentIndex(length);
    emit dlen->activated(length);
    controlById<QLineEdit>(dlg, IDC_PERIOD)->setText(QString::fromLatin1(period));
    controlById<QLineEdit>(dlg, IDC_COUNTER)->setText(QString::fromLatin1(counter));
    controlById<QPushButton>(dlg, IDC_ADD)->click();
}

void enableRow(CCorvaneDlg &dlg, int row)
{
    controlById<QTableWidget>(dlg, IDC_LIST)->selectRow(row);
    controlById<QPushButton>(dlg, IDC_ENABLE)->click();
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: render_dialog OUT.png\n");
        return 2;
    }
    CCorvaneApp app(argc, argv);
    CCorvaneDlg dlg;
    dlg.Create();
    dlg.show();
    controlById<QPushButton>(dlg, IDC_INITIATE)->click();
    add(dlg, false, "123", 8, "100", "0");
    add(dlg, true, "18FEF100", 4, "1000", "50");
    add(dlg, false, "7FF", 2, "50", "1000");
    enableRow(dlg, 0);
    enableRow(dlg, 1);
    enableRow(dlg, 2);
    QTest::qWait(1200); // the counted messages count down meanwhile
    auto *list = controlById<QTableWidget>(dlg, IDC_LIST);
    list->selectRow(2);
    // The sixteen columns are wider than the list: show the end, where the
    // counters and the status are.
    list->horizontalScrollBar()->setValue(list->horizontalScrollBar()->maximum());
    controlById<QLineEdit>(dlg, IDC_MSGID)->setFocus();
    QTest::qWait(100);
    const bool saved = dlg.grab().save(QString::fromLocal8Bit(argv[1]));
    dlg.close();
    return saved ? 0 : 1;
}
