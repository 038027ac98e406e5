// Where a save's bytes go, and what never happens to the file it replaces.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "storage/AtomicWrite.h"
#include "storage/Errors.h"
#include "storage/NoteFile.h"
#include "storage/Paths.h"
#include "storage/ProfileFile.h"
#include "storage/RecordFile.h"
#include "storage/StaleTemporarySweep.h"
#include "support/CaseNames.h"
#include "support/ChildProcess.h"
#include "support/FailingFileOps.h"
#include "support/TempDir.h"

namespace korvani {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::writeFile;

// Pairs an errno value that a failing lstat reports with the exact text the resulting InOutError
// must carry.
struct ErrnoCase {
    int err;
    const char* message;
};

// googletest finds this by argument-dependent lookup, so a failed case is shown as an errno name
// rather than as raw bytes of the struct.
void PrintTo(const ErrnoCase& c, std::ostream* os) {
    *os << test::errnoName(c.err);
}

class ExistenceUnknown : public ::testing::TestWithParam<ErrnoCase> {};

// A name the system cannot answer for is not taken as free (nor as taken): the caller stops.
TEST_P(ExistenceUnknown, IsAnErrorWithTheSystemsMessage) {
    test::TempDir dir;
    test::FailingFileOps failing;
    // Only lstat is made to fail. The folder is empty, so an undisturbed lookup would answer "no
    // such file" and pathExists would return false instead of throwing.
    failing.failOn(test::FailingFileOps::Call::Lstat, GetParam().err);
    try {
        pathExists(failing, dir.file("9.dbs"));
        FAIL() << "no error";
    } catch (const InOutError& e) {
        EXPECT_STREQ(e.what(), GetParam().message);
    }
}

// EACCES has a wording of its own, while the other three fall back to "I/O error" and the errno in
// decimal. Those numbers are Linux's: EIO is 5, ENAMETOOLONG 36 and ENOTCONN 107.
INSTANTIATE_TEST_SUITE_P(Errors, ExistenceUnknown,
                         ::testing::Values(ErrnoCase{EACCES, "File access denied"},
                                           ErrnoCase{EIO, "I/O error 5"},
                                           ErrnoCase{ENOTCONN, "I/O error 107"},
                                           ErrnoCase{ENAMETOOLONG, "I/O error 36"}),
                         test::ByErrno());

TEST(Existence, LooksAtTheNameItself) {
    test::TempDir dir;
    EXPECT_FALSE(pathExists(FileOps::system(), dir.file("9.dbs")));
    // A missing parent folder also means the name is absent. It is an ordinary "no", unlike the
    // errors in the cases above.
    EXPECT_FALSE(pathExists(FileOps::system(), dir.file("9.dbs/under")));
    // The link points at nothing. A lookup that followed it would call the name free, although a
    // directory entry already occupies it.
    fs::create_symlink(dir.file("nowhere"), dir.file("9.dbs"));
    EXPECT_TRUE(pathExists(FileOps::system(), dir.file("9.dbs")));
    // 5000 characters exceed the system's limit for a name, so the real lstat fails with
    // ENAMETOOLONG and that must not turn into false.
    EXPECT_THROW(pathExists(FileOps::system(), dir.file(std::string(5000, 'n'))), InOutError);
}

TEST(SystemPath, RefusesAPathThatANulWouldCutShort) {
    test::TempDir dir;
    writeFile(dir.file("victim.txt"), "victim");
    // A system call reads a path only up to its first NUL, so this one would reach victim.txt
    // itself. The NUL is added as a one-character std::string because a literal beginning with \0
    // would be appended as empty text.
    const std::string cut = dir.file("victim.txt") + std::string(1, '\0') + "/dbase.dat";

    RecordFile index;
    try {
        index.openExisting(cut);
        FAIL() << "opened";
    } catch (const InOutError& e) {
        EXPECT_STREQ(e.what(), "File not found");
    }
    EXPECT_THROW(index.create(cut), InOutError);
    // Record 0 starts at the first byte, so a write that got through would overwrite the beginning
    // of victim.txt.
    EXPECT_THROW(writeRecordAt(FileOps::system(), cut, 0, TKeyRecord{1, "k"}), InOutError);
    EXPECT_THROW(NoteFile::readRaw(cut), PlatformError);
    EXPECT_THROW(NoteFile::save(cut, "text"), PlatformError);
    EXPECT_THROW(NoteFile::createEmpty(cut), PlatformError);
    EXPECT_THROW(NoteFile::remove(cut), InOutError);
    // One comparison covers all the calls above: creating or saving would have changed the text,
    // and removing would have left no file to read.
    EXPECT_EQ(readFile(dir.file("victim.txt")), "victim");
}

// Tells which fsync calls reached a directory.
class FlushWatch : public FileOps {
public:
    // Classifies the descriptor by fstat, since fsync is given no path, then passes the call on so
    // that the flush really happens. Whatever is not a directory counts as a file.
    int fsync(int fd) override {
        struct stat st {};
        ::fstat(fd, &st);
        (S_ISDIR(st.st_mode) ? directories : files)++;
        return FileOps::fsync(fd);
    }
    int files = 0;
    int directories = 0;
};

TEST(AtomicWrite, FlushesTheFileAndThenItsFolder) {
    test::TempDir dir;
    writeFile(dir.file("1.dbs"), "old");
    FlushWatch watch;
    writeFileAtomically(watch, dir.file("1.dbs"), "new");
    EXPECT_EQ(readFile(dir.file("1.dbs")), "new");
    EXPECT_EQ(watch.files, 1);
    // The rename is a change to the folder, not to the file. Without a flush of the folder, a
    // power loss could bring back the old entry even though the new bytes had reached the disk.
    EXPECT_EQ(watch.directories, 1);
}

TEST(AtomicWrite, WritesThroughSymbolicLinksAndKeepsThem) {
    test::TempDir home;
    test::TempDir elsewhere;
    writeFile(elsewhere.file("real.dbs"), "old");
    fs::create_symlink(elsewhere.file("real.dbs"), home.file("hop.dbs"));
    // The save has to follow 1.dbs to hop.dbs to real.dbs. The first step is relative and counts
    // from the link's own folder, not from the process's working directory.
    fs::create_symlink("hop.dbs", home.file("1.dbs"));  // a relative link to a link

    NoteFile::save(home.file("1.dbs"), "new text");

    EXPECT_TRUE(fs::is_symlink(home.file("1.dbs")));
    EXPECT_TRUE(fs::is_symlink(home.file("hop.dbs")));
    EXPECT_EQ(readFile(elsewhere.file("real.dbs")), "new text");
    // The temporary file was made beside the target, so the rename stayed on its file system.
    EXPECT_EQ(std::distance(fs::directory_iterator(home.path()), fs::directory_iterator()), 2);
    // The counts are the two links in one folder and real.dbs in the other, so the save has left
    // no temporary file in either.
    EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere.path()), fs::directory_iterator()), 1);

    // A link whose target is gone gets the target back.
    fs::remove(elsewhere.file("real.dbs"));
    NoteFile::save(home.file("1.dbs"), "again");
    EXPECT_EQ(readFile(elsewhere.file("real.dbs")), "again");

    // A link to itself never reaches a target, so following links has to end in an error instead
    // of going round forever.
    fs::create_symlink("loop.dbs", home.file("loop.dbs"));
    EXPECT_THROW(NoteFile::save(home.file("loop.dbs"), "x"), PlatformError);
}

