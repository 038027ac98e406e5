/*
 * Builds and splits paths, and asks the system about links, folders and the current directory. A
 * name with a NUL is stopped early, because the system would see only the part before it:
 * systemPath throws, while forEachFolderName treats it like a folder that will not open and visits
 * nothing.
 */
#include "storage/Paths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "storage/Errors.h"
#include "storage/FileOps.h"

namespace korvani {

std::string joinPath(std::string_view dir, std::string_view name) {
    std::string out(dir);
    // An empty dir gets no slash, which would turn a relative name into one under the root.
    if (!out.empty() && out.back() != '/') {
        out += '/';
    }
    out += name;
    return out;
}

const char* systemPath(const std::string& path) {
    if (path.find('\0') != std::string::npos) {
        throw InOutError(InOutError::FileNotFound);
    }
    // The pointer belongs to path and lasts only while path lives unchanged.
    return path.c_str();
}

bool pathExists(FileOps& fs, const std::string& path) {
    struct stat st {};
    // The name itself counts, as for an exclusive create: a dangling link still takes it.
    if (fs.lstat(systemPath(path), &st) == 0) {
        return true;
    }
    if (errno == ENOENT || errno == ENOTDIR) {
        return false;
    }
    // Unknown is neither answer: the caller stops rather than guess.
    throw InOutError::fromErrno(errno);
}

std::string currentDirectory() {
    std::vector<char> buf(4096);
    while (::getcwd(buf.data(), buf.size()) == nullptr) {
        // ERANGE means the buffer was too small, so it doubles, from 4096 to 8192 and on.
        if (errno != ERANGE) {
            throw InOutError::fromErrno(errno);
        }
        buf.resize(buf.size() * 2);
    }
    return std::string(buf.data());
}

std::string directoryOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    // "/a/b" gives "/a", but "/a" must give "/", where substr would give an empty string.
    return slash == 0 ? "/" : path.substr(0, slash);
}

namespace {

// Root could have made or changed any file anyway, so its links are as good as our own.
bool trustedOwner(uid_t owner) {
    return owner == ::geteuid() || owner == 0;
}

}  // namespace

std::string followFinalLinks(FileOps& fs, std::string path) {
    // The bound makes links that point at each other end in ELOOP instead of going round forever.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (fs.lstat(systemPath(path), &st) != 0) {
            if (errno == ENOENT) {
                return path;  // a new file, or the missing target of a link
            }
            throw InOutError::fromErrno(errno);
        }
        if (!S_ISLNK(st.st_mode)) {
            return path;
        }
        if (!trustedOwner(st.st_uid)) {
            throw InOutError(InOutError::AccessDenied);
        }
        std::string target(256, '\0');
        for (;;) {
            ssize_t n = fs.readlink(path.c_str(), target.data(), target.size());
            if (n < 0) {
                throw InOutError::fromErrno(errno);
            }
            // readlink cuts a long target without an error and adds no NUL, so only a count below
            // the buffer size proves it whole; a full 256 bytes means another try with 512.
            if (static_cast<std::size_t>(n) < target.size()) {
                target.resize(static_cast<std::size_t>(n));
                break;
            }
            target.resize(target.size() * 2);
        }
        // A relative target counts from the folder holding the link: "/a/link" pointing at "b/c"
        // leads to "/a/b/c".
        path =
            !target.empty() && target.front() == '/' ? target : joinPath(directoryOf(path), target);
    }
    throw InOutError::fromErrno(ELOOP);
}

void forEachFolderName(const std::string& dir, const std::function<void(std::string_view)>& each) {
    DIR* d = dir.find('\0') == std::string::npos ? ::opendir(dir.c_str()) : nullptr;
    if (d == nullptr) {
        return;
    }
    while (const dirent* entry = ::readdir(d)) {
        // The view points into the entry, which the next readdir may overwrite, so each must copy
        // a name it keeps.
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            each(name);
        }
    }
    ::closedir(d);
}

}  // namespace korvani
