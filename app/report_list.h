// The report list of a dialog (the message table's widget): one tab stop
// whose rows the arrow keys choose, the first arrow key the first row, and a
// focus event for assistive clients only while it has the focus. Without a
// current row it shows the focus around its rows.
#pragma once

#include <QTableWidget>

namespace app {

class ReportList : public QTableWidget {
public:
    explicit ReportList(QWidget *parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void paintEvent(QPaintEvent *event) override;
};

} // namespace app
