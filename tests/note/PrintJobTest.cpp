/*
 * Checks the two names made from a note's number and its first keyword: the title of a print job
 * and the name of a PDF file. The first two tests pass the parts as plain values and look at which
 * characters survive. The fixture then opens real notes, to show that the first keyword is taken
 * from the note's own list, also after one has been deleted.
 */
#include "note/PrintJob.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "collection/StartUp.h"
#include "note/OpenNote.h"
#include "storage/RecordFile.h"
#include "support/ScriptedDialogs.h"
#include "support/TempDir.h"

namespace korvani {
namespace {

// Each control character turns into one space, so the tab gives one and the final carriage return
// and line feed give two. An empty keyword drops the colon as well.
TEST(PrintJobName, NamesTheNoteByNumberAndFirstKeyword) {
    const struct {
        const char* number;
        std::string keyword;
        const char* name;
    } cases[] = {
        {"12", "phone", "Korvani note 12: phone"},
        {"0", "Korvani", "Korvani note 0: Korvani"},
        {"7", "", "Korvani note 7"},
        {"5", "caf\xe9 list", "Korvani note 5: caf\xe9 list"},  // code-page bytes stay
        {"5", "tab\there\r\n", "Korvani note 5: tab here  "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(printJobName(c.number, c.keyword), c.name) << c.number << " " << c.keyword;
    }
}

// Stricter than the job title: characters that file systems refuse become spaces, and a run of
// them shrinks to one, so \"a/b\" gives \"a b\". Spaces and dots at the end are dropped before the
// extension, while a dot inside, as in v1.2, stays.
TEST(PrintFileName, IsTheJobsNameAsAFileAnySystemTakes) {
    const struct {
        const char* number;
        std::string keyword;
        const char* name;
    } cases[] = {
        {"12", "phone", "Korvani note 12 phone.pdf"},
        {"7", "", "Korvani note 7.pdf"},
        {"5", "a/b", "Korvani note 5 a b.pdf"},  // no folder of its own
        {"5", "what? <x>|\"y\" *: c:\\d", "Korvani note 5 what x y c d.pdf"},
        {"5", "v1.2", "Korvani note 5 v1.2.pdf"},
        {"5", "etc. ", "Korvani note 5 etc.pdf"},
        {"5", "caf\xe9", "Korvani note 5 caf\xe9.pdf"},
        {"5", "tab\there\r\n", "Korvani note 5 tab here.pdf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(printFileName(c.number, c.keyword), c.name) << c.number << " " << c.keyword;
    }
}

// Note 12 is filed under phone and smith, note 7 under nothing.
class PrintJobOfOpenNote : public ::testing::Test {
protected:
    void SetUp() override {
        std::string index;
        // Note 7 gets a file but no record here, which is what leaves it without keywords.
        for (const TKeyRecord& r :
             {TKeyRecord{0, IntroKeyword}, TKeyRecord{12, "phone"}, TKeyRecord{12, "smith"}}) {
            const auto bytes = r.encode();
            index.append(bytes.begin(), bytes.end());
        }
        test::writeFile("dbase.dat", index);
        test::writeFile("12.dbs", "John 555-0142\r\n");
        test::writeFile("7.dbs", "loose");
        ASSERT_EQ(startUp(state, catalog), 0);
    }

    // Answers a reference so that a call can be nested in another; it lasts until the next open,
    // which replaces the note.
    OpenNote& open(const std::string& number) {
        note.emplace(state, catalog, dialogs, number);
        note->open();
        return *note;
    }

    test::TempDir dir_;
    test::ScopedChdir into_{dir_.path()};
    RunState state;
    KeyCatalog catalog;
    test::ScriptedDialogs dialogs;
    std::optional<OpenNote> note;
};

TEST_F(PrintJobOfOpenNote, UsesTheFirstKeywordTheWindowLists) {
    EXPECT_EQ(printJobName(open("12")), "Korvani note 12: phone");
    // Deleting asks first, so the answer has to be scripted before the call.
    dialogs.script({true});  // delete phone
    ASSERT_TRUE(note->deleteKeyword(0));
    EXPECT_EQ(printJobName(*note), "Korvani note 12: smith");
    EXPECT_EQ(printJobName(open("7")), "Korvani note 7");
}

TEST_F(PrintJobOfOpenNote, TheFileIsNamedAfterTheSameKeyword) {
    EXPECT_EQ(printFileName(open("12")), "Korvani note 12 phone.pdf");
    EXPECT_EQ(printFileName(open("7")), "Korvani note 7.pdf");
}

}  // namespace
}  // namespace korvani
