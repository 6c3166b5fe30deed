// The message table as the dialog tests and the end-to-end test read it: a
// cell by its column, a whole column, and the texts a row's status shows.
#pragma once

#include "message_table.h"

#include <QObject>
#include <QStringList>
#include <QTableWidget>

namespace fixture {

using messages::Column;

inline QString cellText(const QTableWidget *list, int row, Column column)
{
    const QTableWidgetItem *item = list->item(row, static_cast<int>(column));
    return item ? item->text() : QString();
}

// The texts of one column, from the first row to the last.
inline QStringList columnTexts(const QTableWidget *list, Column column)
{
    QStringList out;
    for (int row = 0; row < list->rowCount(); ++row)
        out << cellText(list, row, column);
    return out;
}

// Records, from its construction on, each text that the status cell of one
// row shows, in order; a text set again unchanged is not recorded twice.
class StatusRecorder {
public:
    StatusRecorder(QTableWidget *list, int row)
    {
        QObject::connect(list, &QTableWidget::itemChanged, &context_, [this, row](QTableWidgetItem *item) {
            if (item->row() != row || item->column() != static_cast<int>(Column::Status))
                return;
            if (texts_.isEmpty() || texts_.last() != item->text())
                texts_ << item->text();
        });
    }
    const QStringList &texts() const { return texts_; }

private:
    QObject context_; // the recording ends with the recorder
    QStringList texts_;
};

} // namespace fixture
