// Another program (a second editor, a file-sync service) changes the collection's files while
// this one has them loaded: nothing it wrote is overwritten unasked.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "collection/KeywordOperations.h"
#include "collection/StartUp.h"
#include "note/OpenNote.h"
#include "storage/RecordFile.h"
#include "support/ChildProcess.h"
#include "support/IndexRecords.h"
#include "support/ScriptedDialogs.h"
#include "support/TempDir.h"

namespace korvani {
namespace {

namespace fs = std::filesystem;
using test::asked;
using test::readFile;
using test::recordBytes;
using test::ScriptedDialogs;
using test::told;
using test::writeFile;

// Writes a file from another process, as another program would: the new file is renamed into
// place (a new inode) or written over the old one.
void changeElsewhere(const std::string& path, const std::string& bytes, bool replace = true) {
    const int code = test::inChild([&] {
        const std::string temp = path + ".other";
        writeFile(replace ? temp : path, bytes);
        return replace && std::rename(temp.c_str(), path.c_str()) != 0 ? 1 : test::ChildPassed;
    });
    ASSERT_EQ(code, test::ChildPassed);
}

std::vector<std::string> keywordsOf(const KeyCatalog& catalog) {
    std::vector<std::string> out;
    for (int row = 0; row < catalog.count(); ++row) {
        out.emplace_back(catalog.keyword(row));
    }
    return out;
}

class ChangedElsewhere : public ::testing::Test {
public:
    void SetUp() override {
        writeFile("dbase.dat",
                  recordBytes(0, IntroKeyword) + recordBytes(5, "phone") + recordBytes(5, "smith"));
        writeFile("5.dbs", "John 555-0142\r\n");
        ASSERT_EQ(startUp(state, catalog), 0);
        ini = readFile("korvani.ini");
    }

    int rowOf(const std::string& keyword) const {
        for (int row = 0; row < catalog.count(); ++row) {
            if (catalog.keyword(row) == keyword) {
                return row;
            }
        }
        return -1;
    }

