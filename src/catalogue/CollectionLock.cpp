/*
 * Turns a folder's identity into a file name, takes a non-blocking flock on that file and keeps
 * the outcome as a state. The constructor resolves the folder, finds a private place, builds both
 * paths, opens and locks; each early return leaves the state Unavailable. The descriptor stays
 * open only when Held, until the destructor closes it.
 */
#include "catalogue/CollectionLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace korvani {
namespace {

// A folder we may trust with the lock: a real folder (no link), ours, closed to others.
bool isPrivateFolder(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

// The result of mkdir is ignored because the folder may already exist; the check afterwards
// decides, and an empty string means there is no usable folder.
std::string ensurePrivateFolder(const std::string& path) {
    ::mkdir(path.c_str(), 0700);
    return isPrivateFolder(path) ? path : std::string();
}

std::uint64_t hashOf(const std::string& text) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : text) {
        h = (h ^ c) * 1099511628211ull;
    }
    return h;
}

}  // namespace

std::string CollectionLock::lockFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/' && isPrivateFolder(runtime)) {
        return ensurePrivateFolder(std::string(runtime) + "/korvani");
    }
    std::error_code ec;
    const std::string temp = std::filesystem::temp_directory_path(ec).string();
    if (ec || temp.empty()) {
        return {};
    }
    return ensurePrivateFolder(temp + "/korvani-" + std::to_string(::geteuid()));
}

CollectionLock::CollectionLock(const std::string& collection) {
    char resolved[PATH_MAX];
    struct stat st {};
    if (::realpath(collection.c_str(), resolved) == nullptr || ::stat(resolved, &st) != 0) {
        return;
    }
    const std::string folder = lockFolder();
    if (folder.empty()) {
        return;
    }
    char name[96];
    std::snprintf(name, sizeof name, "collection-%llx-%llx-%016llx",
                  static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino),
                  static_cast<unsigned long long>(hashOf(resolved)));
    lock_ = folder + "/" + name + ".lock";
    channel_ = folder + "/" + name + ".sock";

    // Without O_CLOEXEC a program started from this one would inherit the descriptor and could
    // keep the lock after this one ends.
    fd_ = ::open(lock_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) {
        return;
    }
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
        state_ = State::Held;
        return;
    }
    // Only a lock someone holds keeps us out; a file system without locking lets us start.
    if (errno == EWOULDBLOCK) {
        state_ = State::HeldElsewhere;
    }
    ::close(fd_);
    fd_ = -1;
}

CollectionLock::~CollectionLock() {
    // The file stays behind: were it unlinked, a later start could lock a new file of that name
    // while another program holds the old one.
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

}  // namespace korvani
