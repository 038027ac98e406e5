#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "platform/ListBox.h"

class QLineEdit;

namespace korvani {

// The files of one directory that match a mask, with file-type icons. The linked file name box
// shows the selected file's name, or the mask while no file is selected. Every file is listed,
// also one whose name is not UTF-8; each row keeps the name's bytes.
class FileListBox : public ListBox {
    Q_OBJECT
public:
    explicit FileListBox(int rowHeight = 16, QWidget* parent = nullptr);

    QString directory() const;  // as shown
    void setDirectory(const QString& directory);
    void setNativeDirectory(const QByteArray& directory);
    QString mask() const { return mask_; }
    void setMask(const QString& mask);
    // Reads the directory again.
    void refresh();

    QStringList fileNames() const;  // as shown
    QString fileName() const;       // the selected file's name, or empty
    // The bytes of the file a shown name stands for: the selected file when it shows as that,
    // else a listed file of those bytes or that look, else the name as typed.
    QByteArray nativeNameOf(const QString& shown) const;
    void setFileEdit(QLineEdit* edit);

    // The name filters for a mask: patterns separated by ';', and a pattern ending in ".*" also
    // matches the same name without any dot, so "*.*" lists every file as the user expects.
    static QStringList nameFilters(const QString& mask);

signals:
    void fileDoubleClicked(const QString& name);

private:
    void showSelection();

    QByteArray native_;  // the directory's bytes on disk
    QString mask_ = QStringLiteral("*.*");
    QLineEdit* fileEdit_ = nullptr;
};

}  // namespace korvani
