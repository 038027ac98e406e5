/*
 * Converts between the bytes of names on disk and the text shown for them, and reads directories
 * in bytes. Showing can't always be undone: typed() encodes text afresh, so a name that was shown
 * through the code page may come back as other bytes. Callers that need the real file keep the
 * bytes from list().
 */
#include "platform/FileNames.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <cerrno>

#include "platform/CodePage.h"
#include "storage/Errors.h"
#include "storage/Paths.h"

namespace korvani::FileNames {

// Stateless makes a sequence cut off at the end of the name count as an error at once, instead of
// being held back for more input. An error anywhere sends the whole name through the code page.
QString shown(const QByteArray& name) {
    // A leading byte order mark is part of the name, not a mark to drop.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless |
                                                    QStringConverter::Flag::ConvertInitialBom);
    QString text = utf8.decode(name);
    if (!utf8.hasError()) {
        return text;
    }
    return CodePage::toQString(
        std::string_view(name.constData(), static_cast<std::size_t>(name.size())));
}

QString shownPath(const QByteArray& path) {
    QStringList parts;
    for (const QByteArray& part : path.split('/')) {
        parts << shown(part);
    }
    return parts.join(QLatin1Char('/'));
}

QByteArray typed(const QString& text) {
    return QFile::encodeName(text);
}

// From "/home/u", the path "a/../b" becomes "/home/u/b". The ".." is resolved as text without
// looking at the disk, so a link before it is not followed.
QByteArray absoluteClean(const QByteArray& path) {
    QByteArray whole = path;
    if (!whole.startsWith('/')) {
        whole = join(QByteArray::fromStdString(currentDirectory()), whole);
    }
    // Cleaning looks only at '/' and '.', so Latin-1 carries every other byte through as it is.
    return QDir::cleanPath(QString::fromLatin1(whole)).toLatin1();
}

QByteArray join(const QByteArray& dir, const QByteArray& name) {
    return dir.endsWith('/') ? dir + name : dir + '/' + name;
}

std::vector<Entry> list(const QByteArray& dir) {
    DIR* d = ::opendir(dir.constData());
    if (d == nullptr) {
        // errno is copied first, because later calls may change it.
        const int err = errno;
        throw err == ENOENT ? InOutError(InOutError::PathNotFound) : InOutError::fromErrno(err);
    }
    std::vector<Entry> out;
    while (const dirent* e = ::readdir(d)) {
        const QByteArray name(e->d_name);
        if (name == "." || name == "..") {
            continue;
        }
        Entry entry{name};
        if (e->d_type == DT_DIR || e->d_type == DT_REG) {
            entry.isDirectory = e->d_type == DT_DIR;
            entry.isFile = e->d_type == DT_REG;
        } else {
            // Links and entries whose type the file system does not report need a stat. Flag 0
            // follows a link to its target, and a failed stat leaves the entry out. Sockets and
            // devices stay in the list with both flags false.
            struct stat st {};
            if (::fstatat(::dirfd(d), e->d_name, &st, 0) != 0) {
                continue;
            }
            entry.isDirectory = S_ISDIR(st.st_mode);
            entry.isFile = S_ISREG(st.st_mode);
        }
        out.push_back(std::move(entry));
    }
    ::closedir(d);
    return out;
}

// Names that differ only in case get a fixed order from the second comparison: "A" comes before
// "a". Only identical texts count as equal.
bool shownBefore(const QString& a, const QString& b) {
    const int folded = QString::compare(a, b, Qt::CaseInsensitive);
    return folded != 0 ? folded < 0 : a < b;
}

}  // namespace korvani::FileNames
