// The report list of a dialog (the message table's widget): one tab stop,
// its rows chosen with the arrow keys, and a focus event for assistive
// clients only while it has the focus.
#pragma once

#include <QTableWidget>

namespace app {

class ReportList : public QTableWidget {
public:
    explicit ReportList(QWidget *parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
};

} // namespace app
