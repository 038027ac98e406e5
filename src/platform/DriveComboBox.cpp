/*
 * Offers the root, the home directory and the mounted volumes a user would care about, and keeps
 * the choice in step with a linked directory list. availableDrives gathers the entries and
 * setDrives puts them in the box, with each root path as item data. A choice by the user goes
 * through driveChosen to the list, and the list's directoryChanged comes back through showDriveOf.
 * Changes made by the program are silent, so the two do not set each other off.
 */
#include "platform/DriveComboBox.h"

#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QSet>
#include <QStorageInfo>
#include <algorithm>

#include "platform/DirectoryListBox.h"
#include "platform/EventGuard.h"

namespace korvani {
namespace {

bool isInside(const QString& path, const QString& root) {
    // Handled apart because adding a slash to "/" would give "//", which no clean path starts
    // with.
    if (root == QLatin1String("/")) {
        return path.startsWith(QLatin1Char('/'));
    }
    // The added slash keeps whole names apart: "/media/usb2" is not inside "/media/usb".
    return path == root || path.startsWith(root + QLatin1Char('/'));
}

QIcon iconOf(DriveComboBox::Kind kind, const QString& root) {
    const QFileIconProvider provider;
    switch (kind) {
        case DriveComboBox::Kind::Root:
            return QIcon::fromTheme(QStringLiteral("drive-harddisk"),
                                    provider.icon(QFileIconProvider::Computer));
        case DriveComboBox::Kind::Home:
            return QIcon::fromTheme(QStringLiteral("user-home"),
                                    provider.icon(QFileIconProvider::Folder));
        case DriveComboBox::Kind::Volume:
            break;
    }
    // Judged by the mount point alone, not by asking the device.
    const bool removable =
        root.startsWith(QLatin1String("/media/")) || root.startsWith(QLatin1String("/run/media/"));
    return QIcon::fromTheme(
        removable ? QStringLiteral("drive-removable-media") : QStringLiteral("drive-harddisk"),
        provider.icon(QFileIconProvider::Drive));
}

QString captionOf(const DriveComboBox::Drive& d) {
    // A volume named DATA at "/mnt/disk" reads "/mnt/disk [DATA]"; without a name only the path is
    // shown.
    return d.name.isEmpty() ? d.root : d.root + QStringLiteral(" [") + d.name + QLatin1Char(']');
}

}  // namespace

DriveComboBox::DriveComboBox(QWidget* parent) : QComboBox(parent) {
    setEditable(false);
    // Qt emits activated only for a choice by the user, not for setCurrentIndex, so showDriveOf
    // cannot trigger driveChosen.
    connect(this, &QComboBox::activated, this, &DriveComboBox::driveChosen);
}

bool DriveComboBox::isUserVolume(const QString& root, const QByteArray& fileSystemType) {
    static const QSet<QByteArray> pseudo = {
        "autofs",    "binfmt_misc",     "bpf",         "cgroup",     "cgroup2",
        "configfs",  "debugfs",         "devpts",      "devtmpfs",   "efivarfs",
        "fusectl",   "hugetlbfs",       "mqueue",      "nsfs",       "overlay",
        "proc",      "pstore",          "ramfs",       "rpc_pipefs", "securityfs",
        "selinuxfs", "squashfs",        "sysfs",       "tmpfs",      "tracefs",
        "nfsd",      "fuse.gvfsd-fuse", "fuse.portal", "fuse.lxcfs", "rootfs"};
    // The type is tested first, so a file system of these kinds is left out wherever it is
    // mounted, even under "/run/media".
    if (pseudo.contains(fileSystemType)) {
        return false;
    }
    // Must come before the loop below, where "/run" would turn these volumes away.
    if (isInside(root, QStringLiteral("/run/media"))) {
        return true;
    }
    for (const char* system : {"/proc", "/sys", "/dev", "/run", "/snap", "/var/lib", "/boot"}) {
        // Covers each directory itself and all below it: "/boot" and "/boot/efi" are both left
        // out.
        if (isInside(root, QLatin1String(system))) {
            return false;
        }
    }
    return true;
}

QList<DriveComboBox::Drive> DriveComboBox::availableDrives() {
    QList<Drive> drives{{QStringLiteral("/"), {}, Kind::Root}};
    const QString home = QDir::cleanPath(QDir::homePath());
    if (home != QLatin1String("/") && QFileInfo(home).isDir()) {
        drives.append({home, {}, Kind::Home});
    }
    QList<QStorageInfo> volumes = QStorageInfo::mountedVolumes();
    std::sort(volumes.begin(), volumes.end(), [](const QStorageInfo& a, const QStorageInfo& b) {
        // By path, so a volume mounted inside another follows it: "/mnt" comes before "/mnt/data".
        return a.rootPath() < b.rootPath();
    });
    for (const QStorageInfo& v : volumes) {
        const QString root = QDir::cleanPath(v.rootPath());
        if (!v.isValid() || !v.isReady() || !isUserVolume(root, v.fileSystemType()) ||
            !QFileInfo(root).isDir()) {
            continue;
        }
        // The root and home entries are already in the list and may be mount points themselves,
        // and one path can be mounted more than once. The first entry for a path stays.
        const bool known = std::any_of(drives.begin(), drives.end(),
                                       [&](const Drive& d) { return d.root == root; });
        if (!known) {
            drives.append({root, v.name(), Kind::Volume});
        }
    }
    return drives;
}

void DriveComboBox::setDrives(const QList<Drive>& drives) {
    // Clearing and refilling moves the current index, which would otherwise be reported as a
    // change.
    const QSignalBlocker quiet(this);
    clear();
    for (const Drive& d : drives) {
        addItem(iconOf(d.kind, d.root), captionOf(d), d.root);
    }
}

QString DriveComboBox::drive() const {
    // With nothing selected the data is invalid and this is an empty string.
    return currentData().toString();
}

QStringList DriveComboBox::roots() const {
    QStringList out;
    for (int i = 0; i < count(); ++i) {
        out << itemData(i).toString();
    }
    return out;
}

void DriveComboBox::showDriveOf(const QString& path) {
    int best = -1;
    qsizetype bestLength = -1;
    for (int i = 0; i < count(); ++i) {
        const QString root = itemData(i).toString();
        // The deepest root wins: for "/mnt/data/x" both "/" (length 1) and "/mnt/data" (length 9)
        // match, and the second is taken.
        if (isInside(path, root) && root.size() > bestLength) {
            best = i;
            bestLength = root.size();
        }
    }
    const QSignalBlocker quiet(this);
    // When no entry holds the path, best is still -1 and the box shows no selection.
    setCurrentIndex(best);
}

void DriveComboBox::setDirList(DirectoryListBox* dirList) {
    dirList_ = dirList;
    if (dirList_ != nullptr) {
        connect(dirList_, &DirectoryListBox::directoryChanged, this, &DriveComboBox::showDriveOf);
        // The signal tells only of later changes, so the present directory is shown here.
        showDriveOf(dirList_->directory());
    }
}

void DriveComboBox::driveChosen(int index) {
    const QString root = itemData(index).toString();
    if (dirList_ != nullptr) {
        if (!guarded(this, [&] { dirList_->setDirectory(root); })) {
            // The box already shows the new choice by now, so it has to be turned back, and
            // driveChanged is not emitted.
            showDriveOf(dirList_->directory());  // the list stayed where it was
            return;
        }
    }
    // Reached without a linked list as well, so the box can be used alone.
    emit driveChanged(root);
}

}  // namespace korvani
