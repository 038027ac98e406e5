/*
 * Checks how a note's file is named, loaded, saved, created and removed, using real files in a
 * temporary directory. Loading turns line breaks into CR LF and reports whether the caller's
 * buffer changed, while saving writes the buffer as it is. The failure tests hold both sides to
 * the same rule: a failed load leaves the buffer alone and a failed save leaves the old file
 * alone. Save failures come from an injected file layer and, when run as root, from a tmpfs that
 * is really full.
 */
#include "storage/NoteFile.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "storage/Errors.h"
#include "support/CaseNames.h"
#include "support/FailingFileOps.h"
#include "support/TempDir.h"

namespace korvani {
namespace {

using test::readFile;
using test::writeFile;

TEST(NoteFileName, IsTheNumberAndDbs) {
    EXPECT_EQ(NoteFile::fileName(12), "12.dbs");
    EXPECT_EQ(NoteFile::fileName("0"), "0.dbs");
    EXPECT_EQ(NoteFile::fileName(-3), "-3.dbs");
}

struct LoadCase {
    std::string raw;
    std::string text;
};

void PrintTo(const LoadCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.raw);
}

class NoteLoad : public ::testing::TestWithParam<LoadCase> {};

TEST_P(NoteLoad, NormalizesLineBreaksAndStopsAtNul) {
    test::TempDir dir;
    writeFile(dir.file("1.dbs"), GetParam().raw);
    // The buffer starts with text that no row expects, so load must return true in every row, even
    // for the empty file.
    std::string buffer = "old";
    EXPECT_TRUE(NoteFile::load(dir.file("1.dbs"), buffer));
    EXPECT_EQ(buffer, GetParam().text);
}

// A CR LF pair counts as one break and a lone CR or LF as one each, so "\n\r\r\n\r" is read as LF,
// CR, CR LF, CR and gives four breaks. Rows with a NUL pass their length, since the string would
// otherwise end there. In the five-byte row the CR before the NUL still becomes CR LF, and the LF
// after it is dropped.
INSTANTIATE_TEST_SUITE_P(Table, NoteLoad,
                         ::testing::Values(LoadCase{"a\nb\n", "a\r\nb\r\n"},
                                           LoadCase{"A\rB", "A\r\nB"}, LoadCase{"a\r\nb", "a\r\nb"},
                                           LoadCase{"\n\r\r\n\r", "\r\n\r\n\r\n\r\n"},
                                           LoadCase{std::string("ab\0cd\nef", 8), "ab"},
                                           LoadCase{std::string("a\r\0\nb", 5), "a\r\n"},
                                           LoadCase{"", ""}, LoadCase{"caf\xe9\n", "caf\xe9\r\n"}),
                         [](const auto& c) { return test::bytesName(c.param.raw); });

// The comparison is made with the normalized text, not the raw bytes: "a\nb" on disk equals
// "a\r\nb" in the buffer, so load returns false.
TEST(NoteLoad, EqualTextSignalsNoChange) {
    test::TempDir dir;
    writeFile(dir.file("1.dbs"), "");
    std::string buffer;
    EXPECT_FALSE(NoteFile::load(dir.file("1.dbs"), buffer));
    writeFile(dir.file("1.dbs"), "a\nb");
    buffer = "a\r\nb";
    EXPECT_FALSE(NoteFile::load(dir.file("1.dbs"), buffer));
}

TEST(NoteLoad, SizeLimitIs32758Bytes) {
    test::TempDir dir;
    writeFile(dir.file("1.dbs"), std::string(32758, 'a'));
    std::string buffer = "kept";
    EXPECT_TRUE(NoteFile::load(dir.file("1.dbs"), buffer));
    EXPECT_EQ(buffer.size(), 32758u);

    writeFile(dir.file("2.dbs"), std::string(32759, 'a'));
    buffer = "kept";
    try {
        NoteFile::load(dir.file("2.dbs"), buffer);
        FAIL();
    } catch (const PlatformError& e) {
        EXPECT_STREQ(e.what(), "Text greater than 32K");
    }
    EXPECT_EQ(buffer, "kept");
}

// On Linux a plain read-only open of a directory succeeds, so a directory must be refused on
// purpose, with the same message as a missing file.
TEST(NoteLoad, UnopenableFilesSayCannotOpen) {
    test::TempDir dir;
    std::filesystem::create_directory(dir.file("dir.dbs"));
    for (const std::string& path : {dir.file("missing.dbs"), dir.file("dir.dbs")}) {
        std::string buffer = "kept";
        try {
            NoteFile::load(path, buffer);
            FAIL() << path;
        } catch (const PlatformError& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot open file " + path);
        }
        EXPECT_EQ(buffer, "kept");
    }
    // A FIFO is refused at once instead of waiting for a writer.
    ASSERT_EQ(::mkfifo(dir.file("fifo.dbs").c_str(), 0600), 0);
    std::string buffer;
    EXPECT_THROW(NoteFile::load(dir.file("fifo.dbs"), buffer), PlatformError);
}

TEST(NoteSave, WritesTheTextByteForByte) {
    test::TempDir dir;
    NoteFile::save(dir.file("1.dbs"), "abc");
    EXPECT_EQ(readFile(dir.file("1.dbs")), "abc");

    // Loading and saving an untouched note can still change its file: four bytes with LF come back
    // as six with CR LF.
    writeFile(dir.file("2.dbs"), "x\ny\n");
    std::string buffer;
    NoteFile::load(dir.file("2.dbs"), buffer);
    NoteFile::save(dir.file("2.dbs"), buffer);
    EXPECT_EQ(readFile(dir.file("2.dbs")), "x\r\ny\r\n");
}

TEST(NoteSave, FailedSaveLeavesTheOldNoteAndNoTemporaryFile) {
    using Call = test::FailingFileOps::Call;
    test::TempDir dir;
    const std::string path = dir.file("1.dbs");
    writeFile(path, "old text");
    // Each round breaks another step of the save with a fresh layer. Whichever step fails, the
    // message names the note's own path.
    for (auto call : {Call::Open, Call::Write, Call::Fsync, Call::Rename}) {
        test::FailingFileOps fs;
        fs.failOn(call, ENOSPC);
        try {
            NoteFile::save(path, "new text", fs);
            FAIL();
        } catch (const PlatformError& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot create file " + path);
        }
        EXPECT_EQ(readFile(path), "old text");
    }
    // Counted after all four failures: the one entry left is the note itself.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(NoteCreateAndRemove, CreateNeverEmptiesAndRemoveOfMissingIsSilent) {
    test::TempDir dir;
    NoteFile::createEmpty(dir.file("1.dbs"));
    EXPECT_EQ(std::filesystem::file_size(dir.file("1.dbs")), 0u);
    writeFile(dir.file("2.dbs"), "keep me");
    EXPECT_THROW(NoteFile::createEmpty(dir.file("2.dbs")), PlatformError);
    EXPECT_EQ(readFile(dir.file("2.dbs")), "keep me");

    NoteFile::remove(dir.file("2.dbs"));
    EXPECT_FALSE(test::exists(dir.file("2.dbs")));
    EXPECT_NO_THROW(NoteFile::remove(dir.file("2.dbs")));
}

// In a child process with a private mount namespace and a 64 KiB tmpfs: fill the disk, then
// save over an existing note. Exit codes: 0 pass, 77 no namespace allowed, others a failure.
int saveOnFullDisk(const std::string& mountPoint) {
    // The order matters: the mounts are made private before the tmpfs is mounted, or it could
    // spread to the parent's namespace.
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("korvani-full", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0) {
        return 77;
    }
    const std::string path = mountPoint + "/1.dbs";
    writeFile(path, "old text");
    {
        // The inner scope closes the filler before the save starts, while its file goes on taking
        // up the space. A hundred blocks of 4096 bytes far exceed 64 KiB, so the loop ends at the
        // first failed write.
        std::ofstream filler(mountPoint + "/filler", std::ios::binary);
        std::string block(4096, 'f');
        for (int i = 0; i < 100 && filler.write(block.data(), 4096); ++i) {
        }
    }
    try {
        NoteFile::save(path, std::string(20000, 'n'));
        return 1;  // it should not have fitted
    } catch (const PlatformError& e) {
        if (std::string(e.what()) != "Cannot create file " + path) {
            return 2;
        }
    }
    return readFile(path) == "old text" ? 0 : 3;
}

TEST(NoteSave, OnARealFullDiskLeavesTheOldNoteIntact) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a real full disk needs root to mount a tmpfs in a private namespace";
    }
    test::TempDir mountPoint;
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, so it neither returns into the test runner nor runs the
    // destructors and exit handlers copied from the parent.
    if (child == 0) {
        ::_exit(saveOnFullDisk(mountPoint.path()));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) {
        GTEST_SKIP() << "no private mount namespace is permitted here";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the save fitted, 2: wrong message, 3: old text lost";
    // The mount lived only in the child's namespace.
    EXPECT_TRUE(std::filesystem::is_empty(mountPoint.path()));
}

}  // namespace
}  // namespace korvani
