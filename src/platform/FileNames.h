#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

namespace korvani::FileNames {

// Names on disk are bytes. A name is shown as UTF-8 when it is valid UTF-8, and otherwise byte
// for byte through the code page, so every name can be listed, and picked by its real bytes.
QString shown(const QByteArray& name);
// A path shown one name at a time, so one odd name does not change how the others look.
QString shownPath(const QByteArray& path);

// The bytes of a name or path the user typed.
QByteArray typed(const QString& text);

// The path made absolute from the current directory, without ".", ".." or doubled separators.
QByteArray absoluteClean(const QByteArray& path);

// dir + "/" + name, with one separator after the root.
QByteArray join(const QByteArray& dir, const QByteArray& name);

struct Entry {
    QByteArray name;
    bool isDirectory = false;
    bool isFile = false;  // a regular file
    bool isHidden() const { return name.startsWith('.'); }
};

// The entries of a directory but "." and "..", a link taken as what it leads to (one that
// leads nowhere is left out). Throws InOutError when the directory cannot be listed.
std::vector<Entry> list(const QByteArray& dir);

// Sorts shown names alphabetically without regard to case, as the file controls list them.
bool shownBefore(const QString& a, const QString& b);

}  // namespace korvani::FileNames
