/*
 * Shows one directory as a tree path of rows and moves to another when a row is opened. Every
 * change ends in setNativeDirectory, which lists the directory, rebuilds the rows, updates the
 * linked label and file list, and then emits directoryChanged. Each row carries its path bytes,
 * level and open flag as item data, which the delegate and the row getters read back. Paths travel
 * as bytes, and text is made from them only for showing.
 */
#include "platform/DirectoryListBox.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPolygon>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <algorithm>
#include <utility>

#include "platform/EventGuard.h"
#include "platform/FileListBox.h"
#include "platform/FileNames.h"
#include "platform/KeyEvents.h"

namespace korvani {
namespace {

constexpr int PathRole = Qt::UserRole + 1;
constexpr int LevelRole = Qt::UserRole + 2;
constexpr int OpenRole = Qt::UserRole + 3;

// Rows of one height, each drawn indented by its level.
class IndentDelegate : public QStyledItemDelegate {
public:
    IndentDelegate(int rowHeight, QObject* parent)
        : QStyledItemDelegate(parent), rowHeight_(rowHeight) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        // The indent is added to the width as well, so that a deep row asks for all the space it
        // is drawn in: level 3 adds 24 pixels.
        s.setWidth(s.width() + index.data(LevelRole).toInt() * DirectoryListBox::IndentStep);
        s.setHeight(rowHeight_);
        return s;
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem shifted = option;
        // Only the left edge moves; the right edge stays, so a level 2 row starts 16 pixels in and
        // is that much narrower.
        shifted.rect.setLeft(option.rect.left() +
                             index.data(LevelRole).toInt() * DirectoryListBox::IndentStep);
        QStyledItemDelegate::paint(painter, shifted, index);
    }

private:
    int rowHeight_;
};

// A manila folder, closed or opened with its front flap tilted, for desktops without an icon
// theme (whose folder icons would look alike at this size).
QIcon drawnFolder(bool open) {
    QPixmap pix(16, 16);
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing, false);
    const QColor outline(64, 48, 0);
    const QColor back(224, 176, 48);
    const QColor front(255, 224, 112);
    p.setPen(outline);
    p.setBrush(back);
    p.drawPolygon(QPolygon({{1, 3}, {6, 3}, {7, 5}, {14, 5}, {14, 13}, {1, 13}}));
    p.setBrush(front);
    if (open) {
        // The top edge is shifted two pixels right of the bottom one, which makes the flap lean.
        p.drawPolygon(QPolygon({{3, 7}, {15, 7}, {13, 13}, {1, 13}}));
    } else {
        // The pen's outline reaches one pixel past the width and height, so this ends at 14, 13,
        // the corner of the back.
        p.drawRect(1, 6, 13, 7);
    }
    return QIcon(pix);
}

QIcon folderIcon(bool open) {
    // The drawn folder is the fallback for a theme that lacks the named icon.
    return QIcon::fromTheme(open ? QStringLiteral("folder-open") : QStringLiteral("folder"),
                            drawnFolder(open));
}

QStandardItem* makeRow(const QString& text, const QByteArray& path, int level, bool open,
                       const QIcon& icon) {
    auto* item = new QStandardItem(icon, text);
    item->setData(path, PathRole);
    item->setData(level, LevelRole);
    item->setData(open, OpenRole);
    item->setEditable(false);
    return item;
}

}  // namespace

DirectoryListBox::DirectoryListBox(int rowHeight, QWidget* parent)
    : ListBox(rowHeight, parent), rows_(new QStandardItemModel(this)) {
    showWholeRowsOnly();
    setModel(rows_);
    setItemDelegate(new IndentDelegate(rowHeight, this));
    connect(this, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { openRow(index.row()); });
}

void DirectoryListBox::setDirectory(const QString& path) {
    setNativeDirectory(FileNames::typed(path));
}

void DirectoryListBox::setNativeDirectory(const QByteArray& path) {
    const QByteArray clean = FileNames::absoluteClean(path);
    // Listing comes before any member is changed: when it throws, the path, rows, label and file
    // list are all as they were.
    std::vector<FileNames::Entry> entries = FileNames::list(clean);
    // Must be set before fillRows, which builds the ancestor rows from it.
    native_ = clean;
    fillRows(entries);
    if (label_ != nullptr) {
        label_->setText(directory());
    }
    if (fileList_ != nullptr) {
        fileList_->setNativeDirectory(native_);
    }
    // Comes last, so a listener finds the rows, the label and the file list already at the new
    // directory.
    emit directoryChanged(directory());
}

