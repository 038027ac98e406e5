#pragma once

#include <QListView>

namespace korvani {

// A list box: one column of equal rows, one selected row at most, no horizontal scrolling.
// Equal rows let the view lay out a list of a million lines at once.
class ListBox : public QListView {
    Q_OBJECT
public:
    explicit ListBox(int rowHeight, QWidget* parent = nullptr);

    int selectedRow() const;  // -1 when nothing is selected
    void selectRow(int row);  // -1 clears the selection
    int rowHeight() const { return rowHeight_; }

signals:
    // A double click anywhere in the list, on a line or below the last.
    void doubleClickedAnywhere();

protected:
    // From then on the list keeps to the tallest height that shows only whole rows.
    void showWholeRowsOnly() { wholeRows_ = true; }

    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int rowHeight_;
    bool wholeRows_ = false;
};

}  // namespace korvani