TEST(AtomicWrite, KeepsThePermissionBitsExactly) {
    test::TempDir dir;
    const std::string path = dir.file("1.dbs");
    writeFile(path, "old");
    ::chmod(path.c_str(), 0664);
    // Under this mask a file created with mode 0664 comes out as 0600, so the replacement gets the
    // right bits only if they are set explicitly after creation. The mask belongs to the whole
    // process and is put back straight after the write.
    const mode_t oldMask = ::umask(077);
    writeFileAtomically(FileOps::system(), path, "new");
    ::umask(oldMask);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // 07777 drops the file type from st_mode and keeps the permission, set-id and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0664u);
}

// The file system as a plain user sees it: root may write anything, which would hide these.
int asPlainUser(const test::TempDir& dir, const std::function<int()>& body) {
    // The child needs to own the folder to create files in it. A failed chown matters only for
    // root: a test run by an ordinary user already owns its folder and may go on.
    if (::chown(dir.path().c_str(), test::PlainUser, test::PlainUser) != 0 && ::geteuid() == 0) {
        return test::ChildCannotRun;
    }
    // The change of user happens in a child process, so this process keeps its own rights for the
    // tests that follow. The result is the body's number, or ChildCannotRun, on which callers
    // skip.
    return test::inChild([&] { return test::becomePlainUser() ? body() : test::ChildCannotRun; });
}

