/*
 * Tests three ways of finding things: the first keyword with a given prefix, the notes that
 * contain a word, and the next occurrence in one text. Most cases fill a catalogue in memory and
 * write the few note files they need to a temporary directory. The larger ones run a generator for
 * a whole collection, load it with StartUp and compare GlobalSearch with a plain row-by-row search
 * kept here as the reference. The order of rows, the point where an unloadable note stops the
 * search and the text of the error are all part of what is compared.
 */
#include "catalogue/Searching.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "catalogue/Collation.h"
#include "catalogue/StartUp.h"
#include "storage/Errors.h"
#include "storage/NoteFile.h"
#include "support/TempDir.h"

namespace korvani {

// Found by the test framework through the type's namespace.
void PrintTo(const SearchHit& hit, std::ostream* os) {
    *os << "(" << hit.Keyword << ", " << hit.NoteNumber << ")";
}

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using test::readFile;
using test::writeFile;

// A fresh directory per test, made the current directory as the program's start directory is.
class SearchingTest : public ::testing::Test {
protected:
    // Both directories are the temporary one, so the paths that notePath builds for note() and for
    // the search lead to the same files.
    void SetUp() override {
        state.StartDir = dir_.path();
        state.DataDir = dir_.path();
    }

    void note(std::int32_t number, std::string_view text) {
        writeFile(state.notePath(std::to_string(number)), std::string(text));
    }

    // Goes through notePath as well, so the expected message carries the same path the search
    // tried to open.
    std::string missingMessage(std::int32_t number) const {
        return "Cannot open file " + state.notePath(std::to_string(number));
    }

    // The position counts up with every call, whatever row the keyword sorts into, so rows need
    // not follow the order of the calls.
    int add(std::string_view keyword, std::int32_t noteNumber) {
        return catalog.insertSorted(keyword, noteNumber, nextPosition_++);
    }

    int rowOf(std::string_view keyword) const {
        for (int row = 0; row < catalog.count(); ++row) {
            if (catalog.keyword(row) == keyword) {
                return row;
            }
        }
        // No such keyword. A caller that passes the result on as a row must name a keyword it has
        // added.
        return -1;
    }

