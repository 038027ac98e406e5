/*
 * Drives an open note through its life against real files in a temporary folder: opening, saving,
 * closing, reading in another file, and adding or deleting keywords. The fixture writes a small
 * collection, starts it up, and then puts a failing file system in the run state, so that a test
 * can make a chosen call fail. Scripted dialogs record what the user is told or asked and supply
 * the answers, and most checks compare that record, the modified mark and the bytes on disk. Two
 * parameterized suites cover the close question and the path made from a typed name.
 */
#include "note/OpenNote.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "collection/StartUp.h"
#include "storage/FailingFileOps.h"
#include "storage/RecordFile.h"
#include "support/ScriptedDialogs.h"
#include "support/TempDir.h"

namespace korvani {
namespace {

namespace fs = std::filesystem;
using test::asked;
using test::readFile;
using test::ScriptedDialogs;
using test::told;
using test::writeFile;
using Call = test::FailingFileOps::Call;

constexpr MessageKind Info = MessageKind::Information;
constexpr MessageKind Error = MessageKind::Error;

// Note 5 has the keywords phone and smith, note 6 photo; each note has its file.
class OpenNoteTest : public ::testing::Test {
protected:
    // The files are written under relative names, so this relies on the fixture having changed
    // into its folder, and they must exist before startUp reads the collection. The failing file
    // system goes in after startUp, so it is the one the notes meet later. Inside the fixture the
    // name fs means that member, not the namespace alias above.
    void SetUp() override {
        std::string index;
        // One record per keyword, not per note: note 5 appears twice, under phone and under smith.
        for (const TKeyRecord& r : {TKeyRecord{0, IntroKeyword}, TKeyRecord{5, "phone"},
                                    TKeyRecord{6, "photo"}, TKeyRecord{5, "smith"}}) {
            const auto bytes = r.encode();
            index.append(bytes.begin(), bytes.end());
        }
        writeFile("dbase.dat", index);
        writeFile("5.dbs", "John 555-0142\r\n");
        writeFile("6.dbs", "summer");
        ASSERT_EQ(startUp(state, catalog), 0);
        state.fs = &fs;
    }

    // emplace destroys the note opened before, so a reference kept from an earlier call is dead
    // after the next one. The text that the note answers goes to the fixture's text member, which
    // plays the window's content.
    OpenNote& open(const std::string& number = "5") {
        note.emplace(state, catalog, dialogs, number);
        text = note->open();
        return *note;
    }

    std::vector<std::string> keywordsOfNote() const {
        std::vector<std::string> out;
        for (int line = 0; line < static_cast<int>(note->ties().size()); ++line) {
            out.emplace_back(note->keywordOf(line));
        }
        return out;
    }

