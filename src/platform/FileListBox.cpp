/*
 * Keeps a directory's matching files as two parallel lists, shown names and disk bytes, so that a
 * row picked by its look leads back to the real file. A change of directory or mask ends in
 * refresh(), which reads, filters and sorts, then hands both lists to the model in one reset. The
 * linked edit field is rewritten after each refresh and on each change of selection.
 */
#include "platform/FileListBox.h"

#include <QAbstractListModel>
#include <QFileIconProvider>
#include <QHash>
#include <QLineEdit>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <algorithm>
#include <utility>
#include <vector>

#include "platform/FileNames.h"
#include "storage/Errors.h"

namespace korvani {
namespace {

// File names with icons looked up by name only, once per kind of name, so a large directory
// lists at once.
class FileNameModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    // Both lists must have the same length and order, because a row number is used as the index
    // into either. Swapping them inside one reset keeps the view from seeing a half-changed model.
    void setNames(QStringList names, QList<QByteArray> native) {
        beginResetModel();
        names_ = std::move(names);
        native_ = std::move(native);
        endResetModel();
    }
    const QStringList& names() const { return names_; }
    const QList<QByteArray>& native() const { return native_; }

    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(names_.size());
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= names_.size()) {
            return {};
        }
        const QString& name = names_[index.row()];
        if (role == Qt::DisplayRole) {
            return name;
        }
        if (role == Qt::DecorationRole) {
            return iconFor(name);
        }
        return {};
    }

private:
    // MatchExtension goes by the name alone, so no file is opened. The cache key is the MIME type:
    // a thousand names of one type cost one theme lookup. A theme with neither the type's icon nor
    // its generic one leads to the provider's plain file icon.
    QIcon iconFor(const QString& name) const {
        const QMimeType type = mimes_.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
        auto found = icons_.constFind(type.name());
        if (found != icons_.constEnd()) {
            return *found;
        }
        QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
        if (icon.isNull()) {
            icon = provider_.icon(QFileIconProvider::File);
        }
        icons_.insert(type.name(), icon);
        return icon;
    }

    QStringList names_;
    QList<QByteArray> native_;  // each name's bytes on disk, row for row
    QMimeDatabase mimes_;
    QFileIconProvider provider_;
    // Mutable because data() is const and fills the cache as rows are first drawn.
    mutable QHash<QString, QIcon> icons_;
};

}  // namespace

FileListBox::FileListBox(int rowHeight, QWidget* parent) : ListBox(rowHeight, parent) {
    showWholeRowsOnly();
    setModel(new FileNameModel(this));
    // Must come after setModel(), which gives the view a new selection model; a connection to an
    // earlier one would never report this model's selections.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &FileListBox::showSelection);
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid()) {
            emit fileDoubleClicked(index.data().toString());
        }
    });
}

void FileListBox::setDirectory(const QString& directory) {
    setNativeDirectory(FileNames::typed(directory));
}

// The directory is kept as bytes, so one whose name is not valid UTF-8 can be opened through here,
// though its shown text may not lead back to the same bytes.
void FileListBox::setNativeDirectory(const QByteArray& directory) {
    native_ = directory;
    refresh();
}

QString FileListBox::directory() const {
    return FileNames::shownPath(native_);
}

void FileListBox::setMask(const QString& mask) {
    mask_ = mask;
    refresh();
}

// For example, "*.txt; *.*" gives "*.txt", "*.*" and "*": the space is trimmed, and the last
// pattern comes from cutting ".*" off "*.*". A mask with nothing but separators and spaces gives
// "*", so it lists every name instead of none.
QStringList FileListBox::nameFilters(const QString& mask) {
    QStringList filters;
    for (const QString& part : mask.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString pattern = part.trimmed();
        if (pattern.isEmpty()) {
            continue;
        }
        filters << pattern;
        if (pattern.endsWith(QLatin1String(".*"))) {
            filters << pattern.chopped(2);
        }
    }
    if (filters.isEmpty()) {
        filters << QStringLiteral("*");
    }
    filters.removeDuplicates();
    return filters;
}

// With no directory set, or one that cannot be read, found stays empty and the model is still
// reset, so names from the previous directory do not linger.
void FileListBox::refresh() {
    std::vector<std::pair<QString, QByteArray>> found;
    if (!native_.isEmpty()) {
        QList<QRegularExpression> patterns;
        for (const QString& filter : nameFilters(mask_)) {
            // The expression is anchored at both ends: "*.txt" takes "A.TXT" but not "a.txt.bak".
            patterns << QRegularExpression::fromWildcard(filter, Qt::CaseInsensitive);
        }
        std::vector<FileNames::Entry> entries;
        try {
            entries = FileNames::list(native_);
        } catch (const PlatformError&) {
            // A directory that cannot be read lists no files; the directory list says why.
        }
        for (const FileNames::Entry& e : entries) {
            // Hidden files are dropped before the mask is tried, so no mask brings them in.
            if (!e.isFile || e.isHidden()) {
                continue;
            }
            // The mask is matched against the shown name, the one the user sees, while the bytes
            // travel beside it. Sorting the pairs keeps each name with its own bytes.
            QString name = FileNames::shown(e.name);
            if (std::any_of(patterns.begin(), patterns.end(), [&](const QRegularExpression& p) {
                    return p.match(name).hasMatch();
                })) {
                found.emplace_back(std::move(name), e.name);
            }
        }
    }
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return FileNames::shownBefore(a.first, b.first);
    });
    QStringList names;
    QList<QByteArray> native;
    for (auto& [name, bytes] : found) {
        names << std::move(name);
        native << std::move(bytes);
    }
    static_cast<FileNameModel*>(model())->setNames(std::move(names), std::move(native));
    // A model reset clears the selection without a selectionChanged signal, so the edit field has
    // to be brought up to date here.
    showSelection();
}

QStringList FileListBox::fileNames() const {
    return static_cast<const FileNameModel*>(model())->names();
}

QString FileListBox::fileName() const {
    const int row = selectedRow();
    return row < 0 ? QString() : fileNames().at(row);
}

// Two files can look the same when one name is valid UTF-8 and the other came through the code
// page. The selected row is therefore asked first, since only it tells which one the user picked.
// Next comes an exact match of the typed bytes, then the first row with that look. A name that is
// not listed comes back as typed, so the result does not prove that the file exists.
QByteArray FileListBox::nativeNameOf(const QString& shown) const {
    const auto& model = *static_cast<const FileNameModel*>(this->model());
    const int row = selectedRow();
    if (row >= 0 && model.names().at(row) == shown) {
        return model.native().at(row);
    }
    const QByteArray typed = FileNames::typed(shown);
    if (model.native().contains(typed)) {
        return typed;
    }
    const qsizetype listed = model.names().indexOf(shown);
    return listed >= 0 ? model.native().at(listed) : typed;
}

void FileListBox::setFileEdit(QLineEdit* edit) {
    fileEdit_ = edit;
    showSelection();
}

// Replaces whatever the field held, including text the user typed there. The mask returns as soon
// as no row is selected.
void FileListBox::showSelection() {
    if (fileEdit_ != nullptr) {
        const QString name = fileName();
        fileEdit_->setText(name.isEmpty() ? mask_ : name);
    }
}

}  // namespace korvani