    test::TempDir dir_;
    RunState state;
    KeyCatalog catalog;

private:
    // Must stay below dir_: it is initialised from that directory's path, and members are
    // destroyed in reverse order, so it goes before the directory does.
    test::ScopedChdir into_{dir_.path()};
    std::int32_t nextPosition_ = 0;
};

// ---- SelectByPrefix ----

struct PrefixCase {
    const char* text;
    const char* expected;  // keyword of the row found, or nullptr for none
};

// Without a PrintTo the framework would show the struct as raw bytes. The quotes make the empty
// text visible.
void PrintTo(const PrefixCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

// TEST_P needs a fixture that also has the parameter interface; SearchingTest alone would only do
// for TEST_F.
class SelectByPrefixTest : public SearchingTest,
                           public ::testing::WithParamInterface<PrefixCase> {};

TEST_P(SelectByPrefixTest, FindsTheFirstRowBeginningWithTheText) {
    for (const char* keyword : {"Double click here for an intro", "phone", "photo", "xmasJohn"}) {
        add(keyword, 0);
    }
    const int row = SelectByPrefix(catalog, GetParam().text);
    if (GetParam().expected == nullptr) {
        EXPECT_EQ(row, -1);
    } else {
        ASSERT_GE(row, 0);
        EXPECT_EQ(catalog.keyword(row), GetParam().expected);
    }
}

// "ph" fits both phone and photo and gives the earlier row. "Ph" finds nothing, as case counts
// here although the sorting ignores it, and the empty text finds nothing rather than row 0. A text
// longer than the keyword, such as "phones", does not match either.
INSTANTIATE_TEST_SUITE_P(Cases, SelectByPrefixTest,
                         ::testing::Values(PrefixCase{"ph", "phone"}, PrefixCase{"phot", "photo"},
                                           PrefixCase{"photo", "photo"}, PrefixCase{"Ph", nullptr},
                                           PrefixCase{"", nullptr}, PrefixCase{"phones", nullptr},
                                           PrefixCase{"x", "xmasJohn"},
                                           PrefixCase{"Double click here for an intro!", nullptr}));

TEST_F(SearchingTest, SelectByPrefixFollowsListOrderAfterARename) {
    add("alpha", 1);
    add("beta", 2);
    add("gamma", 3);
    catalog.replaceKeyword(2, "abacus");  // now out of order: alpha, beta, abacus

    // The lowest row wins, not the lowest keyword: "a" gives alpha in row 0 although abacus would
    // sort before it. "ab" has to get past alpha and beta to row 2, and "g" finds nothing because
    // gamma was the keyword replaced.
    EXPECT_EQ(SelectByPrefix(catalog, "a"), 0);
    EXPECT_EQ(SelectByPrefix(catalog, "ab"), 2);
    EXPECT_EQ(SelectByPrefix(catalog, "g"), -1);
}

// Keywords over a few letters in both cases and with accents, where the case-blind sorted
// order interleaves keywords a byte-exact prefix tells apart; the answer must be the first row
// a scan finds, in order and after renames have put rows out of place.
TEST(SelectByPrefixOrderTest, FindsWhatARowByRowScanFinds) {
    const std::string letters = "aAb \xE1\xC1\xE9";
    // A fixed seed, so a failing run can be repeated with the same keywords.
    std::mt19937 rng(5);
    std::vector<KeyCatalog::Entry> entries;
    for (int i = 0; i < 3000; ++i) {
        // Lengths run from 0 to 5, so empty keywords and many duplicates are in the list.
        std::string keyword(rng() % 6, ' ');
        for (char& c : keyword) {
            c = letters[rng() % letters.size()];
        }
        entries.push_back({keyword, i, i});
    }
    KeyCatalog catalog;
    catalog.assign(std::move(entries));

    // The first of these has seven letters and no keyword here has more than five, so it can never
    // match. The loops add every prefix of one, two and three letters: 7 + 49 + 343.
    std::vector<std::string> prefixes{"aaaaaaa", "\xE1\xE1\xE1\xE1"};
    for (char a : letters) {
        prefixes.emplace_back(1, a);
        for (char b : letters) {
            prefixes.push_back({a, b});
            for (char c : letters) {
                prefixes.push_back({a, b, c});
            }
        }
    }
    const auto expectSameAsScan = [&] {
        for (const std::string& prefix : prefixes) {
            int first = -1;
            // The loop ends at the first match, so first is the lowest matching row, or -1 when
            // there is none.
            for (int row = 0; row < catalog.count() && first < 0; ++row) {
                first = beginsWith(catalog.keyword(row), prefix) ? row : -1;
            }
            ASSERT_EQ(SelectByPrefix(catalog, prefix), first) << "prefix \"" << prefix << "\"";
        }
    };
    expectSameAsScan();

    // The last row now holds a keyword that belongs far up the list, and row 7 below one that
    // belongs further down, so rows are misplaced in both directions.
    catalog.replaceKeyword(2999, "A");  // out of place
    catalog.replaceKeyword(7, "bbb");
    expectSameAsScan();
    // Takes away the misplaced "A" with its row, while "bbb" is still out of place when the next
    // keyword is inserted.
    catalog.remove(catalog.count() - 1);
    catalog.insertSorted("ab", 0, 0);
    expectSameAsScan();

    // Renames, additions and deletions in any mix: the rows not listed as misplaced stay in
    // order, and the answer stays the scan's.
    const auto randomKeyword = [&] {
        std::string keyword(rng() % 6, ' ');
        for (char& c : keyword) {
            c = letters[rng() % letters.size()];
        }
        return keyword;
    };
    for (int step = 0; step < 60; ++step) {
        // The modulus cannot become zero: the list starts with 3000 rows and 60 steps remove 60 at
        // most.
        const int row = static_cast<int>(rng() % static_cast<unsigned>(catalog.count()));
        switch (rng() % 3) {
            case 0:
                catalog.replaceKeyword(row, randomKeyword());
                break;
            case 1:
                catalog.insertSorted(randomKeyword(), 0, 0);
                break;
            default:
                catalog.remove(row);
        }
        // Has to be in ascending order itself, since binary_search below relies on it.
        const std::vector<int>& misplaced = catalog.misplacedRows();
        int previous = -1;
        for (int r = 0; r < catalog.count(); ++r) {
            if (std::binary_search(misplaced.begin(), misplaced.end(), r)) {
                continue;
            }
            if (previous >= 0) {
                // Only neighbours among the remaining rows are compared, which is enough to show
                // the whole chain in order. Equal keywords are allowed, hence 0 as well as
                // negative results.
                ASSERT_LE(collate(catalog.keyword(previous), catalog.keyword(r)), 0)
                    << "rows " << previous << " and " << r << " after step " << step;
            }
            previous = r;
        }
        expectSameAsScan();
    }
    // Shows that the steps really left rows out of place; with a list still in order the loop
    // would have tested much less.
    EXPECT_FALSE(catalog.inOrder());
}

// ---- GlobalSearch ----

TEST_F(SearchingTest, KeywordHitsAreListedWithoutReadingTheirNotes) {
    add("phone", 3);
    add("photo", 4);
    add("xmasJohn", 1);  // notes 1 and 2 do not exist: reading them would stop the search
    add("xmasSusan", 2);
    // Note 3 is a hit through its text alone, as phone does not begin with the word. Note 4 is
    // read and has no match, so photo is not listed.
    note(3, "Smith 555-1234\r\nsend xmas card\r\n");
    note(4, "camera");

    const SearchResult result = GlobalSearch(state, catalog, "xmas");

    EXPECT_EQ(result.error, std::nullopt);
    EXPECT_THAT(result.rows, ElementsAre(SearchHit{"phone", 3}, SearchHit{"xmasJohn", 1},
                                         SearchHit{"xmasSusan", 2}));
    EXPECT_EQ(result.selected, 0);
}

TEST_F(SearchingTest, IsCaseSensitiveForKeywordsAndNotes) {
    add("maxwell", 1);
    add("smith", 2);
    note(1, "maxwell smith");
    note(2, "call maxwell");

    // Written in lower case this word would match a keyword and both notes. With no rows there is
    // nothing to select, hence -1.
    const SearchResult result = GlobalSearch(state, catalog, "Maxwell");

    EXPECT_EQ(result.error, std::nullopt);
    EXPECT_THAT(result.rows, IsEmpty());
    EXPECT_EQ(result.selected, -1);
}

TEST_F(SearchingTest, ListsByKeywordInSortedOrderWithEqualKeysInRowOrder) {
    add("smith", 5);
    add("maxwell", 5);  // two keywords reach one note: listed under each
    add("zulu", 6);
    add("john", 7);
    add("John", 8);  // equal to john for sorting, so it stays after it
    add("other", 9);
    // The renamed keyword keeps the fifth row, between other and zulu. That it is listed first
    // below shows that hits are sorted by keyword and not taken in row order.
    catalog.replaceKeyword(rowOf("smith"), "aardvark");  // out of order now
    note(5, "phone 555-0100");
    note(6, "555");
    note(7, "x555");
    note(8, "555x");
    note(9, "nothing here");

    const SearchResult result = GlobalSearch(state, catalog, "555");

    EXPECT_EQ(result.error, std::nullopt);
    EXPECT_THAT(result.rows,
                ElementsAre(SearchHit{"aardvark", 5}, SearchHit{"john", 7}, SearchHit{"John", 8},
                            SearchHit{"maxwell", 5}, SearchHit{"zulu", 6}));
    EXPECT_EQ(result.selected, 0);
}

TEST_F(SearchingTest, EmptyWordListsNothingButStillReadsEveryNote) {
    add("alpha", 1);
    add("beta", 2);
    note(1, "text");
    note(2, "");
    const SearchResult clean = GlobalSearch(state, catalog, "");
    EXPECT_EQ(clean.error, std::nullopt);
    EXPECT_THAT(clean.rows, IsEmpty());
    EXPECT_EQ(clean.selected, -1);

    // Note 3 has no file. An empty word can have no hit, so the error can only come from reading
    // the notes all the same.
    add("gamma", 3);
    const SearchResult stopped = GlobalSearch(state, catalog, "");
    EXPECT_EQ(stopped.error, missingMessage(3));
    EXPECT_THAT(stopped.rows, IsEmpty());
}

struct StopCase {
    const char* name;
    bool oversize;  // else missing
};

void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

class GlobalSearchStopTest : public SearchingTest,
                             public ::testing::WithParamInterface<StopCase> {};

TEST_P(GlobalSearchStopTest, KeepsExactlyTheHitsOfEarlierRows) {
    add("alpha", 1);
    add("beta", 2);
    add("delta", 1);   // its note was read fine before, still listed
    add("gamma", 3);   // unloadable
    add("omega", 4);   // a hit in a later row, never reached
    add("zz top", 9);  // a keyword hit after the stop, never reached either
    // With the two letters added below, note 1 is exactly MaxLoadBytes long and must still load;
    // one byte more is what the oversize case uses.
    std::string full(NoteFile::MaxLoadBytes - 2, 'a');
    note(1, full + "zz");  // at the size limit, word in the last bytes
    note(2, "no");
    note(4, "zz");
    // In the other case note 3 is simply never written. Note 9 is missing in both, which must not
    // show, as the search stops before its row.
    if (GetParam().oversize) {
        // Filled with the letter searched for, so a search that looked into the text before
        // checking its size would list gamma.
        note(3, std::string(NoteFile::MaxLoadBytes + 1, 'z'));
    }

    const SearchResult result = GlobalSearch(state, catalog, "zz");

    EXPECT_EQ(result.error,
              GetParam().oversize ? std::string("Text greater than 32K") : missingMessage(3));
    EXPECT_THAT(result.rows, ElementsAre(SearchHit{"alpha", 1}, SearchHit{"delta", 1}));
    EXPECT_EQ(result.selected, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, GlobalSearchStopTest,
                         ::testing::Values(StopCase{"Missing", false}, StopCase{"Oversize", true}),
                         [](const auto& test) { return std::string(test.param.name); });

struct TextCase {
    const char* name;
    std::string note;
    std::string word;
    bool hit;
};

void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.name;
}

class GlobalSearchTextTest : public SearchingTest,
                             public ::testing::WithParamInterface<TextCase> {};

// The word is sought in the text as the editor would hold it: CR LF lines, cut at a NUL.
TEST_P(GlobalSearchTextTest, SearchesTheLoadedText) {
    // None of the words below is a beginning of "key", so a hit can only come from the note's
    // text.
    add("key", 1);
    note(1, GetParam().note);
    const SearchResult result = GlobalSearch(state, catalog, GetParam().word);
    EXPECT_EQ(result.error, std::nullopt);
    EXPECT_EQ(result.rows.size(), GetParam().hit ? 1u : 0u);
}

using namespace std::string_literals;

// The s suffix matters where a NUL is inside: as plain literals those strings would end at it and
// the cases would test nothing. In LoneLfIsGone the word has a bare LF, which the loaded text no
// longer contains because it holds CR LF there.
INSTANTIATE_TEST_SUITE_P(
    Cases, GlobalSearchTextTest,
    ::testing::Values(TextCase{"LoneLfBecomesCrLf", "one\nline", "one\r\nline", true},
                      TextCase{"LoneCrBecomesCrLf", "one\rline", "one\r\nline", true},
                      TextCase{"LoneLfIsGone", "one\nline", "one\nline", false},
                      TextCase{"CrLfStays", "a\r\nb", "\r\n", true},
                      TextCase{"NothingAfterNul", "ab\0xmas"s, "xmas", false},
                      TextCase{"WordAcrossNul", "ab\0cd"s, "b\0c"s, false},
                      TextCase{"BeforeNul", "xmas\0"s, "xmas", true},
                      TextCase{"AtTheVeryEnd", "1234567xmas", "xmas", true},
                      TextCase{"LongerThanText", "xma", "xmas", false}),
    [](const auto& test) { return std::string(test.param.name); });

// The collection generator of the shared tools, next to the source tree.
fs::path makeCollectionTool() {
    // An explicit shared directory wins. Otherwise the tool is looked for beside the source tree,
    // whose root comes from the environment or, failing that, from two levels above this file's
    // own directory.
    if (const char* shared = std::getenv("KORVANI_SHARED")) {
        return fs::path(shared) / "tools/make-collection";
    }
    const char* source = std::getenv("KORVANI_SOURCE_DIR");
    const fs::path root = source ? fs::path(source) : fs::path(__FILE__).parent_path() / "../..";
    return root / "../shared/tools/make-collection";
}

// The search reads notes on several threads; this compares it with the row-by-row search on a
// realistic collection, on clean notes and on notes that stop it.
class GlobalSearchCollectionTest : public SearchingTest {
protected:
    void SetUp() override {
        // Comes first because it sets the directories that StartUp and notePath work with.
        SearchingTest::SetUp();
        const fs::path tool = makeCollectionTool();
        if (!fs::exists(tool)) {
            // Returns from SetUp and skips the test, so a checkout without the tool does not fail.
            GTEST_SKIP() << "make-collection not found at " << tool;
        }
        // The paths are quoted so that spaces do not split them into several arguments.
        const std::string command = "\"" + tool.string() + "\" \"" + dir_.path() +
                                    "\" --keywords 3000 --seed 11 --plant zorblatt=40"
                                    " --plant qwfpgj=0 --force > /dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);

        // Some notes with lone LF lines and some with a NUL, so every path of the search is taken.
        for (const auto& entry : fs::directory_iterator(dir_.path())) {
            if (entry.path().extension() != ".dbs") {
                continue;
            }
            // The number is taken from the file name, and stoi throws on a name that does not
            // start with one.
            const int number = std::stoi(entry.path().stem().string());
            std::string text = readFile(entry.path());
            // This branch is tried first: note 36 leaves remainder 1 by 5 and also 3 by 11, and
            // gets lone LF lines but no NUL. Notes 3, 14 and 25 get the NUL.
            if (number % 5 == 1) {
                std::string lf;
                for (std::size_t i = 0; i < text.size(); ++i) {
                    // Drops a CR only where an LF follows it; a CR standing alone is kept.
                    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
                        lf += text[i];
                    }
                }
                writeFile(entry.path(), lf);
            } else if (number % 11 == 3 && !text.empty()) {
                // Overwrites the middle byte, so the file keeps its size while the second half
                // lies behind the NUL and must not be found.
                text[text.size() / 2] = '\0';
                writeFile(entry.path(), text);
            }
        }
        StartUp(state, catalog);
        // Guards the comparisons: on a nearly empty catalogue both searches would agree without
        // showing anything.
        ASSERT_GT(catalog.count(), 2900);
    }

    // Row by row: a keyword hit, or load the note into an emptied buffer and look in it.
    SearchResult reference(std::string_view word) const {
        SearchResult result;
        std::vector<SearchHit>& rows = result.rows;
        for (int row = 0; row < catalog.count(); ++row) {
            // A keyword hit skips the loading, so a missing note under a matching keyword does not
            // stop the search.
            bool hit = beginsWith(catalog.keyword(row), word);
            if (!hit) {
                std::string buffer;
                try {
                    NoteFile::load(state.notePath(catalog.noteText(row)), buffer);
                } catch (const PlatformError& e) {
                    // Ends the search at this row but keeps the hits of the rows before it.
                    result.error = e.what();
                    break;
                }
                // find returns 0 for an empty word, so without the first test every note would
                // count as a hit.
                hit = !word.empty() && buffer.find(word) != std::string::npos;
            }
            if (hit) {
                const std::string keyword(catalog.keyword(row));
                // upper_bound gives the place behind equal keywords. As rows arrive in catalogue
                // order, john and John stay in that order; lower_bound would turn them round.
                auto at = std::upper_bound(rows.begin(), rows.end(), keyword,
                                           [](const std::string& k, const SearchHit& h) {
                                               return collateLess(k, h.Keyword);
                                           });
                rows.insert(at, SearchHit{keyword, catalog.noteNumber(row)});
            }
        }
        result.selected = rows.empty() ? -1 : 0;
        return result;
    }

    void expectSameAsReference(const std::vector<std::string>& words) {
        for (const std::string& word : words) {
            SCOPED_TRACE("word \"" + word + "\"");
            const SearchResult expected = reference(word);
            const SearchResult actual = GlobalSearch(state, catalog, word);
            EXPECT_EQ(actual.error, expected.error);
            EXPECT_EQ(actual.selected, expected.selected);
            // The sizes are compared on their own to give a readable failure, since the comparison
            // of the rows below is a plain true or false and prints no hits.
            EXPECT_EQ(actual.rows.size(), expected.rows.size());
            EXPECT_TRUE(actual.rows == expected.rows);
        }
    }

    // A note no row before the given share of the catalogue reaches, and some row soon after
    // does: the row-by-row search meets it there first.
    std::int32_t noteFirstReachedAt(double share) const {
        // With 3000 rows a share of 0.8 starts at row 2400.
        const int from = static_cast<int>(catalog.count() * share);
        for (int row = from; row < catalog.count(); ++row) {
            bool earlier = false;
            // Looks back to row 0 and not just to the starting row, because a note also filed
            // under an earlier keyword would be met there first.
            for (int before = 0; before < row && !earlier; ++before) {
                earlier = catalog.noteNumber(before) == catalog.noteNumber(row);
            }
            if (!earlier) {
                return catalog.noteNumber(row);
            }
        }
        // FAIL() cannot be used in a function that returns a value, so the failure is recorded and
        // 0 returned.
        ADD_FAILURE() << "no note first reached after " << share;
        return 0;
    }

    // Besides whole words there are the empty word, a single letter and strings containing line
    // ends. In the notes rewritten with lone LF, those last ones can match only after the text has
    // been converted on loading.
    const std::vector<std::string> words_{"zorblatt", "qwfpgj", "",         "the",   "b",
                                          "555-",     ".\r\n",  "\r\n\r\n", "e\r\nT"};
};

TEST_F(GlobalSearchCollectionTest, MatchesTheRowByRowSearch) {
    expectSameAsReference(words_);
    EXPECT_EQ(reference("zorblatt").error, std::nullopt);
    EXPECT_GT(reference("zorblatt").rows.size(), 40u);  // the comparison is not vacuous
}

TEST_F(GlobalSearchCollectionTest, StopsWhereTheRowByRowSearchStops) {
    // Three notes are made unloadable, and the one reached first, at 0.55 of the catalogue, is the
    // oversize one. Its error must be reported even if another thread meets a missing note sooner.
    // The order of these lines does not matter, as noteFirstReachedAt looks at the catalogue and
    // not at the files.
    fs::remove(state.notePath(std::to_string(noteFirstReachedAt(0.8))));
    writeFile(state.notePath(std::to_string(noteFirstReachedAt(0.55))),
              std::string(NoteFile::MaxLoadBytes + 1, 'x'));
    fs::remove(state.notePath(std::to_string(noteFirstReachedAt(0.6))));

    expectSameAsReference(words_);
    // With the empty word no keyword is a hit, so no row can pass a bad note unread.
    EXPECT_EQ(reference("").error, "Text greater than 32K");
    EXPECT_GT(reference("zorblatt").rows.size(), 10u);
}

TEST_F(GlobalSearchCollectionTest, ReportsProgressAndLetsTheCallerAbandonTheSearch) {
    std::vector<std::pair<std::size_t, std::size_t>> reports;
    GlobalSearch(state, catalog, "zorblatt",
                 [&](std::size_t done, std::size_t total) { reports.emplace_back(done, total); });
    ASSERT_FALSE(reports.empty());
    for (std::size_t i = 0; i < reports.size(); ++i) {
        EXPECT_LE(reports[i].first, reports[i].second);
        EXPECT_GT(reports[i].second, 2000u);  // distinct notes, fewer than the keywords
        EXPECT_LT(reports[i].second, static_cast<std::size_t>(catalog.count()));
        if (i > 0) {
            // Progress may stand still between two reports but never go back.
            EXPECT_GE(reports[i].first, reports[i - 1].first);
        }
    }

    // A cancel button's way out: the exception leaves the search once its threads are done.
    struct Cancelled {};
    // The callback throws at its first report, whatever the counts are.
    EXPECT_THROW(GlobalSearch(state, catalog, "zorblatt",
                              [](std::size_t, std::size_t) { throw Cancelled{}; }),
                 Cancelled);
}

// ---- FindNext ----

TEST(FindNextTest, WalksThroughOccurrencesWithoutWrappingAround) {
    const std::string text = "abc abc";
    Selection selection;
    std::vector<std::pair<std::int64_t, std::int64_t>> found;
    // Each match becomes the selection for the next call: from 0 it finds 0, from 3 it finds 4,
    // and from 7 nothing. A search that wrapped around would never leave this loop.
    while (const auto next = FindNext(text, selection, "abc")) {
        selection = *next;
        found.emplace_back(next->start, next->length);
    }
    EXPECT_THAT(found, ElementsAre(std::pair<std::int64_t, std::int64_t>{0, 3},
                                   std::pair<std::int64_t, std::int64_t>{4, 3}));
    EXPECT_EQ(FindNext(text, selection, "abc"), std::nullopt);
}

struct FindCase {
    const char* name;
    std::string text;
    Selection from;
    std::string pattern;
    std::optional<std::int64_t> start;  // length is the pattern's when found
};

void PrintTo(const FindCase& c, std::ostream* os) {
    *os << c.name;
}

class FindNextCaseTest : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindNextCaseTest, FindsFromTheSelectionEnd) {
    const FindCase& c = GetParam();
    const auto found = FindNext(c.text, c.from, c.pattern);
    if (!c.start) {
        EXPECT_EQ(found, std::nullopt);
        // Leaves before the checks below, which read through found and need it to hold a value.
        return;
    }
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->start, *c.start);
    EXPECT_EQ(found->length, static_cast<std::int64_t>(c.pattern.size()));
}

// The search begins at start plus length. {1, 1} starts at 2 and finds 4; {0, 1} in "aaaa" starts
// at 1 and finds a match right there. CR and LF count as one offset apiece, which puts b at 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindNextCaseTest,
    ::testing::Values(FindCase{"FromInsideASelection", "abc abc", {1, 1}, "abc", 4},
                      FindCase{"OverlapAtSelectionEnd", "aaaa", {0, 1}, "aa", 1},
                      FindCase{"AtTheVeryEnd", "xx abc", {0, 0}, "abc", 3},
                      FindCase{"CaretAtTheEnd", "abc", {3, 0}, "abc", std::nullopt},
                      FindCase{"EmptyPattern", "abc", {0, 0}, "", std::nullopt},
                      FindCase{"CaseSensitive", "ABC", {0, 0}, "abc", std::nullopt},
                      FindCase{"OffsetsCountCrLf", "a\r\nb", {0, 0}, "b", 3},
                      FindCase{"NothingAfterNul", "ab\0abc"s, {0, 0}, "abc", std::nullopt}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace korvani
