#include "report_list.h"

#include <QKeyEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>

namespace app {

ReportList::ReportList(QWidget *parent) : QTableWidget(parent)
{
    setTabKeyNavigation(false);
    // A view that never had a current row makes its first row current when
    // it gains the focus, unselected, and the first Down then selects the
    // second row. Setting "no current row" once tells it that it has had
    // one: with none, an arrow key selects the first row, as it does after
    // a Delete.
    setCurrentIndex(QModelIndex());
}

void ReportList::keyPressEvent(QKeyEvent *event)
{
    // One tab stop. Qt's item views take Tab for their cells (and wrapping
    // past a row's end selects the next row); here Tab and Shift+Tab move the
    // focus on, and Ctrl+Tab goes on to the dialog, which moves the focus too.
    // The arrow keys still move between rows.
    if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) {
        event->ignore();
        return;
    }
    QTableWidget::keyPressEvent(event);
}

void ReportList::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    // Qt's table view tells assistive clients that the focus moved to its new
    // current cell whether or not it has the focus. A Delete makes a
    // neighbour of the removed row current while the focus stays on the
    // button, and a screen reader would then read that row as if the user
    // were in the list. Without the focus, only the view's own part runs.
    if (hasFocus())
        QTableWidget::currentChanged(current, previous);
    else
        QAbstractItemView::currentChanged(current, previous);
    if (current.isValid() != previous.isValid())
        viewport()->update(); // the focus moves between a cell and the rows' area
}

void ReportList::paintEvent(QPaintEvent *event)
{
    QTableWidget::paintEvent(event);
    // Without a current row there is no cell to show the focus on: the
    // focus frame goes around the rows' area instead.
    if (!hasFocus() || currentIndex().isValid())
        return;
    QPainter painter(viewport());
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.rect = viewport()->rect();
    option.backgroundColor = palette().color(QPalette::Base);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
}

} // namespace app
