#pragma once

#include <QString>
#include <QStringList>

#include "platform/ListBox.h"

class QLineEdit;

namespace korvani {

// The files of one directory that match a mask, with file-type icons. The linked file name box
// shows the selected file's name, or the mask while no file is selected.
class FileListBox : public ListBox {
    Q_OBJECT
public:
    explicit FileListBox(int rowHeight = 16, QWidget* parent = nullptr);

    QString directory() const { return directory_; }
    void setDirectory(const QString& directory);
    QString mask() const { return mask_; }
    void setMask(const QString& mask);
    // Reads the directory again.
    void refresh();

    QStringList fileNames() const;
    QString fileName() const;  // the selected file's name, or empty
    void setFileEdit(QLineEdit* edit);

    // The name filters for a mask: patterns separated by ';', and a pattern ending in ".*" also
    // matches the same name without any dot, so "*.*" lists every file as the user expects.
    static QStringList nameFilters(const QString& mask);

signals:
    void fileDoubleClicked(const QString& name);

private:
    void showSelection();

    QString directory_;
    QString mask_ = QStringLiteral("*.*");
    QLineEdit* fileEdit_ = nullptr;
};

}  // namespace korvani
