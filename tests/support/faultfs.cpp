// faultfs: a passthrough FUSE file system for tests, mounting a backing folder elsewhere, that
// misbehaves as network and FUSE file systems may:
//   --max-read=N        a read of a file named by --short-reads answers at most N bytes, with
//                       direct I/O, so the short read reaches the reader unchanged;
//   --short-reads=GLOB  which files (by name) read short; default *;
//   --fail-close=GLOB   closing a file of that name opened for writing reports EIO, though all
//                       the data reached the backing file (a write-back error after the fact);
//   --lose-close=GLOB   the same, but the data is dropped: the backing file is emptied;
//   --control=FILE      lines "max-read=N", "short-reads=GLOB", "fail-close=GLOB",
//                       "lose-close=GLOB", read again whenever FILE changes, override the above.
// usage: faultfs [OPTIONS] BACKING MOUNTPOINT [FUSE OPTIONS]
//
// Locks are not passed on: without lock operations the kernel keeps flock and POSIX locks on
// the mount itself, which is what one machine needs. Permissions are checked by the kernel
// (default_permissions), and files are made as the caller, so a second user meets the usual
// rules.
#define FUSE_USE_VERSION 31

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <fuse.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Faults {
    unsigned maxRead = 0;  // 0: reads as asked
    std::string shortReads = "*";
    std::string failClose;
    std::string loseClose;
};

struct Options {
    unsigned maxRead = 0;
    char* shortReads = nullptr;
    char* failClose = nullptr;
    char* loseClose = nullptr;
    char* control = nullptr;
};

int base = -1;  // the backing folder
Faults fromCommandLine;
std::string controlPath;
pthread_mutex_t controlLock = PTHREAD_MUTEX_INITIALIZER;
struct timespec controlSeen {};
ino_t controlInode = 0;
Faults current;

// The faults in force: the control file's, when there is one, read again when it changed.
Faults faults() {
    pthread_mutex_lock(&controlLock);
    struct stat st {};
    if (!controlPath.empty() && stat(controlPath.c_str(), &st) == 0 &&
        (st.st_ino != controlInode || st.st_mtim.tv_sec != controlSeen.tv_sec ||
         st.st_mtim.tv_nsec != controlSeen.tv_nsec)) {
        controlInode = st.st_ino;
        controlSeen = st.st_mtim;
        current = fromCommandLine;
        if (FILE* f = std::fopen(controlPath.c_str(), "r")) {
            char line[1024];
            while (std::fgets(line, sizeof line, f) != nullptr) {
                std::string s(line);
                while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) {
                    s.pop_back();
                }
                const std::size_t eq = s.find('=');
                if (eq == std::string::npos) {
                    continue;
                }
                const std::string key = s.substr(0, eq), value = s.substr(eq + 1);
                if (key == "max-read") {
                    current.maxRead =
                        static_cast<unsigned>(std::strtoul(value.c_str(), nullptr, 10));
                } else if (key == "short-reads") {
                    current.shortReads = value;
                } else if (key == "fail-close") {
                    current.failClose = value;
                } else if (key == "lose-close") {
                    current.loseClose = value;
                }
            }
            std::fclose(f);
        }
    } else if (!controlPath.empty() && controlInode != 0 && stat(controlPath.c_str(), &st) != 0) {
        controlInode = 0;  // the file went: back to the command line
        current = fromCommandLine;
    }
    Faults now = current;
    pthread_mutex_unlock(&controlLock);
    return now;
}

bool named(const std::string& glob, const char* path) {
    if (glob.empty() || path == nullptr) {
        return false;
    }
    const char* slash = std::strrchr(path, '/');
    return fnmatch(glob.c_str(), slash != nullptr ? slash + 1 : path, 0) == 0;
}

const char* rel(const char* path) {
    return path[1] != '\0' ? path + 1 : ".";
}

int err(int result) {
    return result < 0 ? -errno : result;
}

// What was made belongs to whoever asked, not to the daemon.
int asCaller(const char* path) {
    const fuse_context* c = fuse_get_context();
    return err(fchownat(base, rel(path), c->uid, c->gid, AT_SYMLINK_NOFOLLOW));
}

void* fsInit(fuse_conn_info*, fuse_config* cfg) {
    cfg->use_ino = 1;
    // A file removed while open goes at once, as on a disk, not to a hidden name; what is done
    // with it after goes by its descriptor, with no path.
    cfg->hard_remove = 1;
    // Changes made in the backing folder show at once.
    cfg->entry_timeout = 0;
    cfg->attr_timeout = 0;
    cfg->negative_timeout = 0;
    return nullptr;
}

int fsGetattr(const char* path, struct stat* st, fuse_file_info* fi) {
    if (fi != nullptr) {
        return err(fstat(static_cast<int>(fi->fh), st));
    }
    return err(fstatat(base, rel(path), st, AT_SYMLINK_NOFOLLOW));
}

