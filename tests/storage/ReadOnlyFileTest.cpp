/*
 * Checks how ReadOnlyFile sorts what it finds at a path into open, missing or failed, and that its
 * reads deliver whole content when the system hands it over in pieces. Paths that could block are
 * opened in a child process, whose exit code says which check failed. ProfileFile is run over the
 * same paths and the same awkward reads, so that its handling agrees.
 */
#include "storage/ReadOnlyFile.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>

#include "storage/ProfileFile.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace korvani {
namespace {

using test::writeFile;

// Something other than a regular file where a file is read: each is refused at once, in the
// one message the user sees for it, and nothing waits for a writer.
struct NotAFileCase {
    // make returns false where the system can't create such a thing, and the test is then skipped
    // and not failed.
    const char* name;
    bool (*make)(const std::string& path);
};

void PrintTo(const NotAFileCase& kind, std::ostream* os) {
    *os << kind.name;
}

bool makeSocket(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path and its terminating NUL must both fit in sun_path. Refusing a length equal to the
    // array size leaves room for the size() + 1 bytes copied below.
    if (fd < 0 || path.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

class NotAFile : public ::testing::TestWithParam<NotAFileCase> {};

TEST_P(NotAFile, IsRefusedAtOnceAsAccessDenied) {
    test::TempDir dir;
    const std::string path = dir.file("korvani.ini");
    if (!GetParam().make(path)) {
        GTEST_SKIP() << "cannot make one here";
    }
    // Each check returns its own number because the exit code is all that comes back; the message
    // at the end lists what the numbers mean.
    const int code = test::inChild(
        [&] {
            const ReadOnlyFile file(FileOps::system(), path);
            // Neither open nor missing is a state of its own: something is there, but it can't be
            // used as a file.
            if (file.isOpen() || file.missing()) {
                return 1;
            }
            if (std::string(file.failure().what()) != "File access denied") {
                return 2;
            }
            // The settings reader counts it as unreadable, not as absent.
            const ProfileFile settings(path);
            return settings.readString("defaults", "datadir", "none") == "none" ? test::ChildPassed
                                                                                : 3;
        },
        10);
    EXPECT_EQ(code, test::ChildPassed) << "1: taken as a file, 2: another message, 3: settings "
                                          "read from it, 99: the open waited";
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, NotAFile,
    ::testing::Values(
        NotAFileCase{"Fifo", [](const std::string& p) { return ::mkfifo(p.c_str(), 0644) == 0; }},
        NotAFileCase{"Folder", [](const std::string& p) { return ::mkdir(p.c_str(), 0755) == 0; }},
        NotAFileCase{"Socket", makeSocket},
        NotAFileCase{"LinkToATerminal",
                     [](const std::string& p) { return ::symlink("/dev/tty", p.c_str()) == 0; }},
        NotAFileCase{"LinkToDevZero",
                     [](const std::string& p) { return ::symlink("/dev/zero", p.c_str()) == 0; }}),
    [](const auto& kind) { return std::string(kind.param.name); });

TEST(ReadOnlyFile, NamesThatGiveNoFileAreNotFound) {
    test::TempDir dir;
    const ReadOnlyFile missing(FileOps::system(), dir.file("none"));
    EXPECT_TRUE(missing.missing());
    EXPECT_STREQ(missing.failure().what(), "File not found");

    // A NUL would cut the name short and open another file: nothing is opened.
    writeFile(dir.file("a"), "another file");
    // Cut at the NUL, this name would be that of the file "a", which exists. The result is not
    // counted as missing, although the message is the same as for a missing file.
    const ReadOnlyFile cut(FileOps::system(), dir.file("a") + std::string(1, '\0') + "b");
    EXPECT_FALSE(cut.isOpen());
    EXPECT_FALSE(cut.missing());
    EXPECT_STREQ(cut.failure().what(), "File not found");

    ASSERT_EQ(::symlink(dir.file("a").c_str(), dir.file("link").c_str()), 0);
    EXPECT_TRUE(ReadOnlyFile(FileOps::system(), dir.file("link")).isOpen());
    // The same link opens by default and fails only when links are not followed. ELOOP is the
    // error open gives when it meets a symbolic link it was told not to follow.
    const ReadOnlyFile noLinks(FileOps::system(), dir.file("link"), {.followLinks = false});
    EXPECT_EQ(noLinks.outcome(), ReadOnlyFile::Outcome::OpenFailed);
    EXPECT_EQ(noLinks.error(), ELOOP);
}

// Answers every read with a few bytes at most, and every other one with EINTR first, as a
// network file system or a signal may.
class StingyReads : public FileOps {
public:
    ssize_t read(int fd, void* buf, size_t count) override {
        // The flag is flipped before it is tested and starts out false, so the first call is
        // interrupted and the second goes through. read and pread share it.
        if (interrupt_ = !interrupt_; interrupt_) {
            errno = EINTR;
            return -1;
        }
        return FileOps::read(fd, buf, std::min<size_t>(count, 7));
    }
    ssize_t pread(int fd, void* buf, size_t count, off_t offset) override {
        if (interrupt_ = !interrupt_; interrupt_) {
            errno = EINTR;
            return -1;
        }
        return FileOps::pread(fd, buf, std::min<size_t>(count, 7), offset);
    }

private:
    bool interrupt_ = false;
};

TEST(ReadOnlyFile, ShortAndInterruptedReadsStillReadTheWholeFile) {
    test::TempDir dir;
    std::string text;
    // The lines are numbered so that lost, repeated or swapped pieces would change the text.
    for (int i = 0; text.size() < 20000; ++i) {
        text += "line " + std::to_string(i) + "\r\n";
    }
    writeFile(dir.file("text"), text);
    StingyReads fs;
    {
        ReadOnlyFile file(fs, dir.file("text"));
        std::string all;
        // The flag starts out true, so the read has to clear it. The limit equals the file's size
        // exactly, which still counts as fitting.
        bool tooLarge = true;
        ASSERT_EQ(file.readToEnd(all, text.size(), tooLarge), 0);
        EXPECT_FALSE(tooLarge);
        EXPECT_EQ(all, text);
    }
    {
        ReadOnlyFile file(fs, dir.file("text"));
        std::string some(100, '\0');
        std::size_t got = 0;
        // With at most 7 bytes a call, these 100 bytes take 15 successful reads, and an
        // interruption comes before each one. The offset has to advance by what really arrived.
        ASSERT_EQ(file.readAt(some.data(), some.size(), 9000, got), 0);
        EXPECT_EQ(got, some.size());
        EXPECT_EQ(some, text.substr(9000, 100));
        std::string more;
        bool tooLarge = false;
        ASSERT_EQ(file.readToEnd(more, 1000, tooLarge), 0);
        EXPECT_TRUE(tooLarge);  // the position did not move: the whole file is more than 1000
    }
    // The settings reader, past its first chunk.
    writeFile(dir.file("korvani.ini"), "[notes]\r\nfiller=" + std::string(10000, 'f') +
                                           "\r\n[defaults]\r\nfilecount=42\r\n");
    // The key lies behind more than 10000 bytes of filler, so it is found only if reading
    // continues through the short and interrupted reads.
    EXPECT_EQ(ProfileFile(dir.file("korvani.ini"), fs).readInteger("defaults", "filecount", -1),
              42);
}

}  // namespace
}  // namespace korvani
