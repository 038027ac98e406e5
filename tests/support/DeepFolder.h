/*
 * Gives tests a folder too deep to name in one path, as a path string, an open handle and a way to
 * step into it. The constructor keeps two handles: the deepest folder for the test, and the base,
 * from which the destructor clears the chain by recursion.
 */
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace korvani::test {

// A chain of folders under base whose full path is longer than the system takes in one call
// (made and removed through folder handles, as no single path reaches it).
class DeepFolder {
public:
    // Each level adds 201 characters, so a base of 20 and a minLength of 4096 give 21 levels and a
    // path of 4241. If a folder cannot be opened, fd_ turns negative, the loop ends and made() is
    // false.
    DeepFolder(const std::string& base, std::size_t minLength) : path_(base) {
        fd_ = ::open(base.c_str(), O_RDONLY | O_DIRECTORY);
        while (path_.size() < minLength && fd_ >= 0) {
            ::mkdirat(fd_, Name.c_str(), 0755);
            const int next = ::openat(fd_, Name.c_str(), O_RDONLY | O_DIRECTORY);
            ::close(fd_);
            fd_ = next;
            path_ += "/" + Name;
        }
        base_ = ::open(base.c_str(), O_RDONLY | O_DIRECTORY);
    }
    ~DeepFolder() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        if (base_ >= 0) {
            const int top = ::openat(base_, Name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
            if (top >= 0) {
                removeUnder(top);
                ::close(top);
                ::unlinkat(base_, Name.c_str(), AT_REMOVEDIR);
            }
            ::close(base_);
        }
    }
    DeepFolder(const DeepFolder&) = delete;
    DeepFolder& operator=(const DeepFolder&) = delete;

    const std::string& path() const { return path_; }
    bool made() const { return fd_ >= 0; }
    // Makes the deepest folder the current one.
    bool enter() const { return fd_ >= 0 && ::fchdir(fd_) == 0; }
    int handle() const { return fd_; }

private:
    static void removeUnder(int dirfd) {
        // closedir closes the descriptor given to fdopendir, and dirfd is still needed for the
        // calls in the loop and by the caller, hence the copy.
        const int dup = ::dup(dirfd);
        DIR* d = ::fdopendir(dup);
        if (d == nullptr) {
            ::close(dup);
            return;
        }
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..") {
                continue;
            }
            // A symbolic link fails to open because of O_NOFOLLOW, so it is unlinked like a file
            // and its target is left alone.
            const int sub = ::openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
            if (sub >= 0) {
                removeUnder(sub);
                ::close(sub);
                ::unlinkat(dirfd, name.c_str(), AT_REMOVEDIR);
            } else {
                ::unlinkat(dirfd, name.c_str(), 0);
            }
        }
        ::closedir(d);
    }

    // 200 characters stay below the usual limit of 255 for one name.
    inline static const std::string Name = std::string(200, 'd');
    std::string path_;
    int fd_ = -1;
    int base_ = -1;
};

}  // namespace korvani::test