TEST(AtomicWrite, RefusesAFileItsOwnerMadeReadOnly) {
    test::TempDir dir;
    // The body runs in a child, where a googletest failure would not reach this process. Each way
    // to go wrong therefore returns its own number, explained in the message at the end.
    const int code = asPlainUser(dir, [&] {
        const std::string note = dir.file("1.dbs");
        const std::string ini = dir.file("korvani.ini");
        writeFile(note, "old");
        writeFile(ini, "[defaults]\r\nfilecount=3\r\n");
        ::chmod(note.c_str(), 0444);
        ::chmod(ini.c_str(), 0444);
        try {
            NoteFile::save(note, "new");
            return 1;
        } catch (const PlatformError& e) {
            // The message names the path the caller gave, so the whole string is compared and not
            // just its beginning.
            if (std::string(e.what()) != "Cannot create file " + note) {
                return 2;
            }
        }
        ProfileFile settings(ini);
        try {
            // The settings file has the same protection, and the refusal must come out of
            // writeInteger itself, with the wording of ProfileFile rather than of NoteFile.
            settings.writeInteger("defaults", "filecount", 4);
            return 3;
        } catch (const PlatformError& e) {
            if (std::string(e.what()) != "Unable to write to " + ini) {
                return 4;
            }
        }
        if (readFile(note) != "old" || readFile(ini) != "[defaults]\r\nfilecount=3\r\n") {
            return 5;
        }
        // Nothing left behind either.
        return std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()) == 2
                   ? test::ChildPassed
                   : 6;
    });
    if (code == test::ChildCannotRun) {
        GTEST_SKIP() << "cannot take a plain user's view here";
    }
    EXPECT_EQ(code, test::ChildPassed)
        << "1/3: saved anyway, 2/4: wrong message, 5: old text changed, 6: leftovers";
}

TEST(AtomicWrite, SavesInPlaceWhenOnlyTheFolderIsReadOnly) {
    test::TempDir dir;
    const int code = asPlainUser(dir, [&] {
        const std::string note = dir.file("1.dbs");
        writeFile(note, "a longer old text");
        ::chmod(dir.path().c_str(), 0555);
        // Mode 0555 forbids new entries and renames in the folder, so no temporary file can be
        // made. The note itself is still writable, which leaves overwriting it as the only way to
        // save.
        NoteFile::save(note, "short");
        // A write in place has to cut the file to its new length. Without that, "short" over "a
        // longer old text" would read "shortger old text".
        if (readFile(note) != "short") {
            return 1;
        }
        NoteFile::save(note, "now longer than before");
        if (readFile(note) != "now longer than before") {
            return 2;
        }
        try {
            // There is no file to overwrite here, and a new name needs an entry in the read-only
            // folder, so writing in place cannot help and the save must fail.
            NoteFile::save(dir.file("2.dbs"), "a new note needs the folder");
            return 3;
        } catch (const PlatformError&) {
        }
        return test::ChildPassed;
    });
    if (code == test::ChildCannotRun) {
        GTEST_SKIP() << "cannot take a plain user's view here";
    }
    EXPECT_EQ(code, test::ChildPassed) << "1/2: wrong text after the save, 3: new file made";
}