    // The order of members matters: into_ takes its path from dir_, and note is built on state,
    // catalog and dialogs. Being declared after them, the note is also destroyed before them.
    test::TempDir dir_;
    test::ScopedChdir into_{dir_.path()};
    RunState state;
    KeyCatalog catalog;
    test::FailingFileOps fs;
    ScriptedDialogs dialogs;
    std::optional<OpenNote> note;
    std::string text;
};

TEST_F(OpenNoteTest, OpensTheNotesTextAndTiesItsKeywordsInListOrder) {
    open("5");
    EXPECT_EQ(text, "John 555-0142\r\n");
    EXPECT_TRUE(note->loaded());
    EXPECT_FALSE(note->modified());
    EXPECT_EQ(keywordsOfNote(), (std::vector<std::string>{"phone", "smith"}));
    // The path is absolute, although the fixture wrote the file under its bare name.
    EXPECT_EQ(note->path(), dir_.path() + "/5.dbs");
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(OpenNoteTest, AMissingNoteOpensEmptyAndItsSaveWritesIt) {
    // The catalog gets an entry for note 9 while no 9.dbs exists. The ties stay empty all the
    // same, and the note opens unmodified.
    catalog.insertSorted("lost", 9, 9);
    open("9");
    EXPECT_EQ(dialogs.shown, (std::vector{told(Error, "Cannot open file " + note->path())}));
    EXPECT_EQ(text, "");
    EXPECT_TRUE(note->ties().empty());
    EXPECT_FALSE(note->modified());

    // With no file there is nothing to overwrite, so this save goes through, unlike that of a note
    // whose file exists but was refused at opening.
    EXPECT_TRUE(note->save("found again"));
    EXPECT_EQ(readFile("9.dbs"), "found again");
}

TEST_F(OpenNoteTest, ANoteThatExistsButCannotBeLoadedIsNeverSavedOver) {
    // 32759 bytes are already too many to load, so the window holds none of this text and a save
    // would replace it with whatever was typed.
    const std::string big(32759, 'b');
    writeFile("5.dbs", big);
    open("5");
    EXPECT_EQ(dialogs.shown, (std::vector{told(Error, "Text greater than 32K")}));
    note->textChanged();

    EXPECT_FALSE(note->save("typed"));
    EXPECT_EQ(dialogs.shown.back(),
              told(Error, "Not saved: " + note->path() +
                              " could not be loaded when this note was opened, and saving would "
                              "overwrite it."));
    // A refused save leaves the mark set, so the typed text still counts as unsaved.
    EXPECT_TRUE(note->modified());
    EXPECT_EQ(readFile("5.dbs"), big);
}

TEST_F(OpenNoteTest, SaveSaysSoAndAFailedSaveKeepsTheNoteModified) {
    open();
    note->textChanged();
    EXPECT_TRUE(note->save("new text"));
    EXPECT_EQ(dialogs.shown, (std::vector{told(Info, "Data Saved")}));
    EXPECT_FALSE(note->modified());
    EXPECT_EQ(readFile("5.dbs"), "new text");

    note->textChanged();
    // Failing the rename, not the write, shows that the new text reaches the note's name only by
    // that last step: when it fails, the file still holds the text of the save before.
    fs.failOn(Call::Rename, ENOSPC);
    EXPECT_FALSE(note->save("lost?"));
    EXPECT_EQ(dialogs.shown.back(), told(Error, "Cannot create file " + note->path()));
    EXPECT_TRUE(note->modified());
    EXPECT_EQ(readFile("5.dbs"), "new text");
}

// A file system whose close of a note written reports an error, as a network or FUSE one may
// for a write-back: after the data arrived, or after it was lost (the file left empty).
class WriteBackErrors : public FileOps {
public:
    explicit WriteBackErrors(bool lose) : lose_(lose) {}
    int open(const char* path, int flags, mode_t mode) override {
        const int fd = FileOps::open(path, flags, mode);
        // The access mode is a field of its own within the flags, so it has to be masked out
        // before it is compared. The path is searched, not compared, so a temporary file whose
        // name contains the note's counts as well.
        if (fd >= 0 && (flags & O_ACCMODE) != O_RDONLY &&
            std::string_view(path).find("5.dbs") != std::string_view::npos) {
            writing_.insert(fd);
        }
        return fd;
    }
    int close(int fd) override {
        // erase answers how many it removed, so 0 means a descriptor not opened for writing the
        // note, which is closed as usual. Taking the number out also matters because the system
        // hands closed descriptor numbers out again.
        if (writing_.erase(fd) == 0) {
            return FileOps::close(fd);
        }
        if (lose_) {
            // Emptying the file needs the descriptor, so it comes before the real close.
            EXPECT_EQ(::ftruncate(fd, 0), 0);
        }
        FileOps::close(fd);
        // Set after the real close, which could change errno itself. The descriptor is truly
        // closed even though the caller is told it failed.
        errno = EIO;
        return -1;
    }

private:
    bool lose_;
    std::set<int> writing_;
};

TEST_F(OpenNoteTest, AFailedCloseCountsOnlyWhenTheFileLacksTheText) {
    open();
    WriteBackErrors arrived(false);
    state.fs = &arrived;
    note->textChanged();
    // The close reported EIO, yet the save succeeds, because the file does hold the text.
    EXPECT_TRUE(note->save("new text"));
    EXPECT_EQ(dialogs.shown, (std::vector{told(Info, "Data Saved")}));
    EXPECT_FALSE(note->modified());
    // Our own save is no change made elsewhere: the next one asks nothing.
    note->textChanged();
    EXPECT_TRUE(note->save("newer text"));
    EXPECT_EQ(dialogs.shown, (std::vector{told(Info, "Data Saved"), told(Info, "Data Saved")}));
    EXPECT_EQ(readFile("5.dbs"), "newer text");

    WriteBackErrors lost(true);
    state.fs = &lost;
    note->textChanged();
    // Here the same error comes with an emptied file, so the save has to fail and the note stays
    // modified. What the file holds afterwards is not checked.
    EXPECT_FALSE(note->save("lost on the way"));
    EXPECT_EQ(dialogs.shown.back(), told(Error, "Cannot create file " + note->path()));
    EXPECT_TRUE(note->modified());
}

// One row of the close test: whether the note was changed, the replies scripted for the question,
// whether writing fails, and then what closeCheck answers, what the file holds and whether the
// mark is still set.
struct CloseCase {
    const char* name;
    bool modified;
    std::vector<bool> answers;
    bool failSave;
    bool closes;
    std::string fileAfter;
    bool modifiedAfter;
};

void PrintTo(const CloseCase& c, std::ostream* os) {
    *os << c.name;
}

class OpenNoteClose : public OpenNoteTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(OpenNoteClose, AsksOnlyForAChangedNoteAndNeverLosesTheText) {
    const CloseCase& c = GetParam();
    open();
    if (c.modified) {
        note->textChanged();
    }
    for (bool answer : c.answers) {
        dialogs.script({answer});
    }
    if (c.failSave) {
        // Set after the note has been opened, so the failure meets the save made on closing.
        fs.failOn(Call::Write, ENOSPC);
    }
    EXPECT_EQ(note->closeCheck("typed"), c.closes);
    // No reply may be left over: a row that scripts one fails if the question was not asked.
    EXPECT_EQ(dialogs.unusedAnswers(), 0u);
    EXPECT_EQ(readFile("5.dbs"), c.fileAfter);
    EXPECT_EQ(note->modified(), c.modifiedAfter);
    if (c.modified) {
        // The lines below take the first dialog, which needs the list not to be empty.
        ASSERT_FALSE(dialogs.shown.empty());
        EXPECT_EQ(dialogs.shown.front(), asked(Info, "Save Changes ?"));
        // Closing goes on whatever the answer: Escape must not answer No.
        EXPECT_EQ(dialogs.shown.front().style.escape, EscapeAnswer::None);
    } else {
        EXPECT_TRUE(dialogs.shown.empty());
    }
}

// Must stay equal to what SetUp writes to 5.dbs, as the rows use it to say that the file was left
// alone.
const std::string Old = "John 555-0142\r\n";
// Answering No closes the note but leaves its mark set and its file as it was. In the last row the
// answer is Yes but the write fails: closeCheck answers false, so the window stays open with the
// text.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenNoteClose,
    ::testing::Values(CloseCase{"Unchanged", false, {}, false, true, Old, false},
                      CloseCase{"ChangedNo", true, {false}, false, true, Old, true},
                      CloseCase{"ChangedYes", true, {true}, false, true, "typed", false},
                      CloseCase{"ChangedYesSaveFails", true, {true}, true, false, Old, true}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(OpenNoteTest, ReadInReplacesTheTextMarksTheNoteAndLeavesItsFileAlone) {
    open();
    writeFile("letter.txt", "Dear Sir\nYours");
    EXPECT_TRUE(note->readIn(dir_.path() + "/letter.txt", text));
    // The lone line feed came in as a carriage return and line feed, the line end notes use.
    EXPECT_EQ(text, "Dear Sir\r\nYours");
    EXPECT_TRUE(note->modified());
    EXPECT_EQ(readFile("5.dbs"), Old);

    // The same text again is no change; a file that cannot be read changes nothing.
    note->textShown();
    // readIn answers whether the text changed, so false covers both the same text here and the
    // unreadable file below. The mark left by the first read-in is gone after textShown, which
    // lets the next line show that no new one was set.
    EXPECT_FALSE(note->readIn(dir_.path() + "/letter.txt", text));
    EXPECT_FALSE(note->modified());
    // The name is taken as it stands: the stars are not expanded, and no such file exists.
    EXPECT_FALSE(note->readIn(dir_.path() + "/*.*", text));
    EXPECT_EQ(dialogs.shown,
              (std::vector{told(Error, "Cannot open file " + dir_.path() + "/*.*")}));
    EXPECT_EQ(text, "Dear Sir\r\nYours");
    EXPECT_FALSE(note->modified());
}

// A UTF-8 file: accents and the euro sign kept, the rest stood in for, and the user told.
TEST_F(OpenNoteTest, ReadInOfAUtf8FileSaysWhatTheNoteCouldNotKeep) {
    open();
    writeFile("today.txt", "Caf\xC3\xA9 \xE2\x82\xAC 10 \xE2\x86\x92 \xE2\x9C\x93\n");
    EXPECT_TRUE(note->readIn(dir_.path() + "/today.txt", text));
    // The accent's two bytes and the euro sign's three each become one byte, E9 and 80. The arrow
    // becomes two characters and the check mark a question mark.
    EXPECT_EQ(text, "Caf\xE9 \x80 10 -> ?\r\n");
    EXPECT_TRUE(note->modified());
    EXPECT_EQ(dialogs.shown, (std::vector{told(Info,
                                               "Some characters cannot be kept in a note and were "
                                               "replaced:\n→ became ->\n✓ became ?")}));

    // Converted past the limit: refused, nothing changed, nothing said of characters.
    dialogs.shown.clear();
    note->textShown();
    // The arrow takes three bytes in the file and two as \"->\", so the converted text would be
    // 32758 + 2 = 32760 characters.
    writeFile("long.txt", std::string(32758, 'a') + "\xE2\x86\x92");
    EXPECT_FALSE(note->readIn(dir_.path() + "/long.txt", text));
    EXPECT_EQ(dialogs.shown, (std::vector{told(Error, "Text greater than 32K")}));
    EXPECT_EQ(text, "Caf\xE9 \x80 10 -> ?\r\n");
    EXPECT_FALSE(note->modified());
}

TEST_F(OpenNoteTest, KeywordTiesFollowTheirEntriesWhileRowsMove) {
    open();
    const auto work = note->addKeyword("work");
    ASSERT_EQ(work, 2);
    EXPECT_EQ(keywordsOfNote(), (std::vector<std::string>{"phone", "smith", "work"}));
    // Entries sorted in before them move every row; the ties still find theirs.
    catalog.insertSorted("aaa", 7, 10);
    catalog.insertSorted("abc", 7, 11);

    dialogs.script({true});
    EXPECT_TRUE(note->deleteKeyword(0));
    EXPECT_EQ(keywordsOfNote(), (std::vector<std::string>{"smith", "work"}));
    // In the index, phone was the record at position 1, after the introduction at 0. Asking by
    // position shows which entry went, which the list of names alone would not.
    EXPECT_EQ(catalog.rowOfPosition(1), -1);  // phone's entry is gone, not another
    dialogs.script({false});
    EXPECT_FALSE(note->deleteKeyword(1));
    EXPECT_EQ(keywordsOfNote(), (std::vector<std::string>{"smith", "work"}));

    EXPECT_FALSE(note->addKeyword("photo"));  // taken by note 6
    EXPECT_FALSE(note->deleteKeyword(5));
    EXPECT_EQ(dialogs.shown,
              (std::vector{asked(Info, "Are you sure you want to delete \"phone\" ?"),
                           asked(Info, "Are you sure you want to delete \"work\" ?"),
                           told(Info, "Sorry, Keyword already exists."),
                           told(Error, "List index out of bounds")}));
    EXPECT_EQ(note->ties().size(), 2u);
}

// What the read-in chooser makes of the folder it shows and the name typed in its box.
struct ReadInPathCase {
    const char* name;
    const char* folder;
    const char* typed;
    const char* home;
    const char* path;
};
void PrintTo(const ReadInPathCase& c, std::ostream* os) {
    *os << c.name;
}

class ReadInPath : public ::testing::TestWithParam<ReadInPathCase> {};

// Each row gives a folder, a typed name and a home, and expects one path.
TEST_P(ReadInPath, IsTheTypedPathOrTheNameInTheFolder) {
    const ReadInPathCase& k = GetParam();
    EXPECT_EQ(OpenNote::readInPath(k.folder, k.typed, k.home), k.path);
}

// A tilde stands for the home only when a slash follows it and a home is known; otherwise it is
// part of an ordinary name below the folder. The rows for the root and for a home ending in a
// slash make sure that joining the parts does not double the slash.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadInPath,
    ::testing::Values(
        ReadInPathCase{"Relative", "/collection", "text.txt", "/home/me", "/collection/text.txt"},
        ReadInPathCase{"RelativeBelow", "/collection", "docs/a.txt", "/home/me",
                       "/collection/docs/a.txt"},
        ReadInPathCase{"InTheRoot", "/", "a.txt", "/home/me", "/a.txt"},
        ReadInPathCase{"Absolute", "/collection", "/home/me/text.txt", "/root",
                       "/home/me/text.txt"},
        ReadInPathCase{"Home", "/collection", "~/text.txt", "/home/me", "/home/me/text.txt"},
        ReadInPathCase{"HomeWithASlash", "/collection", "~/docs/a.txt", "/home/me/",
                       "/home/me/docs/a.txt"},
        ReadInPathCase{"TildeInAName", "/collection", "~text.txt", "/home/me",
                       "/collection/~text.txt"},
        ReadInPathCase{"NoHome", "/collection", "~/text.txt", "", "/collection/~/text.txt"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace korvani