    test::TempDir dir_;
    test::ScopedChdir into_{dir_.path()};
    RunState state;
    KeyCatalog catalog;
    ScriptedDialogs dialogs;
    std::string ini;
};

constexpr const char* Reloaded =
    "The keyword list was changed by another program and has been reloaded. Please try again.";

// Another program appends a record (as a second machine's change arriving through a sync
// service): whatever the flow, it is carried out on the index as it now is, and nothing the
// other program wrote is lost.
struct IndexCase {
    const char* name;
    bool replace;  // a new file renamed into place, or the old one rewritten
    std::function<void(ChangedElsewhere&)> flow;
    std::string expected;  // the whole index afterwards
    std::vector<std::string> keywords;
};

void PrintTo(const IndexCase& c, std::ostream* os) {
    *os << c.name;
}

class IndexChangedElsewhere : public ChangedElsewhere,
                              public ::testing::WithParamInterface<IndexCase> {};

const std::string Intro = recordBytes(0, IntroKeyword);
const std::string Theirs =
    Intro + recordBytes(5, "phone") + recordBytes(5, "smith") + recordBytes(7, "alpha");
const std::string Marker = recordBytes(0, "xxxxx");

TEST_P(IndexChangedElsewhere, IsCarriedOutOnTheNewIndex) {
    changeElsewhere(fs::absolute("dbase.dat"), Theirs, GetParam().replace);

    GetParam().flow(*this);

    EXPECT_EQ(readFile("dbase.dat"), GetParam().expected);
    EXPECT_EQ(keywordsOf(catalog), GetParam().keywords);
    EXPECT_TRUE(dialogs.shown.empty() || dialogs.shown.back().text != Reloaded);
    // What is on disk is what the catalogue holds: the next start shows the same keywords.
    RunState again;
    KeyCatalog fresh;
    startUp(again, fresh);
    auto shown = keywordsOf(catalog);
    auto loaded = keywordsOf(fresh);
    std::sort(shown.begin(), shown.end());
    std::sort(loaded.begin(), loaded.end());
    EXPECT_EQ(shown, loaded);
}

INSTANTIATE_TEST_SUITE_P(
    Flows, IndexChangedElsewhere,
    ::testing::Values(
        IndexCase{"CreateNew",
                  true,
                  [](ChangedElsewhere& f) {
                      EXPECT_TRUE(createNote(f.state, f.catalog, f.dialogs, "new"));
                      EXPECT_TRUE(fs::exists("1.dbs"));
                  },
                  Theirs + recordBytes(1, "new"),
                  {"alpha", IntroKeyword, "new", "phone", "smith"}},
        IndexCase{"AddToNoteAfterAnInPlaceChange",
                  false,
                  [](ChangedElsewhere& f) {
                      EXPECT_TRUE(addKeywordToNote(f.state, f.catalog, f.dialogs, "5", "john"));
                  },
                  Theirs + recordBytes(5, "john"),
                  {"alpha", IntroKeyword, "john", "phone", "smith"}},
        IndexCase{"DeleteFromTheMainWindow",
                  true,
                  [](ChangedElsewhere& f) {
                      f.dialogs.script({true, false});
                      deleteKeyword(f.state, f.catalog, f.dialogs, f.rowOf("smith"));
                  },
                  Intro + recordBytes(5, "phone") + Marker + recordBytes(7, "alpha"),
                  {"alpha", IntroKeyword, "phone"}},
        IndexCase{"DeleteInTheNoteWindow",
                  true,
                  [](ChangedElsewhere& f) {
                      f.dialogs.script({true});
                      EXPECT_TRUE(deleteNoteKeyword(f.state, f.catalog, f.dialogs, 2));
                  },
                  Intro + recordBytes(5, "phone") + Marker + recordBytes(7, "alpha"),
                  {"alpha", IntroKeyword, "phone"}},
        IndexCase{
            "Rename",
            true,
            [](ChangedElsewhere& f) {
                const int row = renameKeyword(f.state, f.catalog, f.dialogs, f.rowOf("phone"),
                                              [&](int r) { f.catalog.replaceKeyword(r, "zebra"); });
                EXPECT_EQ(f.catalog.keyword(row), "zebra");
            },
            Intro + recordBytes(5, "zebra") + recordBytes(5, "smith") + recordBytes(7, "alpha"),
            // Where phone was, as a rename keeps its row until the next start.
            {"alpha", IntroKeyword, "zebra", "smith"}}),
    [](const auto& param) { return std::string(param.param.name); });

// Another program changed the very record or keyword the flow works on: nothing is written,
// the catalogue shows the index as it now is, and the user is asked to try again.
struct OwnRecordCase {
    const char* name;
    std::string theirs;
    std::function<void(ChangedElsewhere&)> flow;
};

void PrintTo(const OwnRecordCase& c, std::ostream* os) {
    *os << c.name;
}

class OwnRecordChangedElsewhere : public ChangedElsewhere,
                                  public ::testing::WithParamInterface<OwnRecordCase> {};

TEST_P(OwnRecordChangedElsewhere, StopsAndSaysSo) {
    changeElsewhere(fs::absolute("dbase.dat"), GetParam().theirs);

    GetParam().flow(*this);

    EXPECT_EQ(readFile("dbase.dat"), GetParam().theirs);
    EXPECT_EQ(readFile("korvani.ini"), ini);
    EXPECT_FALSE(fs::exists("1.dbs"));
    ASSERT_FALSE(dialogs.shown.empty());
    EXPECT_EQ(dialogs.shown.back(), told(MessageKind::Information, Reloaded));
    RunState again;
    KeyCatalog fresh;
    startUp(again, fresh);
    EXPECT_EQ(keywordsOf(catalog), keywordsOf(fresh));
}

const std::string SmithRenamed = Intro + recordBytes(5, "phone") + recordBytes(5, "smyth");
const std::string SmithDeleted = Intro + recordBytes(5, "phone") + Marker;
const std::string SmithMoved = Intro + recordBytes(5, "phone") + recordBytes(9, "smith");

INSTANTIATE_TEST_SUITE_P(
    Flows, OwnRecordChangedElsewhere,
    ::testing::Values(
        OwnRecordCase{
            "CreateNewOfAKeywordAddedThere",
            Intro + recordBytes(5, "phone") + recordBytes(5, "smith") + recordBytes(8, "new"),
            [](ChangedElsewhere& f) {
                EXPECT_FALSE(createNote(f.state, f.catalog, f.dialogs, "new"));
            }},
        OwnRecordCase{
            "AddToNoteOfAKeywordAddedThere",
            Intro + recordBytes(5, "phone") + recordBytes(5, "smith") + recordBytes(8, "john"),
            [](ChangedElsewhere& f) {
                EXPECT_FALSE(addKeywordToNote(f.state, f.catalog, f.dialogs, "5", "john"));
            }},
        OwnRecordCase{"DeleteOfARecordRenamedThere", SmithRenamed,
                      [](ChangedElsewhere& f) {
                          f.dialogs.script({true, true});
                          deleteKeyword(f.state, f.catalog, f.dialogs, f.rowOf("smith"));
                          EXPECT_TRUE(fs::exists("5.dbs"));
                      }},
        OwnRecordCase{"DeleteOfARecordDeletedThere", SmithDeleted,
                      [](ChangedElsewhere& f) {
                          f.dialogs.script({true});
                          EXPECT_FALSE(deleteNoteKeyword(f.state, f.catalog, f.dialogs, 2));
                      }},
        OwnRecordCase{"DeleteOfARecordPointedElsewhere", SmithMoved,
                      [](ChangedElsewhere& f) {
                          f.dialogs.script({true});
                          EXPECT_FALSE(deleteNoteKeyword(f.state, f.catalog, f.dialogs, 2));
                      }},
        OwnRecordCase{"RenameOfARecordRenamedThere", SmithRenamed,
                      [](ChangedElsewhere& f) {
                          const int row =
                              renameKeyword(f.state, f.catalog, f.dialogs, f.rowOf("smith"),
                                            [&](int r) { f.catalog.replaceKeyword(r, "jones"); });
                          EXPECT_EQ(row, -1);  // smith is gone
                      }}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(ChangedElsewhere, TheMainWindowCanTellTheIndexChanged) {
    EXPECT_FALSE(indexChangedOnDisk(state, catalog));
    ASSERT_TRUE(createNote(state, catalog, dialogs, "beta").has_value());
    EXPECT_FALSE(indexChangedOnDisk(state, catalog));  // our own writes are not a change
    changeElsewhere(fs::absolute("dbase.dat"), Intro);
    EXPECT_TRUE(indexChangedOnDisk(state, catalog));
    EXPECT_EQ(refreshCatalogue(state, catalog), IndexRefresh::Reloaded);
    EXPECT_FALSE(indexChangedOnDisk(state, catalog));
    EXPECT_EQ(keywordsOf(catalog), (std::vector<std::string>{IntroKeyword}));
}

// Sets a file's modification time back to what it was, as `touch -r` or `rsync -t` do.
void setModified(const std::string& path, const struct timespec& when) {
    const struct timespec times[2] = {{0, UTIME_OMIT}, when};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

struct timespec modifiedOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_mtim;
}

// Another program reuses the deleted slot in place, with the same size and the modification
// time put back: only the change time tells, and the slot is not written over.
TEST_F(ChangedElsewhere, ASlotReusedInPlaceWithItsTimePutBackIsNotWrittenOver) {
    dialogs.script({true, false});
    deleteKeyword(state, catalog, dialogs, rowOf("smith"));
    ASSERT_EQ(catalog.cache().freeSlot, 2);
    const auto before = modifiedOf("dbase.dat");
    const std::string theirs = Intro + recordBytes(5, "phone") + recordBytes(8, "other");
    changeElsewhere(fs::absolute("dbase.dat"), theirs, false);
    setModified("dbase.dat", before);

    ASSERT_TRUE(createNote(state, catalog, dialogs, "new"));
    EXPECT_EQ(readFile("dbase.dat"), theirs + recordBytes(1, "new"));
    EXPECT_EQ(keywordsOf(catalog),
              (std::vector<std::string>{IntroKeyword, "new", "other", "phone"}));
}

// A file only touched, or written back with the same records, is not a change: nothing is
// loaded again (a rename keeps its row) and the flow goes on.
TEST_F(ChangedElsewhere, AnIndexOnlyTouchedIsNoChange) {
    const int row = renameKeyword(state, catalog, dialogs, rowOf("phone"),
                                  [&](int r) { catalog.replaceKeyword(r, "zebra"); });
    const auto generation = catalog.generation();
    changeElsewhere(fs::absolute("dbase.dat"), readFile("dbase.dat"));  // same bytes, new file
    EXPECT_TRUE(indexChangedOnDisk(state, catalog));
    EXPECT_EQ(refreshCatalogue(state, catalog), IndexRefresh::Touched);
    EXPECT_FALSE(indexChangedOnDisk(state, catalog));

    ASSERT_EQ(::utimensat(AT_FDCWD, "dbase.dat", nullptr, 0), 0);  // touched
    ASSERT_TRUE(createNote(state, catalog, dialogs, "new"));
    EXPECT_EQ(catalog.generation(), generation);
    EXPECT_EQ(catalog.keyword(row + 1), "zebra");  // still where phone sorted, "new" before it
    EXPECT_TRUE(dialogs.shown.empty());
}

// The index went away after start-up (moved by hand or by a sync service): it is never made
// again while the program runs, and the list stays as it is.
TEST_F(ChangedElsewhere, AMissingIndexIsNotMadeAgain) {
    const auto shownBefore = keywordsOf(catalog);
    ASSERT_EQ(test::inChild([] { return std::remove("dbase.dat") == 0 ? 0 : 1; }), 0);

    EXPECT_TRUE(indexChangedOnDisk(state, catalog));
    try {
        refreshCatalogue(state, catalog);
        ADD_FAILURE() << "no error";
    } catch (const PlatformError& e) {
        EXPECT_STREQ(e.what(), "File not found");
    }
    EXPECT_EQ(keywordsOf(catalog), shownBefore);

    const std::vector<std::function<void()>> flows = {
        [&] { createNote(state, catalog, dialogs, "new"); },
        [&] { addKeywordToNote(state, catalog, dialogs, "5", "john"); },
        [&] {
            dialogs.script({true});
            deleteKeyword(state, catalog, dialogs, rowOf("smith"));
        },
        [&] {
            renameKeyword(state, catalog, dialogs, rowOf("phone"),
                          [&](int r) { catalog.replaceKeyword(r, "zebra"); });
        },
    };
    for (const auto& flow : flows) {
        try {
            flow();
            ADD_FAILURE() << "no error";
        } catch (const PlatformError& e) {
            EXPECT_STREQ(e.what(), "File not found");
        }
        EXPECT_FALSE(fs::exists("dbase.dat"));
        EXPECT_EQ(keywordsOf(catalog), shownBefore);
    }
    EXPECT_EQ(readFile("korvani.ini"), ini);
    EXPECT_FALSE(fs::exists("1.dbs"));
}

class NoteChangedElsewhere : public ChangedElsewhere {
protected:
    OpenNote& open() {
        note.emplace(state, catalog, dialogs, "5");
        note->open();
        note->textChanged();
        return *note;
    }
    std::string question() const {
        return "The note file " + note->path() +
               " was changed by another program since it was opened or last saved. Replace it with "
               "the text shown here?";
    }

    std::optional<OpenNote> note;
};

// Another program renames a new version into place while the note is being read: the window
// shows what it read, and the save knows the file is no longer that one.
class RenamedWhileRead : public FileOps {
public:
    explicit RenamedWhileRead(std::function<void()> during) : during_(std::move(during)) {}
    ssize_t read(int fd, void* buf, size_t count) override {
        if (during_) {
            std::exchange(during_, nullptr)();
        }
        return FileOps::read(fd, buf, count);
    }

private:
    std::function<void()> during_;
};

TEST_F(NoteChangedElsewhere, ANoteRenamedIntoPlaceWhileItWasReadIsNotOverwritten) {
    const std::string theirs = "Renamed into place by a sync service\r\n";
    RenamedWhileRead racing([&] { changeElsewhere(fs::absolute("5.dbs"), theirs); });
    state.fs = &racing;
    open();
    state.fs = &FileOps::system();

    dialogs.script({false});
    EXPECT_FALSE(note->save("mine"));
    EXPECT_EQ(readFile("5.dbs"), theirs);
    EXPECT_EQ(dialogs.shown, (std::vector{asked(MessageKind::Warning, question())}));
}

// Edited in place to the same size, with the modification time put back (rsync --inplace -t,
// touch -r): the change time tells, and the bytes confirm it.
TEST_F(NoteChangedElsewhere, AnEditInPlaceWithItsTimePutBackIsNotOverwritten) {
    open();
    const auto before = modifiedOf("5.dbs");
    const std::string theirs = "Jane 555-0199\r\n";
    changeElsewhere(fs::absolute("5.dbs"), theirs, false);
    setModified("5.dbs", before);

    dialogs.script({false});
    EXPECT_FALSE(note->save("mine"));
    EXPECT_EQ(readFile("5.dbs"), theirs);
    EXPECT_EQ(dialogs.shown, (std::vector{asked(MessageKind::Warning, question())}));
}

// Closing with Keep Both: the file keeps the other program's text, this window's goes to a new
// note under twins of the note's keywords, and the window may close.
TEST_F(NoteChangedElsewhere, KeepBothOnClosingKeepsBothTexts) {
    open();
    const std::string theirs = "Jane 555-0199\r\n";
    changeElsewhere(fs::absolute("5.dbs"), theirs);
    dialogs.script({true});  // Save Changes ?
    dialogs.chooseButton(2);
    EXPECT_TRUE(note->closeCheck("mine"));
    EXPECT_EQ(readFile("5.dbs"), theirs);
    EXPECT_EQ(readFile("1.dbs"), "mine");
    ASSERT_EQ(dialogs.buttonsOf.size(), 1u);
    EXPECT_EQ(dialogs.buttonsOf[0], (std::vector<std::string>{"&Yes", "&No", "Keep &Both"}));
    std::vector<std::string> twins;
    for (int row = 0; row < catalog.count(); ++row) {
        if (catalog.noteNumber(row) == 1) {
            twins.emplace_back(catalog.keyword(row));
        }
    }
    ASSERT_EQ(twins.size(), 2u);
    EXPECT_EQ(twins[0].substr(0, 16), "phone (conflict ");
    EXPECT_EQ(twins[1].substr(0, 16), "smith (conflict ");
    EXPECT_EQ(dialogs.shown.back(),
              told(MessageKind::Information,
                   "Your text was saved as a new note under \"" + twins[0] + "\"."));
    EXPECT_FALSE(note->modified());
}

// Touched, or written again with the same bytes (a sync service does both): no question.
TEST_F(NoteChangedElsewhere, ANoteOnlyTouchedIsSavedWithoutAsking) {
    open();
    ASSERT_EQ(::utimensat(AT_FDCWD, "5.dbs", nullptr, 0), 0);
    EXPECT_TRUE(note->save("mine"));
    changeElsewhere(fs::absolute("5.dbs"), "mine");
    note->textChanged();
    EXPECT_TRUE(note->save("mine, then more"));
    EXPECT_EQ(readFile("5.dbs"), "mine, then more");
    EXPECT_EQ(dialogs.shown, (std::vector{told(MessageKind::Information, "Data Saved"),
                                          told(MessageKind::Information, "Data Saved")}));
}

TEST_F(NoteChangedElsewhere, IsReplacedOnlyWhenTheUserSaysSo) {
    open();
    const std::string theirs = "Written by another editor\r\n";
    changeElsewhere(note->path(), theirs);

    dialogs.script({false});
    EXPECT_FALSE(note->save("mine"));
    EXPECT_EQ(readFile("5.dbs"), theirs);
    EXPECT_TRUE(note->modified());  // closing still asks, nothing typed is lost

    // Closing: Save Changes? Yes, then the same question; No keeps the window open.
    dialogs.script({true, false});
    EXPECT_FALSE(note->closeCheck("mine"));
    EXPECT_EQ(readFile("5.dbs"), theirs);

    dialogs.script({true});
    EXPECT_TRUE(note->save("mine"));
    EXPECT_EQ(readFile("5.dbs"), "mine");
    EXPECT_FALSE(note->modified());
    EXPECT_EQ(dialogs.shown, (std::vector{asked(MessageKind::Warning, question()),
                                          asked(MessageKind::Information, "Save Changes ?"),
                                          asked(MessageKind::Warning, question()),
                                          asked(MessageKind::Warning, question()),
                                          told(MessageKind::Information, "Data Saved")}));

    // Our own save is no change: the next one asks nothing more.
    dialogs.shown.clear();
    note->textChanged();
    EXPECT_TRUE(note->save("mine again"));
    EXPECT_EQ(dialogs.shown, (std::vector{told(MessageKind::Information, "Data Saved")}));
}

// The note's keyword ties are Positions; after a reload they are built again from the new file,
// so a line never stands for an entry the other program removed.
TEST_F(NoteChangedElsewhere, ItsKeywordTiesFollowAReloadedIndex) {
    open();
    const auto version = note->tiesVersion();
    changeElsewhere(fs::absolute("dbase.dat"),
                    Intro + recordBytes(5, "phone") + Marker + recordBytes(5, "mobile"));
    ASSERT_EQ(note->addKeyword("john"), 0);  // into the free slot another program left
    EXPECT_NE(note->tiesVersion(), version);
    EXPECT_EQ(note->ties(), (std::vector<std::int32_t>{2, 3, 1}));  // john, mobile, phone
    EXPECT_EQ(note->keywordOf(1), "mobile");
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(NoteChangedElsewhere, ADeletedNoteIsWrittenAgainOnYes) {
    open();
    ASSERT_EQ(test::inChild([&] { return std::remove(note->path().c_str()) == 0 ? 0 : 1; }), 0);
    dialogs.script({true, true});
    EXPECT_TRUE(note->closeCheck("mine"));
    EXPECT_EQ(readFile("5.dbs"), "mine");
    EXPECT_EQ(dialogs.shown.back(), asked(MessageKind::Warning, question()));
}

}  // namespace
}  // namespace korvani