int fsReadlink(const char* path, char* buf, size_t size) {
    const ssize_t n = readlinkat(base, rel(path), buf, size - 1);
    if (n < 0) {
        return -errno;
    }
    buf[n] = '\0';
    return 0;
}

int fsMknod(const char* path, mode_t mode, dev_t rdev) {
    const int r = mknodat(base, rel(path), mode, rdev);
    return r < 0 ? -errno : asCaller(path);
}

int fsMkdir(const char* path, mode_t mode) {
    const int r = mkdirat(base, rel(path), mode);
    return r < 0 ? -errno : asCaller(path);
}

int fsUnlink(const char* path) {
    return err(unlinkat(base, rel(path), 0));
}

int fsRmdir(const char* path) {
    return err(unlinkat(base, rel(path), AT_REMOVEDIR));
}

int fsSymlink(const char* target, const char* path) {
    const int r = symlinkat(target, base, rel(path));
    return r < 0 ? -errno : asCaller(path);
}

int fsRename(const char* from, const char* to, unsigned int flags) {
    return err(renameat2(base, rel(from), base, rel(to), flags));
}

int fsLink(const char* from, const char* to) {
    return err(linkat(base, rel(from), base, rel(to), 0));
}

int fsChmod(const char* path, mode_t mode, fuse_file_info* fi) {
    if (fi != nullptr) {
        return err(fchmod(static_cast<int>(fi->fh), mode));
    }
    return err(fchmodat(base, rel(path), mode, 0));
}

int fsChown(const char* path, uid_t uid, gid_t gid, fuse_file_info* fi) {
    if (fi != nullptr) {
        return err(fchown(static_cast<int>(fi->fh), uid, gid));
    }
    return err(fchownat(base, rel(path), uid, gid, AT_SYMLINK_NOFOLLOW));
}

int fsTruncate(const char* path, off_t size, fuse_file_info* fi) {
    if (fi != nullptr) {
        return err(ftruncate(static_cast<int>(fi->fh), size));
    }
    const int fd = openat(base, rel(path), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return -errno;
    }
    const int r = err(ftruncate(fd, size));
    close(fd);
    return r;
}

int fsUtimens(const char* path, const struct timespec ts[2], fuse_file_info* fi) {
    if (fi != nullptr) {
        return err(futimens(static_cast<int>(fi->fh), ts));
    }
    return err(utimensat(base, rel(path), ts, AT_SYMLINK_NOFOLLOW));
}

void openedAs(const char* path, fuse_file_info* fi, int fd) {
    fi->fh = static_cast<uint64_t>(fd);
    const Faults f = faults();
    // Only direct I/O hands a short answer to the reader; through the page cache it would
    // read as the end of the file.
    if (f.maxRead > 0 && named(f.shortReads, path)) {
        fi->direct_io = 1;
    }
}

int fsOpen(const char* path, fuse_file_info* fi) {
    const int fd = openat(base, rel(path), fi->flags | O_CLOEXEC);
    if (fd < 0) {
        return -errno;
    }
    openedAs(path, fi, fd);
    return 0;
}

int fsCreate(const char* path, mode_t mode, fuse_file_info* fi) {
    const int fd = openat(base, rel(path), fi->flags | O_CREAT | O_CLOEXEC, mode);
    if (fd < 0) {
        return -errno;
    }
    const fuse_context* c = fuse_get_context();
    if (fchown(fd, c->uid, c->gid) != 0) {
        const int e = errno;
        close(fd);
        unlinkat(base, rel(path), 0);
        return -e;
    }
    openedAs(path, fi, fd);
    return 0;
}

int fsRead(const char* path, char* buf, size_t size, off_t offset, fuse_file_info* fi) {
    const Faults f = faults();
    if (f.maxRead > 0 && named(f.shortReads, path) && size > f.maxRead) {
        size = f.maxRead;
    }
    const ssize_t n = pread(static_cast<int>(fi->fh), buf, size, offset);
    return n < 0 ? -errno : static_cast<int>(n);
}

int fsWrite(const char*, const char* buf, size_t size, off_t offset, fuse_file_info* fi) {
    const ssize_t n = pwrite(static_cast<int>(fi->fh), buf, size, offset);
    return n < 0 ? -errno : static_cast<int>(n);
}

int fsStatfs(const char*, struct statvfs* st) {
    return err(fstatvfs(base, st));
}

// Called at every close of a descriptor of the file.
int fsFlush(const char* path, fuse_file_info* fi) {
    const int fd = static_cast<int>(fi->fh);
    // A duplicate closed passes the backing file system's own answer on.
    const int copy = dup(fd);
    if (copy < 0 || close(copy) != 0) {
        return -errno;
    }
    const int mode = fcntl(fd, F_GETFL);
    if (mode < 0 || (mode & O_ACCMODE) == O_RDONLY) {
        return 0;
    }
    const Faults f = faults();
    if (named(f.loseClose, path)) {
        if (ftruncate(fd, 0) != 0) {
            return -errno;
        }
        return -EIO;
    }
    return named(f.failClose, path) ? -EIO : 0;
}

