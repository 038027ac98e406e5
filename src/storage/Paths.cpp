#include "storage/Paths.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <random>
#include <vector>

#include "storage/Errors.h"
#include "storage/FileIo.h"
#include "storage/FileOps.h"

namespace korvani {

std::string joinPath(std::string_view dir, std::string_view name) {
    std::string out(dir);
    if (!out.empty() && out.back() != '/') {
        out += '/';
    }
    out += name;
    return out;
}

bool pathExists(FileOps& fs, const std::string& path) {
    struct stat st {};
    if (fs.stat(path.c_str(), &st) == 0) {
        return true;
    }
    // Only a clear "not there" counts as absent; anything else might hide a file we must keep.
    return errno != ENOENT && errno != ENOTDIR;
}

std::string currentDirectory() {
    std::vector<char> buf(4096);
    while (::getcwd(buf.data(), buf.size()) == nullptr) {
        if (errno != ERANGE) {
            throw InOutError::fromErrno(errno);
        }
        buf.resize(buf.size() * 2);
    }
    return std::string(buf.data());
}

namespace {

std::string temporaryNameFor(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    static const unsigned seed = std::random_device{}();
    auto slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    auto salt = seed ^ static_cast<unsigned>(::getpid()) ^ (counter++ * 2654435761u) ^
                static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
    return dir + "." + base + "." + std::to_string(salt % 1000000u) + ".tmp";
}

}  // namespace

void writeFileAtomically(FileOps& fs, const std::string& path, std::string_view bytes) {
    mode_t mode = 0666;
    struct stat old {};
    if (fs.stat(path.c_str(), &old) == 0) {
        mode = old.st_mode & 07777;
    }

    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = temporaryNameFor(path);
        fd = fs.open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST) {
            throw InOutError::fromErrno(errno);
        }
    }
    if (fd < 0) {
        throw InOutError::fromErrno(EEXIST);
    }

    auto fail = [&](int err) {
        fs.unlink(temp.c_str());
        throw InOutError::fromErrno(err);
    };
    if (int err = writeAll(fs, fd, bytes.data(), bytes.size()); err != 0) {
        closeQuietly(fs, fd);
        fail(err);
    }
    if (fs.fsync(fd) != 0) {
        int err = errno;
        closeQuietly(fs, fd);
        fail(err);
    }
    if (fs.close(fd) != 0) {
        fail(errno);
    }
    if (fs.rename(temp.c_str(), path.c_str()) != 0) {
        fail(errno);
    }
}

}  // namespace korvani