// Another user who may write the collection folder (here a plain one, not sticky, so the
// kernel's own guard for links does not apply) plants links to a file of ours; none of our
// writes follows them, and the file they point to keeps its bytes.
TEST(AtomicWrite, NeverWritesThroughAnotherUsersLink) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "another user's link needs root to plant and to be refused";
    }
    test::TempDir shared;
    test::TempDir mine;
    ::chmod(shared.path().c_str(), 0777);
    const std::string secret = mine.file("private");
    // 74 bytes are two whole records of 37 bytes, so as dbase.dat the file has the length of a
    // proper two-record index and cannot be turned down for its size.
    const std::string bytes(74, 's');
    writeFile(secret, bytes);
    // The chain 3.dbs, hop, private begins with a link of our own and continues through another
    // user's, so judging only the first link's owner would let the write pass.
    fs::create_symlink("hop", shared.file("3.dbs"));  // our own link, to theirs
    const int planted = test::inChild([&] {
        if (!test::becomePlainUser()) {
            return test::ChildCannotRun;
        }
        for (const char* name : {"1.dbs", "hop", "korvani.ini", "dbase.dat"}) {
            // Each name leads to the same private file and is used below by a different writer:
            // atomic save, note, settings and index.
            if (::symlink(secret.c_str(), shared.file(name).c_str()) != 0) {
                return 1;
            }
        }
        return test::ChildPassed;
    });
    if (planted == test::ChildCannotRun) {
        GTEST_SKIP() << "cannot take a plain user's view here";
    }
    ASSERT_EQ(planted, test::ChildPassed);

    // Runs one write and wants a PlatformError with exactly this message. ADD_FAILURE does not
    // stop the test, so one write that gets through does not hide the others.
    auto expectRefused = [&](const std::function<void()>& write, const std::string& message) {
        try {
            write();
            ADD_FAILURE() << "written through the link: " << message;
        } catch (const PlatformError& e) {
            EXPECT_EQ(e.what(), message);
        }
    };
    expectRefused([&] { writeFileAtomically(FileOps::system(), shared.file("1.dbs"), "x"); },
                  "File access denied");
    // The message names 3.dbs, the path that was asked for, not the link or file further along the
    // chain.
    expectRefused([&] { NoteFile::save(shared.file("3.dbs"), "x"); },
                  "Cannot create file " + shared.file("3.dbs"));
    ProfileFile settings(shared.file("korvani.ini"));
    expectRefused([&] { settings.writeInteger("defaults", "filecount", 4); },
                  "Unable to write to " + shared.file("korvani.ini"));
    expectRefused(
        [&] {
            writeRecordAt(FileOps::system(), shared.file("dbase.dat"), 0, {1, "k"});
        },
        "File access denied");
    RecordFile index;
    // Opening the index is already refused, before any record is read or written.
    expectRefused([&] { index.openExisting(shared.file("dbase.dat")); }, "File access denied");

    EXPECT_EQ(readFile(secret), bytes);
    // Five entries are our 3.dbs and the four planted links, and the other folder holds only the
    // private file, so the refused saves left no temporaries behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(shared.path()), fs::directory_iterator()), 5);
    EXPECT_EQ(std::distance(fs::directory_iterator(mine.path()), fs::directory_iterator()), 1);

    // A link of our own to the same file is followed as before.
    fs::create_symlink(secret, mine.file("dbase.dat"));
    // Record 2 begins at byte 74, exactly at the end of the two records' worth already there, so
    // the file grows to 3 * 37 = 111 bytes.
    writeRecordAt(FileOps::system(), mine.file("dbase.dat"), 2, {1, "k"});
    EXPECT_EQ(fs::file_size(secret), 3 * TKeyRecord::Size);
}

// Puts another user's link in the file's place right after its first look, as a program
// racing the write would.
class LinkSwappedIn : public FileOps {
public:
    LinkSwappedIn(std::string path, std::string target)
        : path_(std::move(path)), target_(std::move(target)) {}
    // The real lookup runs first and its result is returned unchanged, so the caller still
    // believes in a regular file after the link has taken its place. The link is made in a child
    // so that it belongs to the other user.
    int lstat(const char* path, struct stat* st) override {
        const int result = FileOps::lstat(path, st);
        if (!swapped && path_ == path) {
            ::unlink(path);
            swapped =
                test::inChild([&] {
                    return test::becomePlainUser() && ::symlink(target_.c_str(), path_.c_str()) == 0
                               ? test::ChildPassed
                               : test::ChildCannotRun;
                }) == test::ChildPassed;
        }
        return result;
    }
    // Becomes true only when the child has made the link, and then prevents a second swap. The
    // test reads it to know that the race took place.
    bool swapped = false;

private:
    std::string path_;
    std::string target_;
};