int fsRelease(const char*, fuse_file_info* fi) {
    close(static_cast<int>(fi->fh));
    return 0;
}

int fsFsync(const char*, int dataOnly, fuse_file_info* fi) {
    const int fd = static_cast<int>(fi->fh);
    return err(dataOnly != 0 ? fdatasync(fd) : fsync(fd));
}

int fsOpendir(const char* path, fuse_file_info* fi) {
    const int fd = openat(base, rel(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return -errno;
    }
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        const int e = errno;
        close(fd);
        return -e;
    }
    fi->fh = reinterpret_cast<uintptr_t>(dir);
    return 0;
}

DIR* dirOf(fuse_file_info* fi) {
    return reinterpret_cast<DIR*>(static_cast<uintptr_t>(fi->fh));
}

int fsReaddir(const char*, void* buf, fuse_fill_dir_t fill, off_t offset, fuse_file_info* fi,
              fuse_readdir_flags) {
    DIR* dir = dirOf(fi);
    // Offsets are the positions telldir gave, so a listing in parts goes on where it stopped.
    seekdir(dir, offset);
    while (dirent* e = readdir(dir)) {
        struct stat st {};
        st.st_ino = e->d_ino;
        st.st_mode = static_cast<mode_t>(DTTOIF(e->d_type));
        if (fill(buf, e->d_name, &st, telldir(dir), static_cast<fuse_fill_dir_flags>(0)) != 0) {
            break;
        }
    }
    return 0;
}

int fsReleasedir(const char*, fuse_file_info* fi) {
    closedir(dirOf(fi));
    return 0;
}

int fsFsyncdir(const char*, int, fuse_file_info* fi) {
    return err(fsync(dirfd(dirOf(fi))));
}

int fsAccess(const char* path, int mask) {
    return err(faccessat(base, rel(path), mask, AT_SYMLINK_NOFOLLOW));
}

int fsFallocate(const char*, int mode, off_t offset, off_t length, fuse_file_info* fi) {
    return err(fallocate(static_cast<int>(fi->fh), mode, offset, length));
}

const fuse_opt optionSpec[] = {
    {"--max-read=%u", offsetof(Options, maxRead), 0},
    {"--short-reads=%s", offsetof(Options, shortReads), 0},
    {"--fail-close=%s", offsetof(Options, failClose), 0},
    {"--lose-close=%s", offsetof(Options, loseClose), 0},
    {"--control=%s", offsetof(Options, control), 0},
    FUSE_OPT_END,
};

std::string backing;

int takeBacking(void*, const char* arg, int key, fuse_args*) {
    if (key == FUSE_OPT_KEY_NONOPT && backing.empty()) {
        backing = arg;
        return 0;
    }
    return 1;
}

}  // namespace

int main(int argc, char* argv[]) {
    fuse_args args = FUSE_ARGS_INIT(argc, argv);
    Options options;
    if (fuse_opt_parse(&args, &options, optionSpec, takeBacking) != 0 || backing.empty()) {
        std::fprintf(stderr, "usage: faultfs [OPTIONS] BACKING MOUNTPOINT [FUSE OPTIONS]\n");
        return 2;
    }
    fromCommandLine.maxRead = options.maxRead;
    if (options.shortReads != nullptr) {
        fromCommandLine.shortReads = options.shortReads;
    }
    if (options.failClose != nullptr) {
        fromCommandLine.failClose = options.failClose;
    }
    if (options.loseClose != nullptr) {
        fromCommandLine.loseClose = options.loseClose;
    }
    if (options.control != nullptr) {
        controlPath = options.control;
    }
    current = fromCommandLine;
    base = open(backing.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (base < 0) {
        std::perror(backing.c_str());
        return 1;
    }
    umask(0);  // the kernel has applied the caller's
    fuse_opt_add_arg(&args, "-odefault_permissions");

    fuse_operations ops{};
    ops.init = fsInit;
    ops.getattr = fsGetattr;
    ops.readlink = fsReadlink;
    ops.mknod = fsMknod;
    ops.mkdir = fsMkdir;
    ops.unlink = fsUnlink;
    ops.rmdir = fsRmdir;
    ops.symlink = fsSymlink;
    ops.rename = fsRename;
    ops.link = fsLink;
    ops.chmod = fsChmod;
    ops.chown = fsChown;
    ops.truncate = fsTruncate;
    ops.utimens = fsUtimens;
    ops.open = fsOpen;
    ops.create = fsCreate;
    ops.read = fsRead;
    ops.write = fsWrite;
    ops.statfs = fsStatfs;
    ops.flush = fsFlush;
    ops.release = fsRelease;
    ops.fsync = fsFsync;
    ops.opendir = fsOpendir;
    ops.readdir = fsReaddir;
    ops.releasedir = fsReleasedir;
    ops.fsyncdir = fsFsyncdir;
    ops.access = fsAccess;
    ops.fallocate = fsFallocate;
    const int status = fuse_main(args.argc, args.argv, &ops, nullptr);
    fuse_opt_free_args(&args);
    return status;
}
