#include "platform/FileListBox.h"

#include <QAbstractListModel>
#include <QDir>
#include <QFileIconProvider>
#include <QHash>
#include <QLineEdit>
#include <QMimeDatabase>

namespace korvani {
namespace {

// File names with icons looked up by name only, once per kind of name, so a large directory
// lists at once.
class FileNameModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    void setNames(QStringList names) {
        beginResetModel();
        names_ = std::move(names);
        endResetModel();
    }
    const QStringList& names() const { return names_; }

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
    QMimeDatabase mimes_;
    QFileIconProvider provider_;
    mutable QHash<QString, QIcon> icons_;
};

}  // namespace

FileListBox::FileListBox(int rowHeight, QWidget* parent) : ListBox(rowHeight, parent) {
    showWholeRowsOnly();
    setModel(new FileNameModel(this));
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &FileListBox::showSelection);
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid()) {
            emit fileDoubleClicked(index.data().toString());
        }
    });
}

void FileListBox::setDirectory(const QString& directory) {
    directory_ = directory;
    refresh();
}

void FileListBox::setMask(const QString& mask) {
    mask_ = mask;
    refresh();
}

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

void FileListBox::refresh() {
    QStringList names;
    if (!directory_.isEmpty()) {
        names = QDir(directory_)
                    .entryList(nameFilters(mask_), QDir::Files, QDir::Name | QDir::IgnoreCase);
    }
    static_cast<FileNameModel*>(model())->setNames(std::move(names));
    showSelection();
}

QStringList FileListBox::fileNames() const {
    return static_cast<const FileNameModel*>(model())->names();
}

QString FileListBox::fileName() const {
    const int row = selectedRow();
    return row < 0 ? QString() : fileNames().at(row);
}

void FileListBox::setFileEdit(QLineEdit* edit) {
    fileEdit_ = edit;
    showSelection();
}

void FileListBox::showSelection() {
    if (fileEdit_ != nullptr) {
        const QString name = fileName();
        fileEdit_->setText(name.isEmpty() ? mask_ : name);
    }
}

}  // namespace korvani
