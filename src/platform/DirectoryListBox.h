#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

#include "platform/FileNames.h"
#include "platform/ListBox.h"

class QLabel;
class QStandardItemModel;

namespace korvani {

class FileListBox;

// The classic directory list: the chosen directory's ancestors from the root down, each
// indented below its parent with an open folder, then its subdirectories with closed folders.
// A double click (or Enter) on a row changes to that directory. The linked file list follows
// the chosen directory and the linked label shows its full path. A name that is not UTF-8 is
// listed too, shown through the code page; each row keeps the bytes of its path.
class DirectoryListBox : public ListBox {
    Q_OBJECT
public:
    static constexpr int IndentStep = 8;

    explicit DirectoryListBox(int rowHeight = 16, QWidget* parent = nullptr);

    // The chosen directory as shown, and as the bytes it is named by on disk.
    QString directory() const;
    QByteArray nativeDirectory() const { return native_; }
    // Changes to path (made absolute and clean). Throws InOutError when it cannot be listed,
    // and then stays where it was.
    void setDirectory(const QString& path);
    void setNativeDirectory(const QByteArray& path);
    // The bytes of a shown path: the chosen directory's own when it shows as that, else the
    // path as typed.
    QByteArray nativePathOf(const QString& shown) const;

    QString rowPath(int row) const;
    QByteArray rowNativePath(int row) const;
    int rowLevel(int row) const;    // 0 for the root
    bool rowIsOpen(int row) const;  // the ancestors and the chosen directory itself
    int directoryRow() const;       // the row of the chosen directory

    void setFileList(FileListBox* fileList);
    void setDirLabel(QLabel* label);

signals:
    void directoryChanged(const QString& directory);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void openRow(int row);  // changes to the row's directory; failures are shown
    void fillRows(const std::vector<FileNames::Entry>& entries);

    QStandardItemModel* rows_;
    QByteArray native_;
    FileListBox* fileList_ = nullptr;
    QLabel* label_ = nullptr;
};

}  // namespace korvani