TEST(RecordWrite, NeverFollowsALinkSwappedInAfterTheLook) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "another user's link needs root to plant and to be refused";
    }
    test::TempDir shared;
    test::TempDir mine;
    ::chmod(shared.path().c_str(), 0777);
    const std::string secret = mine.file("private");
    writeFile(secret, std::string(74, 's'));
    const std::string index = shared.file("dbase.dat");
    // Two records' worth of bytes, so writing record 0 replaces existing data and would land on
    // the first bytes of the private file if the link were followed.
    writeFile(index, std::string(74, 'i'));
    LinkSwappedIn racing(index, secret);
    try {
        writeRecordAt(racing, index, 0, {1, "k"});
        ADD_FAILURE() << "written";
    } catch (const InOutError& e) {
        EXPECT_STREQ(e.what(), "File access denied");
    }
    // Without the swap, the refusal and the unchanged private file would prove nothing about
    // links.
    ASSERT_TRUE(racing.swapped);
    EXPECT_EQ(readFile(secret), std::string(74, 's'));
}

// Sets a file's modification time hours ago.
void ageFile(const std::string& path, int hours) {
    // utimensat takes the access time first and the modification time second; both are set to the
    // same moment.
    const timespec times[2] = {{std::time(nullptr) - hours * 3600, 0},
                               {std::time(nullptr) - hours * 3600, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// In seconds. Files aged by 25 hours are one hour past this limit, and files just written are far
// below it.
constexpr long OneDay = 24 * 3600;

// The sweep asks this about the name inside a temporary's name: ".korvani.ini.7.tmp" gives
// "korvani.ini", which is accepted, and ".notes.txt.123.tmp" gives "notes.txt", which is not.
bool savesOwnBase(std::string_view base) {
    return base == "korvani.ini" || base.ends_with(".dbs");
}

TEST(StaleTemporaries, OnlyOldFilesOfTheSavesOwnNamingGo) {
    test::TempDir dir;
    const std::vector<std::string> stale = {".1.dbs.123456.tmp", ".korvani.ini.7.tmp"};
    const std::vector<std::string> kept = {
        ".2.dbs.99.tmp",       // fresh: a save may still be running
        ".notes.txt.123.tmp",  // not ours
        ".1.dbs.1234567.tmp",  // too many digits
        "1.dbs.123.tmp",       // no leading dot
        ".1.dbs.tmp",          // no number
        "3.dbs",
    };
    // Another user's, however old: in a shared folder it is theirs to remove.
    const std::string theirs = ".5.dbs.123456.tmp";
    for (const auto& name : stale) {
        writeFile(dir.file(name), "half");
        ageFile(dir.file(name), 25);
    }
    for (const auto& name : kept) {
        writeFile(dir.file(name), "keep");
        // The other names are aged past the limit as well, so it is their form that keeps them and
        // not their age. This one has the right form and stays only because it is new.
        if (name != ".2.dbs.99.tmp") {
            ageFile(dir.file(name), 25);
        }
    }
    writeFile(dir.file(theirs), "theirs");
    ageFile(dir.file(theirs), 25);
    // Giving a file away normally needs root. When it fails, the file remains our own and old, so
    // the last check expects it to be swept; when it succeeds, the file must survive.
    const bool foreign = ::chown(dir.file(theirs).c_str(), test::PlainUser, test::PlainUser) == 0;
    // A directory with a fitting name and age must stay, since a save leaves only files behind.
    fs::create_directory(dir.file(".4.dbs.1.tmp"));
    ageFile(dir.file(".4.dbs.1.tmp"), 25);

    StaleTemporarySweep sweep(FileOps::system(), dir.path(), savesOwnBase, OneDay);
    // step returns true once the folder has been read to its end. The limit of 100 rounds turns a
    // sweep that never finishes into failed checks instead of a hanging test.
    for (int steps = 0; steps < 100 && !sweep.step(1000); ++steps) {
    }

    for (const auto& name : stale) {
        EXPECT_FALSE(test::exists(dir.file(name))) << name;
    }
    for (const auto& name : kept) {
        EXPECT_TRUE(test::exists(dir.file(name))) << name;
    }
    EXPECT_TRUE(fs::is_directory(dir.file(".4.dbs.1.tmp")));
    EXPECT_EQ(test::exists(dir.file(theirs)), foreign);
}

// A folder of many files is read a part at a time: each step reads no more entries than it is
// given ("." and ".." count), and the steps together reach every one. A folder lists its
// entries in an order of its own (tmpfs newest first), so there are more stale files than one
// step reads: some are left after the first step whatever the order.
TEST(StaleTemporaries, AFolderOfManyFilesIsSweptAcrossSteps) {
    test::TempDir dir;
    constexpr int Notes = 3000;
    constexpr int Stale = 150;
    constexpr int Step = 100;
    for (int i = 0; i < Notes; ++i) {
        writeFile(dir.file(std::to_string(i) + ".dbs"), "");
    }
    for (int i = 0; i < Stale; ++i) {
        // Gives names such as ".7.dbs.7.tmp". The number has at most three digits, well within
        // what the sweep accepts.
        const std::string name = "." + std::to_string(i) + ".dbs." + std::to_string(i) + ".tmp";
        writeFile(dir.file(name), "half");
        ageFile(dir.file(name), 25);
    }
    const auto staleLeft = [&] {
        int left = 0;
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            left += entry.path().extension() == ".tmp" ? 1 : 0;
        }
        return left;
    };

    StaleTemporarySweep sweep(FileOps::system(), dir.path(), savesOwnBase, OneDay);
    // The folder has 3152 entries with "." and "..", so a step limited to 100 cannot have reached
    // the end.
    ASSERT_FALSE(sweep.step(Step));
    EXPECT_GT(staleLeft(), 0);
    int steps = 1;
    while (steps < 1000 && !sweep.step(Step)) {
        ++steps;
    }
    // The variable counts the steps that returned false, and the final one is added here. 3152 /
    // 100 gives 31 full steps, and the 32nd reads the remaining 52 and finds the end.
    EXPECT_EQ(steps + 1, (Notes + Stale + 2) / Step + 1);  // the last step meets the end
    EXPECT_EQ(staleLeft(), 0);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), Notes);
    // A finished sweep keeps answering that it is done when it is called again.
    EXPECT_TRUE(sweep.step(Step));
}

