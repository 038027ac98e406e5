/*
 * Turns a filter text into combo box entries, each holding its mask as item data, and passes the
 * chosen mask to the linked file list and to listeners. A user's choice and a new filter both end
 * in typeChosen(), and an empty mask is read as "*.*".
 */
#include "platform/FilterComboBox.h"

#include "platform/FileListBox.h"

namespace korvani {

FilterComboBox::FilterComboBox(QWidget* parent) : QComboBox(parent) {
    setEditable(false);
    connect(this, &QComboBox::currentIndexChanged, this, &FilterComboBox::typeChosen);
}

QList<FilterComboBox::Entry> FilterComboBox::parseFilter(const QString& filter) {
    QList<Entry> entries;
    if (filter.isEmpty()) {
        return entries;
    }
    const QStringList parts = filter.split(QLatin1Char('|'));
    // "Text|*.txt|All" gives Text with "*.txt" and All with "*.*". Empty parts are kept by the
    // split, so a missing mask does not shift the later pairs.
    for (qsizetype i = 0; i < parts.size(); i += 2) {
        const QString mask = i + 1 < parts.size() ? parts[i + 1] : QString();
        entries.append({parts[i], mask.isEmpty() ? QStringLiteral("*.*") : mask});
    }
    return entries;
}

void FilterComboBox::setFilter(const QString& filter) {
    {
        // Clearing and adding items change the current index; with signals blocked, the file list
        // is read once, by the call below, and not for each step.
        const QSignalBlocker quiet(this);
        clear();
        for (const Entry& e : parseFilter(filter)) {
            addItem(e.name, e.mask);
        }
        setCurrentIndex(count() > 0 ? 0 : -1);
    }
    typeChosen(currentIndex());
}

QString FilterComboBox::mask() const {
    const QString m = currentData().toString();
    return m.isEmpty() ? QStringLiteral("*.*") : m;
}

void FilterComboBox::setFileList(FileListBox* fileList) {
    fileList_ = fileList;
    if (fileList_ != nullptr) {
        fileList_->setMask(mask());
    }
}

void FilterComboBox::typeChosen(int) {
    if (fileList_ != nullptr) {
        fileList_->setMask(mask());
    }
    emit maskChanged(mask());
}

}  // namespace korvani
