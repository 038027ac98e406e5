#include "collection/CollectionLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace korvani {
namespace {

// A folder on the way to the channels: nobody but this user or root can put another in its
// place or change what it holds behind our back (a shared folder must be sticky for that).
bool steadyFolder(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return false;
    }
    const bool trustedOwner = st.st_uid == 0 || st.st_uid == ::geteuid();
    return trustedOwner && ((st.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (st.st_mode & S_ISVTX));
}

// A real folder (no link) of this user, closed to everyone else.
bool privateFolder(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

// An absolute path whose every folder is steady and whose last folder is private.
bool privateAllTheWay(const std::string& path) {
    if (path.empty() || path[0] != '/') {
        return false;
    }
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        if (!steadyFolder(path.substr(0, slash))) {
            return false;
        }
    }
    return steadyFolder("/") && privateFolder(path);
}

}  // namespace

std::string CollectionLock::channelFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr) {
        return {};
    }
    std::string base = runtime;
    while (base.size() > 1 && base.back() == '/') {
        base.pop_back();
    }
    if (!privateAllTheWay(base)) {
        return {};
    }
    const std::string folder = base + "/korvani";
    ::mkdir(folder.c_str(), 0700);
    return privateFolder(folder) ? folder : std::string();
}

CollectionLock::CollectionLock(const std::string& collection) {
    // Read-only is all a lock on a folder needs, so every user who can open the collection
    // meets it.
    fd_ = ::open(collection.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
        return;
    }
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
        state_ = State::Held;
    } else {
        // Only a lock someone holds keeps us out; a file system without locking lets us start.
        state_ = errno == EWOULDBLOCK ? State::HeldElsewhere : State::Unavailable;
        ::close(fd_);
        fd_ = -1;
    }
    if (state_ == State::Unavailable) {
        return;
    }
    const std::string folder = channelFolder();
    if (folder.empty()) {
        return;
    }
    char name[64];
    std::snprintf(name, sizeof name, "/collection-%llx-%llx.sock",
                  static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    const std::string channel = folder + name;
    if (channel.size() < sizeof(sockaddr_un::sun_path)) {
        channel_ = channel;
    }
}

CollectionLock::~CollectionLock() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

}  // namespace korvani
