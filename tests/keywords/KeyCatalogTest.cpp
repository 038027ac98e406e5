/*
 * Checks that KeyCatalog keeps each keyword with its own note number and position, whichever way
 * rows are added, renamed or removed. Small cases spell out the expected rows, errors and observer
 * events. Larger ones compare the catalogue with a second source: assign() with a catalogue filled
 * by single insertions, and a long run of edits with a plain vector changed in step.
 */
#include "keywords/KeyCatalog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "storage/Errors.h"

namespace korvani {
namespace {

// Copies the text out in row order, so the result stays valid when the catalogue changes
// afterwards.
std::vector<std::string> keywords(const KeyCatalog& c) {
    std::vector<std::string> out;
    for (int i = 0; i < c.count(); ++i) {
        out.emplace_back(c.keyword(i));
    }
    return out;
}

// Records each notification with the row count the catalogue had at that moment.
class RecordingObserver : public CatalogObserver {
public:
    // The catalogue has to outlive the observer's use, because every event reads its count.
    explicit RecordingObserver(const KeyCatalog& c) : catalog_(c) {}
    std::vector<std::string> events;

    void aboutToInsert(int row) override { note("aboutToInsert", row); }
    void inserted(int row) override { note("inserted", row); }
    void aboutToRemove(int row) override { note("aboutToRemove", row); }
    void removed(int row) override { note("removed", row); }
    // The keyword is read back during the call, which shows that the new text is already in place
    // when the observer is told.
    void keywordReplaced(int row) override {
        note("keywordReplaced", row);
        events.back() += " " + std::string(catalog_.keyword(row));
    }
    // A reset concerns no single row, so -1 is logged in its place.
    void aboutToReset() override { note("aboutToReset", -1); }
    void reset() override { note("reset", -1); }

private:
    // The count tells whether the call came before or after the change: a first insertion logs
    // "aboutToInsert 0 of 0" and then "inserted 0 of 1".
    void note(const char* what, int row) {
        events.push_back(std::string(what) + " " + std::to_string(row) + " of " +
                         std::to_string(catalog_.count()));
    }
    const KeyCatalog& catalog_;
};

TEST(KeyCatalog, InsertsAtSortedRowAfterEqualKeys) {
    KeyCatalog c;
    EXPECT_EQ(c.insertSorted("phone", 1, 0), 0);
    EXPECT_EQ(c.insertSorted("apple", 2, 1), 0);
    // Case does not count for the order, so "Phone" ties with "phone" in row 1 and goes after it,
    // to row 2.
    EXPECT_EQ(c.insertSorted("Phone", 3, 2), 2);
    EXPECT_EQ(c.insertSorted("PHONE", 4, 3), 3);
    EXPECT_EQ(c.insertSorted("zoo", 5, 4), 4);
    // This is the row where an insertion would go: past the three twins in rows 1 to 3, hence 4.
    // "ph" sorts before "phone" as its prefix, hence 1.
    EXPECT_EQ(c.sortedRow("phone"), 4);
    EXPECT_EQ(c.sortedRow("ph"), 1);

    EXPECT_EQ(keywords(c), (std::vector<std::string>{"apple", "phone", "Phone", "PHONE", "zoo"}));
    EXPECT_EQ(c.noteNumber(2), 3);
    EXPECT_EQ(c.position(3), 3);
    EXPECT_EQ(c.rowOfPosition(4), 4);
    EXPECT_EQ(c.rowOfPosition(9), -1);
    // Unlike the order, this match is case-sensitive, and a prefix is not enough.
    EXPECT_TRUE(c.containsExact("Phone"));
    EXPECT_FALSE(c.containsExact("pHONE"));
    EXPECT_FALSE(c.containsExact("phon"));
}

TEST(KeyCatalog, RowAccessorsRejectRowsOutOfRange) {
    KeyCatalog c;
    EXPECT_THROW(c.keyword(0), ListIndexError);
    c.insertSorted("a", 1, 0);
    // With a single row, these are the nearest invalid rows on either side.
    for (int row : {-1, 1}) {
        EXPECT_THROW(c.keyword(row), ListIndexError);
        EXPECT_THROW(c.noteNumber(row), ListIndexError);
        EXPECT_THROW(c.noteText(row), ListIndexError);
        EXPECT_THROW(c.position(row), ListIndexError);
        EXPECT_THROW(c.replaceKeyword(row, "b"), ListIndexError);
        EXPECT_THROW(c.remove(row), ListIndexError);
    }
    // The refused rename and removal must leave the catalogue as it was.
    EXPECT_EQ(c.count(), 1);
    EXPECT_EQ(c.keyword(0), "a");
}

TEST(KeyCatalog, NoteTextIsDecimal) {
    KeyCatalog c;
    c.insertSorted("a", 0, 0);
    c.insertSorted("b", -12, 1);
    c.insertSorted("c", 2147483647, 2);
    EXPECT_EQ(c.noteText(0), "0");
    EXPECT_EQ(c.noteText(1), "-12");
    EXPECT_EQ(c.noteText(2), "2147483647");
}

TEST(KeyCatalog, ObserverHearsBeforeAndAfterEveryChange) {
    KeyCatalog c;
    RecordingObserver obs(c);
    c.setObserver(&obs);

    c.insertSorted("m", 1, 0);
    c.insertSorted("a", 2, 1);
    c.replaceKeyword(0, "zzz");
    // A rename stays in its row, even out of order.
    EXPECT_EQ(keywords(c), (std::vector<std::string>{"zzz", "m"}));
    c.remove(1);
    // Replacing everything is announced as one reset, not row by row. The first count is that of
    // the old rows, 1, and the second that of the new ones, 2.
    c.assign({{"x", 1, 0}, {"b", 2, 1}});
    c.clear();

    EXPECT_EQ(obs.events, (std::vector<std::string>{"aboutToInsert 0 of 0", "inserted 0 of 1",  //
                                                    "aboutToInsert 0 of 1", "inserted 0 of 2",  //
                                                    "keywordReplaced 0 of 2 zzz",               //
                                                    "aboutToRemove 1 of 2", "removed 1 of 1",   //
                                                    "aboutToReset -1 of 1", "reset -1 of 2",    //
                                                    "aboutToReset -1 of 2", "reset -1 of 0"}));
}

// Rows that compare equal must come out in the order of their entries, as they do when inserted
// singly, so the bulk sort has to be stable.
TEST(KeyCatalog, AssignOrdersLikeOneByOneInsertion) {
    // Case and accent twins, exact duplicates and prefixes, shuffled.
    std::vector<std::string> words = {"phone", "Phone",   "PHONE", "ph",    "phones", "caf\xE9",
                                      "cafe",  "Caf\xC9", "CAFE",  "smith", "smith",  "Smith",
                                      "",      "a",       "A",     "\xE0",  "b",      "xmasJohn",
                                      "xmas",  "XMAS",    "9",     "z-z",   "zz",     "\xD7"};
    // Long keywords that tie over their first eight or sixteen letters, and NUL bytes.
    for (const std::string& w :
         {std::string("keyword number 1"), std::string("Keyword Number 1"),
          std::string("keyword number 10"), std::string("keyword numb\xE9r 1"),
          std::string("keyword numbe"), std::string("KEYWORD NUMBER 1"), std::string("ab\0", 3),
          std::string("ab"), std::string("ab\0c", 4), std::string("abcdefgh"),
          std::string("abcdefghi"), std::string("ABCDEFGH\xC9"), std::string("abcdefghe"),
          std::string("abcdefghijklmnop"), std::string("abcdefghijklmnopq"),
          std::string("ABCDEFGHIJKLMNOP"), std::string("abcdefghijklmno\xFF")}) {
        words.push_back(w);
    }
    // Makes both case twins and exact duplicates: i = 0 gives "k0a", 37 gives "k0A" and 74 gives
    // "k0a" again.
    for (int i = 0; i < 200; ++i) {
        words.push_back("k" + std::to_string(i % 37) + (i % 2 ? "A" : "a"));
    }
    // The fixed seed makes a failure repeatable.
    std::mt19937 rng(7);
    std::shuffle(words.begin(), words.end(), rng);

    KeyCatalog oneByOne;
    std::vector<KeyCatalog::Entry> entries;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // The index goes into both numbers, so even rows with identical text can be told apart and
        // a swap among them is noticed.
        const auto p = static_cast<std::int32_t>(i);
        oneByOne.insertSorted(words[i], p * 10, p);
        entries.push_back({words[i], p * 10, p});
    }
    KeyCatalog assigned;
    // This row must be gone after assign(), which replaces the contents and does not add to them.
    assigned.insertSorted("left over", 1, 1);
    assigned.assign(entries);

