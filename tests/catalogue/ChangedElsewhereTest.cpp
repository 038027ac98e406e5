// Another program (a second editor, a file-sync service) changes the collection's files while
// this one has them loaded: nothing it wrote is overwritten unasked.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "catalogue/KeywordOperations.h"
#include "catalogue/OpenNote.h"
#include "catalogue/ScriptedDialogs.h"
#include "catalogue/StartUp.h"
#include "storage/RecordFile.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace korvani {
namespace {

namespace fs = std::filesystem;
using test::asked;
using test::readFile;
using test::ScriptedDialogs;
using test::told;
using test::writeFile;

std::string records(const std::vector<TKeyRecord>& list) {
    std::string out;
    for (const auto& r : list) {
        const auto bytes = r.encode();
        out.append(bytes.begin(), bytes.end());
    }
    return out;
}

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
        writeFile("dbase.dat", records({{0, IntroKeyword}, {5, "phone"}, {5, "smith"}}));
        writeFile("5.dbs", "John 555-0142\r\n");
        ASSERT_EQ(StartUp(state, catalog), 0);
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

struct IndexCase {
    const char* name;
    bool replace;  // a new file renamed into place, or the old one rewritten
    std::function<void(ChangedElsewhere&)> flow;
};

class IndexChangedElsewhere : public ChangedElsewhere,
                              public ::testing::WithParamInterface<IndexCase> {};

// Whatever the change, the flow writes nothing, the catalogue shows the new file, and the user
// is asked to try again.
TEST_P(IndexChangedElsewhere, WritesNothingAndReloads) {
    const std::string theirs =
        records({{0, IntroKeyword}, {5, "phone"}, {5, "smith"}, {7, "alpha"}});
    changeElsewhere(fs::absolute("dbase.dat"), theirs, GetParam().replace);

    GetParam().flow(*this);

    EXPECT_EQ(readFile("dbase.dat"), theirs);
    EXPECT_EQ(readFile("korvani.ini"), ini);
    EXPECT_EQ(keywordsOf(catalog),
              (std::vector<std::string>{"alpha", IntroKeyword, "phone", "smith"}));
    ASSERT_FALSE(dialogs.shown.empty());
    EXPECT_EQ(dialogs.shown.back(), told(MessageKind::Information, Messages::IndexReloaded));
    // Once reloaded, the next change goes through.
    dialogs.shown.clear();
    ASSERT_TRUE(CreateNewClick(state, catalog, dialogs, "beta").has_value());
    EXPECT_EQ(readFile("dbase.dat").size(), theirs.size() + TKeyRecord::Size);
}

INSTANTIATE_TEST_SUITE_P(
    Flows, IndexChangedElsewhere,
    ::testing::Values(
        IndexCase{"CreateNew", true,
                  [](ChangedElsewhere& f) {
                      EXPECT_FALSE(CreateNewClick(f.state, f.catalog, f.dialogs, "new"));
                      EXPECT_FALSE(fs::exists("1.dbs"));
                  }},
        IndexCase{"AddToNoteAfterAnInPlaceChange", false,
                  [](ChangedElsewhere& f) {
                      f.state.CurrentNote = "5";
                      EXPECT_FALSE(AddKeywordToNote(f.state, f.catalog, f.dialogs, "john"));
                  }},
        IndexCase{"DeleteFromTheMainWindow", true,
                  [](ChangedElsewhere& f) {
                      f.dialogs.script({true});
                      DelKeyClick(f.state, f.catalog, f.dialogs, f.rowOf("smith"));
                  }},
        IndexCase{"DeleteInTheNoteWindow", true,
                  [](ChangedElsewhere& f) {
                      f.dialogs.script({true});
                      EXPECT_FALSE(DeleteNoteKeyword(f.state, f.catalog, f.dialogs, 2));
                  }},
        IndexCase{"Rename", true,
                  [](ChangedElsewhere& f) {
                      const int row =
                          RenameKeyClick(f.state, f.catalog, f.dialogs, f.rowOf("phone"),
                                         [&](int r) { f.catalog.replaceKeyword(r, "mobile"); });
                      EXPECT_EQ(row, f.rowOf("phone"));  // the same keyword selected again
                  }}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(ChangedElsewhere, TheMainWindowCanTellTheIndexChanged) {
    EXPECT_FALSE(IndexChangedOnDisk(state));
    ASSERT_TRUE(CreateNewClick(state, catalog, dialogs, "beta").has_value());
    EXPECT_FALSE(IndexChangedOnDisk(state));  // our own writes are not a change
    changeElsewhere(fs::absolute("dbase.dat"), records({{0, IntroKeyword}}));
    EXPECT_TRUE(IndexChangedOnDisk(state));
    ReloadCatalogue(state, catalog);
    EXPECT_FALSE(IndexChangedOnDisk(state));
    EXPECT_EQ(keywordsOf(catalog), (std::vector<std::string>{IntroKeyword}));
}

class NoteChangedElsewhere : public ChangedElsewhere {
protected:
    OpenNote& open() {
        state.CurrentNote = "5";
        note.emplace(state, catalog, dialogs);
        note->open();
        note->textChanged();
        return *note;
    }
    std::string question() const { return OpenNote::changedElsewhereQuestion(note->path()); }

    std::optional<OpenNote> note;
};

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
                    records({{0, IntroKeyword}, {5, "phone"}, {0, "xxxxx"}, {5, "mobile"}}));
    EXPECT_FALSE(note->addKeyword("john"));
    EXPECT_NE(note->tiesVersion(), version);
    EXPECT_EQ(note->ties(), (std::vector<std::int32_t>{3, 1}));  // mobile, phone
    EXPECT_EQ(note->keywordOf(0), "mobile");
    EXPECT_EQ(dialogs.shown.back(), told(MessageKind::Information, Messages::IndexReloaded));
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
