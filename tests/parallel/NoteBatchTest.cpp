#include "parallel/NoteBatch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/io_uring.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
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

// In a child: io_uring_setup answers "not implemented" from now on, as on a kernel without it.
bool refuseIoUring() {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_io_uring_setup, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

TEST(NoteBatch, ReadsOneByOneWhereTheKernelRefusesBatches) {
    const int code = test::inChild([] {
        if (!refuseIoUring()) {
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

// Notes of another user, which may be read but whose access times only their owner may leave
// alone: read as any reader reads them.
TEST(NoteBatch, ReadsTheNotesOfAnotherUser) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "notes of another user need root to make";
    }
    test::TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < NoteBatchReader::MaxBatch + 3; ++i) {
        names.push_back(std::to_string(i) + ".dbs");
        writeFile(dir.file(names.back()), "note " + std::to_string(i));
        ASSERT_EQ(::chmod(dir.file(names.back()).c_str(), 0644), 0);
    }
    const int code = test::inChild([&] {
        if (!test::becomePlainUser()) {
            return test::ChildCannotRun;
        }
        NoteBatchReader reader(dir.path(), FileOps::system());
        for (std::size_t from = 0; from < names.size(); from += NoteBatchReader::MaxBatch) {
            const std::vector<std::string> batch(
                names.begin() + static_cast<std::ptrdiff_t>(from),
                names.begin() + static_cast<std::ptrdiff_t>(
                                    std::min(names.size(), from + NoteBatchReader::MaxBatch)));
            reader.read(batch);
            for (std::size_t i = 0; i < batch.size(); ++i) {
                if (!(byBatch(reader, i) == Read{"note " + std::to_string(from + i), {}})) {
                    return 1;
                }
            }
        }
        return test::ChildPassed;
    });
    if (code == test::ChildCannotRun) {
        GTEST_SKIP() << "cannot become a plain user here";
    }
    EXPECT_EQ(code, test::ChildPassed) << "a note of another user was not read";
}

// Three batches of notes of every kind, read while the process may hold only a few descriptors:
// each ends as readRaw ends on it with as many as it likes. The batches shrink to what fits, and
// at the very least the reader goes one note at a time.
TEST(NoteBatch, ReadsAsReadRawDoesHoweverFewDescriptorsTheProcessMayHave) {
    test::TempDir dir;
    std::vector<std::string> names = filesOfEveryKind(dir);
    while (names.size() < 3 * NoteBatchReader::MaxBatch) {
        names.push_back(std::to_string(names.size()) + ".dbs");
        writeFile(dir.file(names.back()),
                  std::string(97 * names.size(), static_cast<char>('a' + names.size() % 26)));
    }
    std::vector<Read> expected;
    for (const std::string& name : names) {
        expected.push_back(byReadRaw(dir.file(name)));
    }
    const bool batches = ioUringAllowed();
    const auto lowest = static_cast<rlim_t>(test::lowestFreeDescriptor());
    for (const rlim_t limit : test::tightDescriptorLimits()) {
        SCOPED_TRACE("descriptors below " + std::to_string(limit));
        const int code = test::inChild([&] {
            if (!test::limitDescriptors(limit)) {
                return test::ChildCannotRun;
            }
            NoteBatchReader reader(dir.path(), FileOps::system());
            // A ring and the folder leave room for a note at a time at least.
            const bool roomForBatches = batches && limit >= lowest + 3;
            if (roomForBatches && !reader.batched()) {
                return 1;
            }
            for (int pass = 0; pass < 2; ++pass) {
                for (std::size_t from = 0; from < names.size(); from += NoteBatchReader::MaxBatch) {
                    const auto to = std::min(names.size(), from + NoteBatchReader::MaxBatch);
                    reader.read({names.begin() + static_cast<std::ptrdiff_t>(from),
                                 names.begin() + static_cast<std::ptrdiff_t>(to)});
                    for (std::size_t i = from; i < to; ++i) {
                        if (!(byBatch(reader, i - from) == expected[i])) {
                            return 10 + static_cast<int>(i);
                        }
                    }
                }
                std::reverse(names.begin(), names.end());
                std::reverse(expected.begin(), expected.end());
            }
            return roomForBatches && !reader.batched() ? 2 : test::ChildPassed;
        });
        EXPECT_EQ(code, test::ChildPassed)
            << "1: not batched to begin with, 2: no longer batched, 10 + n: the n-th file of the "
               "pass read differently";
    }
}

// Takes every descriptor the process may still open, as another of its threads might.
class DescriptorHog {
public:
    DescriptorHog() {
        for (;;) {
            const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                return;
            }
            fds_.push_back(fd);
        }
    }
    ~DescriptorHog() { giveBack(); }
    DescriptorHog(const DescriptorHog&) = delete;
    DescriptorHog& operator=(const DescriptorHog&) = delete;

    void giveBack() {
        for (const int fd : fds_) {
            ::close(fd);
        }
        fds_.clear();
    }

private:
    std::vector<int> fds_;
};

enum class Reader { ReadRaw, Layer, IoUringRefused, BatchMadeAfterTheHog, BatchMadeBeforeTheHog };

struct StarvedCase {
    const char* name;
    Reader reader;
    bool givenBack;  // the hog gives its descriptors back a little later
};

void PrintTo(const StarvedCase& c, std::ostream* os) {
    *os << c.name;
}

class NoteBatchStarved : public ::testing::TestWithParam<StarvedCase> {};

// Another thread holds every descriptor the process may have. A reader waits a little for them
// and reads on once they come back; a batch made earlier gives up the descriptors it holds
// itself. Only when none come does the note count as one that cannot be opened.
TEST_P(NoteBatchStarved, WaitsForDescriptorsBeforeCallingANoteUnreadable) {
    if (test::SanitizersNeedDescriptors) {
        GTEST_SKIP() << "the sanitizers cannot run in a process without free descriptors";
    }
    const StarvedCase& c = GetParam();
    if (c.reader == Reader::BatchMadeBeforeTheHog && !ioUringAllowed()) {
        GTEST_SKIP() << "this system refuses io_uring; the readers here go one by one";
    }
    test::TempDir dir;
    std::vector<std::string> names;
    for (int i = 0; i < 4; ++i) {
        names.push_back(std::to_string(i) + ".dbs");
        writeFile(dir.file(names.back()), "note " + names.back());
    }
    const bool reads = c.givenBack || c.reader == Reader::BatchMadeBeforeTheHog;
    const auto limit = static_cast<rlim_t>(test::lowestFreeDescriptor() + 8);
    const int code = test::inChild([&] {
        if (!test::limitDescriptors(limit) ||
            (c.reader == Reader::IoUringRefused && !refuseIoUring())) {
            return test::ChildCannotRun;
        }
        OneByOne layer;
        std::optional<NoteBatchReader> early;
        if (c.reader == Reader::BatchMadeBeforeTheHog) {
            early.emplace(dir.path(), FileOps::system());
            if (!early->batched()) {
                return 1;
            }
        }
        DescriptorHog hog;
        std::thread later;
        if (c.givenBack) {
            later = std::thread([&hog] {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                hog.giveBack();
            });
        }
        std::vector<Read> got;
        if (c.reader == Reader::ReadRaw) {
            got.push_back(byReadRaw(dir.file(names[0])));
        } else {
            std::optional<NoteBatchReader> made;
            NoteBatchReader& reader =
                early ? *early
                      : made.emplace(dir.path(), c.reader == Reader::Layer
                                                     ? static_cast<FileOps&>(layer)
                                                     : FileOps::system());
            reader.read(names);
            for (std::size_t i = 0; i < names.size(); ++i) {
                got.push_back(byBatch(reader, i));
            }
        }
        if (later.joinable()) {
            later.join();
        }
        for (std::size_t i = 0; i < got.size(); ++i) {
            const Read want = reads ? Read{"note " + names[i], {}}
                                    : Read{std::nullopt, "Cannot open file " + dir.file(names[i])};
            if (!(got[i] == want)) {
                return 10 + static_cast<int>(i);
            }
        }
        return test::ChildPassed;
    });
    if (code == test::ChildCannotRun) {
        GTEST_SKIP() << "no seccomp filter here";
    }
    EXPECT_EQ(code, test::ChildPassed)
        << "1: the early batch was not batched, 10 + n: note n read otherwise than expected";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NoteBatchStarved,
    ::testing::Values(
        StarvedCase{"ReadRawGivenBack", Reader::ReadRaw, true},
        StarvedCase{"ReadRawNeverGivenBack", Reader::ReadRaw, false},
        StarvedCase{"LayerGivenBack", Reader::Layer, true},
        StarvedCase{"LayerNeverGivenBack", Reader::Layer, false},
        StarvedCase{"IoUringRefusedGivenBack", Reader::IoUringRefused, true},
        StarvedCase{"IoUringRefusedNeverGivenBack", Reader::IoUringRefused, false},
        StarvedCase{"BatchMadeAfterGivenBack", Reader::BatchMadeAfterTheHog, true},
        StarvedCase{"BatchMadeAfterNeverGivenBack", Reader::BatchMadeAfterTheHog, false},
        StarvedCase{"BatchMadeBeforeGivenBack", Reader::BatchMadeBeforeTheHog, true},
        StarvedCase{"BatchMadeBeforeNeverGivenBack", Reader::BatchMadeBeforeTheHog, false}),
    [](const auto& test) { return std::string(test.param.name); });

// Running out of descriptors system-wide looks the same to a reader; it can only be injected.
class SystemOutOfFiles : public FileOps {
public:
    explicit SystemOutOfFiles(int refusals) : refusals_(refusals) {}

    int open(const char* path, int flags, mode_t mode) override {
        ++tries;
        if (refusals_ < 0 || tries <= refusals_) {
            errno = ENFILE;
            return -1;
        }
        return FileOps::open(path, flags, mode);
    }

    int tries = 0;

private:
    const int refusals_;  // -1: every time
};

TEST(NoteBatch, WaitsABoundedTimeWhenTheSystemIsOutOfFiles) {
    test::TempDir dir;
    writeFile(dir.file("0.dbs"), "text");
    SystemOutOfFiles briefly(3);
    EXPECT_EQ(NoteFile::readRaw(dir.file("0.dbs"), briefly), "text");

    const int code = test::inChild(
        [&] {
            SystemOutOfFiles forever(-1);
            NoteBatchReader reader(dir.path(), forever);
            reader.read({"0.dbs", "0.dbs"});
            const Read unreadable{std::nullopt, "Cannot open file " + dir.file("0.dbs")};
            if (!(byBatch(reader, 0) == unreadable) || !(byBatch(reader, 1) == unreadable)) {
                return 1;
            }
            return forever.tries < 30 ? test::ChildPassed : 2;
        },
        5);
    EXPECT_EQ(code, test::ChildPassed) << "1: read otherwise, 2: kept trying, 99: never gave up";
}

}  // namespace
}  // namespace korvani
