/*
 * Shows a single-selection list with rows of a fixed height, set by a delegate in place of the
 * height the style would choose. The selection methods also work before a model is set. When whole
 * rows are asked for, a resize is first corrected to the fitted height.
 */
#include "platform/ListBox.h"

#include <QMouseEvent>
#include <QStyledItemDelegate>

#include "platform/WholeRows.h"

namespace korvani {
namespace {

class FixedRowDelegate : public QStyledItemDelegate {
public:
    FixedRowDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), height_(height) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        s.setHeight(height_);
        return s;
    }

private:
    int height_;
};

}  // namespace

ListBox::ListBox(int rowHeight, QWidget* parent) : QListView(parent), rowHeight_(rowHeight) {
    // The view may measure one row and use its size for the rest, which the delegate's equal
    // heights allow.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setItemDelegate(new FixedRowDelegate(rowHeight, this));
    setTextElideMode(Qt::ElideNone);
}

int ListBox::selectedRow() const {
    if (selectionModel() == nullptr) {
        return -1;
    }
    const QModelIndexList rows = selectionModel()->selectedIndexes();
    return rows.isEmpty() ? -1 : rows.first().row();
}

// A row out of range, such as -1, clears the selection and the current item.
void ListBox::selectRow(int row) {
    if (selectionModel() == nullptr || model() == nullptr) {
        return;
    }
    if (row < 0 || row >= model()->rowCount()) {
        selectionModel()->clear();
        return;
    }
    const QModelIndex index = model()->index(row, 0);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    scrollTo(index);
}

void ListBox::mouseDoubleClickEvent(QMouseEvent* event) {
    // The base class goes first, so doubleClicked for a row is emitted before
    // doubleClickedAnywhere, which also comes for a click below the last row.
    QListView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton) {
        emit doubleClickedAnywhere();
    }
}

void ListBox::resizeEvent(QResizeEvent* event) {
    if (wholeRows_) {
        const int fitted = wholeRowsHeight(*this, rowHeight_);
        if (fitted != height()) {
            resize(width(), fitted);  // comes back here once, with whole rows
            // The base class is skipped for the size just replaced; it handles the event for the
            // fitted one.
            return;
        }
    }
    QListView::resizeEvent(event);
}

}  // namespace korvani
