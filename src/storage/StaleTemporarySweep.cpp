/*
 * Deletes leftover temporary files from one folder in slices. The first step opens the directory
 * stream and later steps go on from where it stopped. An entry's name is reported to the listener,
 * if one is set, then matched and offered to ownsBase_ before the disk is asked about it. The
 * stream closes at the folder's end, or in the destructor when the sweep is dropped midway.
 */
#include "storage/StaleTemporarySweep.h"

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <utility>

#include "storage/Paths.h"

namespace korvani {

namespace {

// ".<base>.<digits>.tmp" -> base, or empty when the name is not of that shape.
std::string_view temporaryBase(std::string_view name) {
    constexpr std::string_view suffix = ".tmp";
    // The size test keeps the leading dot and the suffix from overlapping: for ".tmp" alone the
    // length computed below would wrap around.
    if (name.size() < 1 + suffix.size() || name.front() != '.' || !name.ends_with(suffix)) {
        return {};
    }
    name = name.substr(1, name.size() - 1 - suffix.size());
    // The last dot splits, so a base may hold dots itself: ".a.b.12.tmp" gives "a.b".
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return {};
    }
    auto digits = name.substr(dot + 1);
    if (digits.empty() || digits.size() > 6 ||
        digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return {};
    }
    return name.substr(0, dot);
}

}  // namespace

StaleTemporarySweep::StaleTemporarySweep(FileOps& fs, std::string dir,
                                         std::function<bool(std::string_view base)> ownsBase,
                                         long minAgeSeconds)
    : fs_(fs),
      dir_(std::move(dir)),
      ownsBase_(std::move(ownsBase)),
      minAgeSeconds_(minAgeSeconds) {}

StaleTemporarySweep::~StaleTemporarySweep() {
    if (stream_ != nullptr) {
        ::closedir(stream_);
    }
}

bool StaleTemporarySweep::step(std::size_t maxEntries) {
    if (done_) {
        return true;
    }
    if (stream_ == nullptr) {
        // c_str() would end at an embedded NUL and open a different folder.
        stream_ = dir_.find('\0') == std::string::npos ? ::opendir(dir_.c_str()) : nullptr;
        if (stream_ == nullptr) {
            done_ = true;
            return true;
        }
    }
    const std::time_t now = std::time(nullptr);
    for (std::size_t read = 0; read < maxEntries; ++read) {
        const dirent* entry = ::readdir(stream_);
        if (entry == nullptr) {
            ::closedir(stream_);
            stream_ = nullptr;
            done_ = true;
            return true;
        }
        if (seen_) {
            seen_(entry->d_name);
        }
        const std::string_view base = temporaryBase(entry->d_name);
        if (base.empty() || !ownsBase_(base)) {
            continue;
        }
        const std::string path = joinPath(dir_, entry->d_name);
        // lstat does not follow links, so a symbolic link fails the S_ISREG test and stays.
        struct stat st {};
        // Only our own: in a shared folder another user's file of that name is theirs.
        if (fs_.lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            now - st.st_mtime >= minAgeSeconds_) {
            fs_.unlink(path.c_str());
        }
    }
    return false;
}

}  // namespace korvani
