#pragma once

#include <QComboBox>
#include <QList>
#include <QString>

namespace korvani {

class DirectoryListBox;

// The places a user starts browsing from, as a drop-down list with icons: the file-system
// root, the home directory and the mounted volumes that hold user files. Choosing one moves the
// linked directory list there; the list's changes of directory show here as the place that
// holds the new directory.
class DriveComboBox : public QComboBox {
    Q_OBJECT
public:
    enum class Kind { Root, Home, Volume };
    struct Drive {
        QString root;
        QString name;  // a volume's label, or empty
        Kind kind;
    };

    explicit DriveComboBox(QWidget* parent = nullptr);

    // The root, the home directory and the ready volumes worth browsing, each once.
    static QList<Drive> availableDrives();
    // False for pseudo and system file systems (proc, tmpfs, snaps ...) and system places.
    static bool isUserVolume(const QString& root, const QByteArray& fileSystemType);

    void setDrives(const QList<Drive>& drives);
    QString drive() const;  // root of the shown entry
    QStringList roots() const;
    // Shows the entry whose root holds path most closely, without moving the directory list.
    void showDriveOf(const QString& path);

    void setDirList(DirectoryListBox* dirList);

signals:
    void driveChanged(const QString& root);

private:
    void driveChosen(int index);

    DirectoryListBox* dirList_ = nullptr;
};

}  // namespace korvani