// An index of 110 records ends 26 bytes short of a tmpfs page, so an append on a full disk
// writes part of a record before it fails.
int appendOnFullDisk(const std::string& mountPoint) {
    if (!test::mountSmallTmpfs(mountPoint)) {
        return test::ChildCannotRun;
    }
    const std::string index = mountPoint + "/dbase.dat";
    {
        RecordFile file;
        file.create(index);
        for (int i = 0; i < 110; ++i) {
            file.write(TKeyRecord{i, "keyword"});
        }
        // The index is completed and closed before the disk is filled, so its 110 records cannot
        // themselves run out of space.
        file.close();
    }
    test::fillDisk(mountPoint);
    try {
        // Records count from 0, so this one starts at byte 110 * 37 = 4070. The 26 bytes up to
        // 4096 fit in the page the file already has, and the other 11 need a new page that the
        // full disk cannot give.
        writeRecordAt(FileOps::system(), index, 110, TKeyRecord{110, "one too many"});
        return 1;
    } catch (const InOutError& e) {
        if (std::string(e.what()) != "Disk full") {
            return 2;
        }
    }
    // The size must be back at 4070. At 4096 the 26-byte fragment would still be there, and the
    // file would no longer be a whole number of records.
    return fs::file_size(index) == 110 * TKeyRecord::Size ? test::ChildPassed : 3;
}

TEST(RecordAppend, OnARealFullDiskLeavesOnlyWholeRecords) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a real full disk needs root to mount a tmpfs in a private namespace";
    }
    test::TempDir mountPoint;
    // The mount and the full disk are confined to the child, which reports by number as in the
    // tests above.
    const int code = test::inChild([&] { return appendOnFullDisk(mountPoint.path()); });
    if (code == test::ChildCannotRun) {
        GTEST_SKIP() << "no private mount namespace is permitted here";
    }
    EXPECT_EQ(code, test::ChildPassed) << "1: it fitted, 2: wrong message, 3: a fragment is left";
}

}  // namespace
}  // namespace korvani