QString DirectoryListBox::directory() const {
    return FileNames::shownPath(native_);
}

QByteArray DirectoryListBox::nativePathOf(const QString& shown) const {
    // Text shown through the code page may not lead back to the same bytes, so the current
    // directory is recognised by its shown form and answered from native_.
    return shown == directory() ? native_ : FileNames::typed(shown);
}

void DirectoryListBox::fillRows(const std::vector<FileNames::Entry>& entries) {
    rows_->clear();
    const QIcon open = folderIcon(true);
    const QIcon closed = folderIcon(false);

    rows_->appendRow(makeRow(QStringLiteral("/"), QByteArray("/"), 0, true, open));
    QByteArray walked;
    int level = 0;
    // "/usr/lib" splits into an empty part, "usr" and "lib", giving "/usr" at level 1 and
    // "/usr/lib" at level 2. For "/" all parts are empty and the root row stands alone.
    for (const QByteArray& part : native_.split('/')) {
        if (part.isEmpty()) {
            continue;
        }
        walked += '/' + part;
        rows_->appendRow(makeRow(FileNames::shown(part), walked, ++level, true, open));
    }
    // Taken before the subdirectories are added, while the last row is still the chosen directory.
    const int current = rows_->rowCount() - 1;

    std::vector<std::pair<QString, QByteArray>> subs;
    for (const FileNames::Entry& e : entries) {
        if (e.isDirectory && !e.isHidden()) {
            subs.emplace_back(FileNames::shown(e.name), e.name);
        }
    }
    // Sorted by the shown text, with the bytes carried along. Names that compare equal keep the
    // order they were listed in.
    std::stable_sort(subs.begin(), subs.end(), [](const auto& a, const auto& b) {
        return FileNames::shownBefore(a.first, b.first);
    });
    for (const auto& [text, name] : subs) {
        rows_->appendRow(makeRow(text, FileNames::join(native_, name), level + 1, false, closed));
    }
    selectRow(current);
}

QString DirectoryListBox::rowPath(int row) const {
    return FileNames::shownPath(rowNativePath(row));
}

QByteArray DirectoryListBox::rowNativePath(int row) const {
    // A row out of range has an invalid index and gives an empty path; likewise the level is then
    // 0 and the open flag false.
    return rows_->index(row, 0).data(PathRole).toByteArray();
}

int DirectoryListBox::rowLevel(int row) const {
    return rows_->index(row, 0).data(LevelRole).toInt();
}

bool DirectoryListBox::rowIsOpen(int row) const {
    return rows_->index(row, 0).data(OpenRole).toBool();
}

int DirectoryListBox::directoryRow() const {
    // The ancestors are open too, so the search runs from the bottom: the last open row is the
    // chosen directory. Before a directory is set there are no rows and the result is -1.
    for (int row = rows_->rowCount() - 1; row >= 0; --row) {
        if (rowIsOpen(row)) {
            return row;
        }
    }
    return -1;
}

void DirectoryListBox::setFileList(FileListBox* fileList) {
    fileList_ = fileList;
    // A file list linked late catches up at once; an empty path means that no directory has been
    // chosen yet.
    if (fileList_ != nullptr && !native_.isEmpty()) {
        fileList_->setNativeDirectory(native_);
    }
}

void DirectoryListBox::setDirLabel(QLabel* label) {
    label_ = label;
    if (label_ != nullptr) {
        label_->setText(directory());
    }
}

void DirectoryListBox::openRow(int row) {
    if (row < 0 || row >= rows_->rowCount()) {
        return;
    }
    // The path is taken out as a value first, because changing directory clears the rows that hold
    // it.
    const QByteArray path = rowNativePath(row);
    guarded(this, [&] { setNativeDirectory(path); });
}

void DirectoryListBox::keyPressEvent(QKeyEvent* event) {
    // Enter with a modifier held is left to the base class.
    if (isEnter(event) && heldModifiers(event) == Qt::NoModifier) {
        openRow(selectedRow());
        return;
    }
    ListBox::keyPressEvent(event);
}

}  // namespace korvani
