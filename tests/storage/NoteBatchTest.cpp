#include "storage/NoteBatch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/io_uring.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "storage/Errors.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace korvani {
namespace {

namespace fs = std::filesystem;
using test::writeFile;

// A file's bytes, or the message its failure gave.
struct Read {
    std::optional<std::string> bytes;
    std::string error;

    friend bool operator==(const Read&, const Read&) = default;
};

void PrintTo(const Read& r, std::ostream* os) {
    if (r.bytes) {
        *os << r.bytes->size() << " bytes \"" << r.bytes->substr(0, 16) << "\"";
    } else {
        *os << "failure \"" << r.error << "\"";
    }
}

Read byReadRaw(const std::string& path) {
    try {
        return {NoteFile::readRaw(path), {}};
    } catch (const PlatformError& e) {
        return {std::nullopt, e.what()};
    }
}

Read byBatch(const NoteBatchReader& reader, std::size_t i) {
    try {
        return {std::string(reader.bytes(i)), {}};
    } catch (const PlatformError& e) {
        return {std::nullopt, e.what()};
    }
}

// The real file system taken call by call, as any layer but the system's own is.
class OneByOne : public FileOps {
public:
    bool threadSafe() const override { return true; }
};

// One file of each kind a search can meet where a note should be, named 0.dbs, 1.dbs, ...
std::vector<std::string> filesOfEveryKind(const test::TempDir& dir) {
    std::vector<std::string> names;
    const auto next = [&] {
        names.push_back(std::to_string(names.size()) + ".dbs");
        return dir.file(names.back());
    };
    writeFile(next(), "a note\r\nof two lines");
    writeFile(next(), "");
    writeFile(next(), std::string(NoteFile::MaxLoadBytes, 'x'));
    writeFile(next(), std::string(NoteFile::MaxLoadBytes + 1, 'y'));
    writeFile(next(), std::string("ab\0cd", 5));
    next();  // missing
    fs::create_directory(next());
    EXPECT_EQ(::mkfifo(next().c_str(), 0600), 0);  // nobody writes to it
    fs::create_symlink(dir.file("0.dbs"), next());
    fs::create_symlink(dir.file("nowhere"), next());
    fs::create_symlink("/dev/zero", next());
    writeFile(next(), "short");
    return names;
}

// Reads every file twice, the second time in the other order, so each buffer holds a longer
// text before a shorter one, and compares each with readRaw.
void expectAsReadRaw(FileOps& layer) {
    test::TempDir dir;
    std::vector<std::string> names = filesOfEveryKind(dir);
    ASSERT_LE(names.size(), NoteBatchReader::MaxBatch);
    NoteBatchReader reader(dir.path(), layer);
    for (int pass = 0; pass < 2; ++pass) {
        reader.read(names);
        for (std::size_t i = 0; i < names.size(); ++i) {
            EXPECT_EQ(byBatch(reader, i), byReadRaw(dir.file(names[i])))
                << names[i] << ", pass " << pass;
        }
        std::reverse(names.begin(), names.end());
    }
}

// A thread lends its ring and buffers to one reader at a time; a second reader alive at the
// same time has buffers of its own, and neither's bytes change under the other.
TEST(NoteBatch, TwoReadersOnOneThreadKeepTheirBytesApart) {
    test::TempDir dir;
    const std::vector<std::string> names = filesOfEveryKind(dir);
    const std::vector<std::string> reversed(names.rbegin(), names.rend());
    for (int round = 0; round < 2; ++round) {  // the second time with what the first left
        NoteBatchReader first(dir.path(), FileOps::system());
        NoteBatchReader second(dir.path(), FileOps::system());
        EXPECT_FALSE(second.batched());
        first.read(names);
        second.read(reversed);
        for (std::size_t i = 0; i < names.size(); ++i) {
            EXPECT_EQ(byBatch(first, i), byReadRaw(dir.file(names[i]))) << names[i];
            EXPECT_EQ(byBatch(second, i), byReadRaw(dir.file(reversed[i]))) << reversed[i];
        }
    }
}

// Whether this kernel lets the process set up an io_uring (asked without liburing).
bool ioUringAllowed() {
    io_uring_params params{};
    const long fd = ::syscall(__NR_io_uring_setup, 4, &params);
    if (fd < 0) {
        return false;
    }
    ::close(static_cast<int>(fd));
    return true;
}

TEST(NoteBatch, EndsOnEveryKindOfFileAsReadRawDoes) {
    {
        SCOPED_TRACE("the real file system");
        expectAsReadRaw(FileOps::system());
    }
    {
        SCOPED_TRACE("a layer taken call by call");
        OneByOne layer;
        expectAsReadRaw(layer);
    }
}

TEST(NoteBatch, GoesToTheKernelInBatchesOnlyOnTheRealFileSystem) {
    test::TempDir dir;
    OneByOne layer;
    EXPECT_FALSE(NoteBatchReader(dir.path(), layer).batched());
    EXPECT_FALSE(NoteBatchReader(dir.file("missing"), FileOps::system()).batched());
    if (!ioUringAllowed()) {
        GTEST_SKIP() << "this system refuses io_uring; the readers here go one by one";
    }
    EXPECT_TRUE(NoteBatchReader(dir.path(), FileOps::system()).batched());
}

TEST(NoteBatch, ReadsOneByOneWhereTheKernelRefusesBatches) {
    const int code = test::inChild([] {
        // io_uring_setup answers "not implemented", as on a kernel without it.
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_io_uring_setup, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA)),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
            ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
            return test::ChildCannotRun;
        }
        test::TempDir dir;
        const std::vector<std::string> names = filesOfEveryKind(dir);
        NoteBatchReader reader(dir.path(), FileOps::system());
        if (reader.batched()) {
            return 1;
        }
        reader.read(names);
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (!(byBatch(reader, i) == byReadRaw(dir.file(names[i])))) {
                return 2;
            }
        }
        return test::ChildPassed;
    });
    if (code == test::ChildCannotRun) {
        GTEST_SKIP() << "no seccomp filter here";
    }
    EXPECT_EQ(code, test::ChildPassed) << "1: still batched, 2: a file read differently";
}

// A note not in memory must be waited for, not taken for a failure: a batched read waits for
// the disk, and where a kernel answers a non-blocking read "try again" plain reads do.
TEST(NoteBatch, ReadsNotesThatAreNotInMemory) {
    test::TempDir dir;
    std::vector<std::string> names;
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < NoteBatchReader::MaxBatch; ++i) {
        names.push_back(std::to_string(i) + ".dbs");
        texts.push_back(std::string(4096 * (i % 5) + 17 * i, static_cast<char>('a' + i)));
        writeFile(dir.file(names.back()), texts.back());
        const int fd = ::open(dir.file(names.back()).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ::fsync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
    NoteBatchReader reader(dir.path(), FileOps::system());
    reader.read(names);
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(byBatch(reader, i), (Read{texts[i], {}})) << names[i];
    }
}

}  // namespace
}  // namespace korvani
