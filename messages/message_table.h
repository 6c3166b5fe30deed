// The message table (report list 1017): the only record of the registered
// messages. One row per message, sixteen text cells, rows in ascending plain
// text order of the handle cell ("10" before "2"), one selected row at most.
// Every command reads a message's state back from its row's cells, and asks
// the table for the entry count.
#pragma once

#include "announcer.h"
#include "message_description.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <initializer_list>

class QTableWidget;

namespace messages {

// clang-format off
enum class Column : int {
    Handle, Mode, Id, Rtr, DLen,
    D0, D1, D2, D3, D4, D5, D6, D7,
    Period, Counter, Status,
    Count
};
// clang-format on

inline const QString kStatusDisable = QStringLiteral("Disable");
inline const QString kStatusRunning = QStringLiteral("Running");

// The sixteen cell texts of a message's row; the status is "Disable".
QStringList rowTexts(uint8_t handle, const MessageDescription &message);

// A count as a status cell shows it.
QString countStatus(uint32_t count);

class MessageTable {
public:
    explicit MessageTable(QTableWidget *list);

    // Full-row selection, grid lines and the sixteen centred columns.
    void initialise();

    // Inserts the row complete, at its ordered place, and tells a screen
    // reader's user of it.
    void insertMessage(uint8_t handle, const MessageDescription &message);
    // Each removal leaves no row selected.
    void removeRow(int row);
    void removeAllRows();

    // The entry count: the number of rows, 0 to 5. Only the table's own
    // insertions and removals change it.
    uint8_t entryCount() const;
    int selectedRow() const; // the first selected row, -1 when none

    QString cell(int row, Column column) const;
    uint8_t handleOf(int row) const;   // column 0 in base 10, low 8 bits
    uint32_t counterOf(int row) const; // column 14 in base 10
    // A status that changes its kind (a count appears, a count reaches
    // Disable, Running) is announced to assistive clients as a name change of
    // its cell, and told to a screen reader's user as news, heard wherever
    // the focus is (the cell is seldom showing). A count that only counts
    // down is not: one event per row every 50 ms would flood a screen reader;
    // the cell reads the current count whenever a client asks.
    void setStatus(int row, const QString &status);

private:
    void forgetSelection();
    void announceChange(int row, Column column) const;
    // "Handle No. 3, Status Running": the row's handle, then each column's
    // header and text.
    QString news(int row, std::initializer_list<Column> columns) const;

    QTableWidget *list_;
    Announcer announcer_;
};

} // namespace messages
