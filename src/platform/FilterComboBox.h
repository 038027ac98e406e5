#pragma once

#include <QComboBox>
#include <QList>
#include <QString>

namespace korvani {

class FileListBox;

// A drop-down list of file types filled from a filter text "Name|mask|Name|mask...". Choosing
// a type sets the mask of the linked file list.
class FilterComboBox : public QComboBox {
    Q_OBJECT
public:
    struct Entry {
        QString name;
        QString mask;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    explicit FilterComboBox(QWidget* parent = nullptr);

    // Vertical bars separate the parts; each name is followed by its mask. A name without a
    // mask lists every file.
    static QList<Entry> parseFilter(const QString& filter);

    void setFilter(const QString& filter);  // selects the first type
    QString mask() const;                   // of the selected type; "*.*" when there is none
    void setFileList(FileListBox* fileList);

signals:
    void maskChanged(const QString& mask);

private:
    void typeChosen(int index);

    FileListBox* fileList_ = nullptr;
};

}  // namespace korvani