    ASSERT_EQ(assigned.count(), oneByOne.count());
    for (int r = 0; r < assigned.count(); ++r) {
        EXPECT_EQ(assigned.keyword(r), oneByOne.keyword(r)) << r;
        EXPECT_EQ(assigned.noteNumber(r), oneByOne.noteNumber(r)) << r;
        EXPECT_EQ(assigned.position(r), oneByOne.position(r)) << r;
    }
}

TEST(KeyCatalog, AssignRawTakesKeywordsFromTheArena) {
    KeyCatalog c;
    // Unused bytes between the keywords, as when deleted records are skipped.
    c.assignRaw("betaxxxxxAlphaalpha", {{0, 4, 1, 0}, {9, 5, 2, 2}, {14, 5, 3, 3}});
    EXPECT_EQ(keywords(c), (std::vector<std::string>{"Alpha", "alpha", "beta"}));
    EXPECT_EQ(c.position(0), 2);
    EXPECT_EQ(c.position(2), 0);
    // Offset 2 and length 2 end at 4, past the three bytes given.
    EXPECT_THROW(c.assignRaw("abc", {{2, 2, 0, 0}}), std::out_of_range);
}

// Renames and deletions leave dead text in the arena until it is packed; whatever the
// packing does, every row must keep its own keyword. Passing a row's own keyword back in
// must work too, though it points into the arena that is growing.
TEST(KeyCatalog, KeywordsSurviveArenaCompaction) {
    KeyCatalog c;
    std::vector<std::string> model;
    // An ASSERT inside a lambda leaves only the lambda, so the test goes on after a mismatch; step
    // tells where it was.
    auto check = [&](const char* step) { ASSERT_EQ(keywords(c), model) << step; };
    for (int i = 0; i < 100; ++i) {
        const std::string kw = "keyword number " + std::to_string(1000 + i);
        // The model uses the row that insertSorted() returns. It could not work it out by sorting,
        // since the renames below leave rows out of order.
        model.insert(model.begin() + c.insertSorted(kw, i, i), kw);
    }
    check("insert");
    for (int round = 0; round < 5; ++round) {
        for (int row = 0; row < c.count(); row += 3) {
            const std::string kw = "renamed " + std::to_string(round) + "/" + std::to_string(row);
            c.replaceKeyword(row, kw);
            model[static_cast<std::size_t>(row)] = kw;
        }
        check("rename");
        c.replaceKeyword(1, c.keyword(2));
        model[1] = model[2];
        const std::string copied = model[0];
        model.insert(model.begin() + c.insertSorted(c.keyword(0), 0, 999), copied);
        check("own keyword");
        // Goes from the last row down, so that a removal does not shift the rows still to be
        // visited. Stopping at 30 keeps rows for the later rounds: the first goes from 101 to 75,
        // and the last stops at 30.
        for (int row = c.count() - 1; row >= 0 && c.count() > 30; row -= 4) {
            c.remove(row);
            model.erase(model.begin() + row);
        }
        check("remove");
    }
    while (!c.empty()) {
        c.remove(0);
        model.erase(model.begin());
        check("remove all");
    }
    // A catalogue emptied row by row must still take new keywords.
    c.insertSorted("fresh", 1, 1);
    EXPECT_EQ(c.keyword(0), "fresh");
}

}  // namespace
}  // namespace korvani
