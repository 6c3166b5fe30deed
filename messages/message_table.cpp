#include "message_table.h"

#include "field_reader.h"

#include <QAccessible>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableWidget>

namespace messages {
namespace {

struct ColumnSpec {
    const char *header;
    int width; // pixels
};

// indexed by Column
// clang-format off
constexpr ColumnSpec kColumns[] = {
    {"Handle No.", 75}, {"Mode", 60}, {"ID", 75}, {"RTR", 35}, {"DLen", 40},
    {"D0", 32}, {"D1", 32}, {"D2", 32}, {"D3", 32}, {"D4", 32}, {"D5", 32}, {"D6", 32}, {"D7", 32},
    {"Time (0.1ms)", 90}, {"Counter", 80}, {"Status", 58},
};
// clang-format on
static_assert(std::size(kColumns) == static_cast<size_t>(Column::Count));

constexpr int col(Column c) { return static_cast<int>(c); }

QTableWidgetItem *centredItem(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignCenter);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}

// What a status says, whatever the count.
enum class StatusKind { Disable, Running, Count };

StatusKind statusKind(const QString &status)
{
    if (status == kStatusDisable)
        return StatusKind::Disable;
    return status == kStatusRunning ? StatusKind::Running : StatusKind::Count;
}

} // namespace

QString countStatus(uint32_t count) { return QString::number(count); }

MessageTable::MessageTable(QTableWidget *list) : list_(list), announcer_(list) {}

QStringList rowTexts(uint8_t handle, const MessageDescription &m)
{
    QStringList texts;
    texts << QString::number(handle) << QString::fromLatin1(m.idMode == kIdMode11 ? "11-bit ID" : "29-bit ID")
          << QString::number(m.id, 16).toUpper() << QString(QChar(m.rtr ? u'Y' : u'N'))
          << QString::number(m.length);
    // A data column beyond the length, or of a remote request, shows a space.
    for (size_t i = 0; i < m.data.size(); ++i)
        texts << (i < m.length && !m.rtr ? QString::number(m.data[i], 16).toUpper() : QStringLiteral(" "));
    texts << QString::number(m.period) << QString::number(m.count) << kStatusDisable;
    return texts;
}

void MessageTable::initialise()
{
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setShowGrid(true);
    list_->setColumnCount(col(Column::Count));
    for (int c = 0; c < col(Column::Count); ++c) {
        auto *header = new QTableWidgetItem(QString::fromLatin1(kColumns[c].header));
        header->setTextAlignment(Qt::AlignCenter);
        list_->setHorizontalHeaderItem(c, header);
        list_->setColumnWidth(c, kColumns[c].width);
    }
}

void MessageTable::insertMessage(uint8_t handle, const MessageDescription &message)
{
    const QStringList texts = rowTexts(handle, message);
    // The place that keeps the rows in ascending plain text order of column 0;
    // the row gets all its cells before anything could reorder it.
    int row = 0;
    while (row < list_->rowCount() && cell(row, Column::Handle) <= texts[col(Column::Handle)])
        ++row;
    list_->insertRow(row);
    // The vertical header is hidden, but a screen reader reads it as every
    // cell's row header: let it name the handle, not the row number.
    list_->setVerticalHeaderItem(row, new QTableWidgetItem(texts[col(Column::Handle)]));
    for (int c = 0; c < col(Column::Count); ++c)
        list_->setItem(row, c, centredItem(texts[c]));
    announcer_.announce(QStringLiteral("New row: ") + news(row, {Column::Id, Column::Status}));
}

void MessageTable::removeRow(int row)
{
    list_->removeRow(row);
    forgetSelection();
}

void MessageTable::removeAllRows()
{
    list_->setRowCount(0);
    forgetSelection();
}

void MessageTable::forgetSelection()
{
    // A single-selection view makes a neighbour of a removed current row
    // current and selected by itself; the next command would then act on a
    // message the user never picked. Clear the current row as well, so that
    // nothing is selected until the user picks a row.
    list_->selectionModel()->clear();
}

uint8_t MessageTable::entryCount() const { return static_cast<uint8_t>(list_->rowCount()); }

int MessageTable::selectedRow() const
{
    int first = -1;
    for (const QTableWidgetSelectionRange &range : list_->selectedRanges())
        if (first < 0 || range.topRow() < first)
            first = range.topRow();
    return first;
}

QString MessageTable::cell(int row, Column column) const
{
    const QTableWidgetItem *item = list_->item(row, col(column));
    return item ? item->text() : QString();
}

uint8_t MessageTable::handleOf(int row) const
{
    return static_cast<uint8_t>(readUnsigned32(cell(row, Column::Handle), 10) & 0xFFu);
}

uint32_t MessageTable::counterOf(int row) const { return readUnsigned32(cell(row, Column::Counter), 10); }

void MessageTable::setStatus(int row, const QString &status)
{
    QTableWidgetItem *item = list_->item(row, col(Column::Status));
    if (!item || item->text() == status)
        return;
    const bool newKind = statusKind(item->text()) != statusKind(status);
    item->setText(status);
    if (newKind) {
        announceChange(row, Column::Status);
        announcer_.announce(news(row, {Column::Status}));
    }
}

QString MessageTable::news(int row, std::initializer_list<Column> columns) const
{
    const auto said = [&](Column column) {
        return QStringLiteral("%1 %2").arg(QString::fromLatin1(kColumns[col(column)].header),
                                           cell(row, column));
    };
    QStringList parts{said(Column::Handle)};
    for (Column column : columns)
        parts << said(column);
    return parts.join(QStringLiteral(", "));
}

void MessageTable::announceChange(int row, Column column) const
{
    if (!QAccessible::isActive())
        return;
    QAccessibleInterface *table = QAccessible::queryAccessibleInterface(list_);
    if (!table || !table->tableInterface())
        return;
    if (QAccessibleInterface *cell = table->tableInterface()->cellAt(row, col(column))) {
        QAccessibleEvent event(cell, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
}

} // namespace messages
