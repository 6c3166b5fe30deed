// The yardstick of the start-up benchmark: a bare Qt dialog of one QDialog
// with a few controls, shown the plain way (no style, font, icon or library
// of its own). It runs until it is closed or killed.
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Bare dialog"));
    auto *grid = new QGridLayout(&dialog);
    auto *slot = new QComboBox;
    slot->addItems({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
    grid->addWidget(new QLabel(QStringLiteral("Slot")), 0, 0);
    grid->addWidget(slot, 0, 1);
    grid->addWidget(new QLineEdit(QStringLiteral("123")), 0, 2);
    grid->addWidget(new QPushButton(QStringLiteral("Initiate")), 0, 3);
    auto *table = new QTableWidget(0, 4);
    table->setHorizontalHeaderLabels(
        {QStringLiteral("Handle"), QStringLiteral("ID"), QStringLiteral("Data"), QStringLiteral("Status")});
    grid->addWidget(table, 1, 0, 1, 4);
    dialog.show();
    return app.exec();
}
