#include "search/GlobalSearch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "collection/StartUp.h"
#include "keywords/Collation.h"
#include "keywords/TypeAhead.h"
#include "parallel/Cpus.h"
#include "storage/Errors.h"
#include "storage/FileOps.h"
#include "storage/NoteFile.h"
#include "storage/RecordFile.h"
#include "support/ChildProcess.h"
#include "support/GeneratedCollection.h"
#include "support/IndexRecords.h"
#include "support/TempDir.h"

namespace korvani {

// Found by the test framework through the type's namespace.
void PrintTo(const SearchHit& hit, std::ostream* os) {
    *os << "(" << hit.keyword << ", " << hit.noteNumber << ")";
}

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using test::readFile;
using test::writeFile;
using namespace std::string_literals;

// A fresh directory per test, made the current directory as the program's start directory is.
class GlobalSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        state.startDir = dir_.path();
        state.dataDir = dir_.path();
    }

    void note(std::int32_t number, std::string_view text) {
        writeFile(state.notePath(std::to_string(number)), std::string(text));
    }

    std::string missingMessage(std::int32_t number) const {
        return "Cannot open file " + state.notePath(std::to_string(number));
    }

    int add(std::string_view keyword, std::int32_t noteNumber) {
        return catalog.insertSorted(keyword, noteNumber, nextPosition_++);
    }

    int rowOf(std::string_view keyword) const {
        for (int row = 0; row < catalog.count(); ++row) {
            if (catalog.keyword(row) == keyword) {
                return row;
            }
        }
        return -1;
    }

    // The search over the index's records lists the catalogue rows expected, keyword and note,
    // in their order, and stops with the same message.
    void expectListedFromRecords(std::string_view records, std::string_view word,
                                 const SearchRows& expected) const {
        const RecordSearch found = searchIndexRecords(state, records, word);
        EXPECT_EQ(found.error, expected.error);
        ASSERT_EQ(found.shown, static_cast<int>(expected.rows.size()));
        for (int i = 0; i < found.shown; ++i) {
            const int row = expected.rows[static_cast<std::size_t>(i)];
            ASSERT_EQ(found.hits.keyword(i), catalog.keyword(row)) << "at " << i;
            ASSERT_EQ(found.hits.noteNumber(i), catalog.noteNumber(row)) << "at " << i;
        }
    }

    test::TempDir dir_;
    RunState state;
    KeyCatalog catalog;

private:
    test::ScopedChdir into_{dir_.path()};
    std::int32_t nextPosition_ = 0;
};

TEST_F(GlobalSearchTest, KeywordHitsAreListedWithoutReadingTheirNotes) {
    add("phone", 3);
    add("photo", 4);
    add("xmasJohn", 1);  // notes 1 and 2 do not exist: reading them would stop the search
    add("xmasSusan", 2);
    note(3, "Smith 555-1234\r\nsend xmas card\r\n");
    note(4, "camera");

    const SearchResult result = globalSearch(state, catalog, "xmas");

    EXPECT_EQ(result.error, std::nullopt);
    EXPECT_THAT(result.rows, ElementsAre(SearchHit{"phone", 3}, SearchHit{"xmasJohn", 1},
                                         SearchHit{"xmasSusan", 2}));
    EXPECT_EQ(result.selected, 0);
}

// Notes on disk that no keyword points to come after the keyword hits, under their file name,
// when their text holds the word; from the index's records, the folder is listed for them.
TEST_F(GlobalSearchTest, NotesNoKeywordPointsToAreListedAfterTheKeywords) {
    add("phone", 3);
    add("photo", 4);
    note(3, "send xmas card");
    note(4, "camera");
    note(7, "xmas list for nobody");
    note(8, "nothing here");
    note(9, "xmas, but its record was deleted");
    writeFile(dir_.path() + "/07.dbs", "xmas in no note's name");

    recordUnfiledNotes(catalog, {3, 4, 7, 8, 9});
    EXPECT_EQ(catalog.cache().unfiledNotes, (std::set<std::int32_t>{7, 8, 9}));
    EXPECT_THAT(globalSearch(state, catalog, "xmas").rows,
                ElementsAre(SearchHit{"phone", 3}, SearchHit{"(no keyword) 7.dbs", 7},
                            SearchHit{"(no keyword) 9.dbs", 9}));
    EXPECT_THAT(globalSearch(state, catalog, "").rows, IsEmpty());

    const std::string records = test::recordBytes(3, "phone") + test::recordBytes(4, "photo") +
                                test::recordBytes(0, "xxxxx");
    // The counter at 9 looks at each number the records lack; without one, the folder is listed.
    EXPECT_EQ(noteFilesBesideRecords(state, records, 9), (std::vector<std::int32_t>{7, 8, 9}));
    const std::vector<std::int32_t> onDisk = noteFilesBesideRecords(state, records, -1);
    EXPECT_EQ(std::set<std::int32_t>(onDisk.begin(), onDisk.end()),
              (std::set<std::int32_t>{3, 4, 7, 8, 9}));
    EXPECT_EQ(searchUnfiledNotesOfRecords(state, records, "xmas", onDisk),
              (std::vector<std::int32_t>{7, 9}));
    EXPECT_EQ(
        searchUnfiledNotesOfRecords(state, records + test::recordBytes(9, "later"), "xmas", onDisk),
        (std::vector<std::int32_t>{7}));
}

// Only the names notes are saved under give a note number.
TEST(NoteFileNames, GiveTheirNumberAndNoOtherNameDoes) {
    EXPECT_EQ(noteNumberOfFileName("3.dbs"), 3);
    EXPECT_EQ(noteNumberOfFileName("-2.dbs"), -2);
    EXPECT_EQ(noteNumberOfFileName("2147483647.dbs"), 2147483647);
    EXPECT_EQ(noteNumberOfFileName("0.dbs"), 0);
    for (const char* other :
         {"03.dbs", "+3.dbs", "-0.dbs", "-.dbs", ".dbs", "3.dbs.tmp", "3.DBS", "x3.dbs", "3x.dbs",
          "2147483648.dbs", "3.sync-conflict-20261225-101500-BBBBBBB.dbs"}) {
        EXPECT_EQ(noteNumberOfFileName(other), std::nullopt) << other;
    }
}

TEST_F(GlobalSearchTest, IsCaseSensitiveForKeywordsAndNotes) {
    add("maxwell", 1);
    add("smith", 2);
    note(1, "maxwell smith");
    note(2, "call maxwell");

    const SearchResult result = globalSearch(state, catalog, "Maxwell");

    EXPECT_EQ(result.error, std::nullopt);
    EXPECT_THAT(result.rows, IsEmpty());
    EXPECT_EQ(result.selected, -1);
}

TEST_F(GlobalSearchTest, ListsByKeywordInSortedOrderWithEqualKeysInRowOrder) {
    add("smith", 5);
    add("maxwell", 5);  // two keywords reach one note: listed under each
    add("zulu", 6);
    add("john", 7);
    add("John", 8);  // equal to john for sorting, so it stays after it
    add("other", 9);
    catalog.replaceKeyword(rowOf("smith"), "aardvark");  // out of order now
    note(5, "phone 555-0100");
    note(6, "555");
    note(7, "x555");
    note(8, "555x");
    note(9, "nothing here");

    const SearchResult result = globalSearch(state, catalog, "555");

    EXPECT_EQ(result.error, std::nullopt);
    EXPECT_THAT(result.rows,
                ElementsAre(SearchHit{"aardvark", 5}, SearchHit{"john", 7}, SearchHit{"John", 8},
                            SearchHit{"maxwell", 5}, SearchHit{"zulu", 6}));
    EXPECT_EQ(result.selected, 0);
}

TEST_F(GlobalSearchTest, EmptyWordListsNothingButStillReadsEveryNote) {
    add("alpha", 1);
    add("beta", 2);
    note(1, "text");
    note(2, "");
    const SearchResult clean = globalSearch(state, catalog, "");
    EXPECT_EQ(clean.error, std::nullopt);
    EXPECT_THAT(clean.rows, IsEmpty());
    EXPECT_EQ(clean.selected, -1);

    add("gamma", 3);
    const SearchResult stopped = globalSearch(state, catalog, "");
    EXPECT_EQ(stopped.error, missingMessage(3));
    EXPECT_THAT(stopped.rows, IsEmpty());
}

struct StopCase {
    const char* name;
    bool oversize;       // else missing
    std::int32_t scale;  // note numbers 1, 2, ... times this: 1 is dense, a large one sparse
};

void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

class GlobalSearchStopTest : public GlobalSearchTest,
                             public ::testing::WithParamInterface<StopCase> {};

TEST_P(GlobalSearchStopTest, KeepsExactlyTheHitsOfEarlierRows) {
    const auto n = [](std::int32_t k) { return k * GetParam().scale; };
    add("alpha", n(1));
    add("beta", n(2));
    add("delta", n(1));   // its note was read fine before, still listed
    add("gamma", n(3));   // unloadable
    add("omega", n(4));   // a hit in a later row, never reached
    add("zz top", n(9));  // a keyword hit after the stop, never reached either
    std::string full(NoteFile::MaxLoadBytes - 2, 'a');
    note(n(1), full + "zz");  // at the size limit, word in the last bytes
    note(n(2), "no");
    note(n(4), "zz");
    if (GetParam().oversize) {
        note(n(3), std::string(NoteFile::MaxLoadBytes + 1, 'z'));
    }

    const SearchResult result = globalSearch(state, catalog, "zz");

    EXPECT_EQ(result.error,
              GetParam().oversize ? std::string("Text greater than 32K") : missingMessage(n(3)));
    EXPECT_THAT(result.rows, ElementsAre(SearchHit{"alpha", n(1)}, SearchHit{"delta", n(1)}));
    EXPECT_EQ(result.selected, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, GlobalSearchStopTest,
                         ::testing::Values(StopCase{"Missing", false, 1},
                                           StopCase{"Oversize", true, 1},
                                           StopCase{"MissingSparse", false, 200'000'000},
                                           StopCase{"OversizeSparse", true, 200'000'000}),
                         [](const auto& test) { return std::string(test.param.name); });

// Notes are read in number order, rows are not: the failure reported is the earliest row's,
// whichever note failed first.
TEST_F(GlobalSearchTest, ReportsTheFailureOfTheEarliestRow) {
    add("apple", 5);
    add("berry", 9);   // missing: the first row that fails
    add("cherry", 2);  // missing too, and read first
    add("damson", 5);
    note(5, "an apple a day");
    const SearchResult result = globalSearch(state, catalog, "a");
    EXPECT_EQ(result.error, missingMessage(9));
    EXPECT_THAT(result.rows, ElementsAre(SearchHit{"apple", 5}));
}

struct TextCase {
    const char* name;
    std::string note;
    std::string word;
    bool hit;
};

void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.name;
}

class GlobalSearchTextTest : public GlobalSearchTest,
                             public ::testing::WithParamInterface<TextCase> {};

// The word is sought in the text as the editor would hold it: CR LF lines, cut at a NUL.
TEST_P(GlobalSearchTextTest, SearchesTheLoadedText) {
    add("key", 1);
    note(1, GetParam().note);
    const SearchResult result = globalSearch(state, catalog, GetParam().word);
    EXPECT_EQ(result.error, std::nullopt);
    EXPECT_EQ(result.rows.size(), GetParam().hit ? 1u : 0u);
}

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

// Records which threads open notes. When it says it may be called from several, the first open
// waits (a few seconds at most) for another thread to open one too, so a search on several
// threads shows as such however quick the disk.
class ThreadWatch : public FileOps {
public:
    explicit ThreadWatch(bool threadSafe) : threadSafe_(threadSafe) {}

    bool threadSafe() const override { return threadSafe_; }

    int open(const char* path, int flags, mode_t mode) override {
        std::unique_lock lock(mutex_);
        threads_.insert(std::this_thread::get_id());
        seen_.notify_all();
        if (threadSafe_ && !waited_) {
            waited_ = true;
            seen_.wait_for(lock, std::chrono::seconds(5), [this] { return threads_.size() > 1; });
        }
        lock.unlock();
        return FileOps::open(path, flags, mode);
    }

    std::size_t threads() {
        std::lock_guard lock(mutex_);
        return threads_.size();
    }

private:
    const bool threadSafe_;
    std::mutex mutex_;
    std::condition_variable seen_;
    std::set<std::thread::id> threads_;
    bool waited_ = false;
};

TEST_F(GlobalSearchTest, ReadsOnSeveralThreadsOnlyWhenTheFileLayerAllowsIt) {
    if (usableCpus() < 2) {
        GTEST_SKIP() << "one usable CPU: the search keeps to one thread";
    }
    EXPECT_TRUE(FileOps::system().threadSafe());  // so the program's searches use threads
    for (int i = 0; i < 200; ++i) {
        add("note" + std::to_string(i), i);
        note(i, i % 7 == 0 ? "a zz b" : "nothing");
    }
    for (bool threadSafe : {false, true}) {
        SCOPED_TRACE(threadSafe ? "thread-safe" : "not thread-safe");
        ThreadWatch watch(threadSafe);
        state.fs = &watch;
        const SearchResult result = globalSearch(state, catalog, "zz");
        state.fs = &FileOps::system();
        EXPECT_EQ(result.error, std::nullopt);
        EXPECT_EQ(result.rows.size(), 29u);
        EXPECT_EQ(watch.threads() > 1, threadSafe);
    }
}

// The search's threads open notes in tables of their own, a batch at a time. However few
// descriptors the process may have, it finds what it finds with any number, and stops only at a
// note that cannot be opened at all (here a FIFO).
TEST_F(GlobalSearchTest, FindsTheSameHoweverFewDescriptorsTheProcessMayHave) {
    if (test::SanitizersNeedDescriptors) {
        GTEST_SKIP() << "the sanitizers cannot run in a process without free descriptors";
    }
    constexpr int Notes = 200;
    constexpr int Fifo = 98;  // "key98" comes late in the rows
    std::vector<std::string> texts(Notes);
    for (int k = 0; k < Notes; ++k) {
        texts[k] = k % 7 == 0 ? "call zz at noon" : "nothing to see";
        note(k, texts[k]);
        add("key" + std::to_string(k), k);
        if (k % 40 == 3) {
            add("zz" + std::to_string(k), k);
        }
    }
    // Row by row: a keyword hit, else the note's text; the FIFO stops the search.
    const auto expectedRows = [&](bool withFifo) {
        SearchRows expected;
        for (int row = 0; row < catalog.count(); ++row) {
            const std::int32_t k = catalog.noteNumber(row);
            const bool keywordHit = beginsWith(catalog.keyword(row), "zz");
            if (!keywordHit && withFifo && k == Fifo) {
                expected.error = missingMessage(Fifo);
                break;
            }
            if (keywordHit || texts[static_cast<std::size_t>(k)].find("zz") != std::string::npos) {
                expected.rows.push_back(row);
            }
        }
        return expected;
    };

    for (const bool withFifo : {false, true}) {
        if (withFifo) {
            const std::string path = state.notePath(std::to_string(Fifo));
            fs::remove(path);
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        }
        const SearchRows expected = expectedRows(withFifo);
        ASSERT_GT(expected.rows.size(), 10u);
        ASSERT_EQ(expected.error.has_value(), withFifo);
        for (const rlim_t limit : test::tightDescriptorLimits()) {
            SCOPED_TRACE(std::string(withFifo ? "a FIFO" : "every note there") +
                         ", descriptors below " + std::to_string(limit));
            const int code = test::inChild([&] {
                if (!test::limitDescriptors(limit)) {
                    return test::ChildCannotRun;
                }
                const SearchRows rows = searchCatalogueRows(state, catalog, "zz");
                if (rows.rows != expected.rows) {
                    return 1;
                }
                if (rows.error != expected.error) {
                    return 2;
                }
                const SearchResult listed = globalSearch(state, catalog, "zz");
                if (listed.rows.size() != expected.rows.size() || listed.error != expected.error) {
                    return 3;
                }
                for (std::size_t i = 0; i < listed.rows.size(); ++i) {
                    if (listed.rows[i].keyword != catalog.keyword(expected.rows[i])) {
                        return 3;
                    }
                }
                return test::ChildPassed;
            });
            EXPECT_EQ(code, test::ChildPassed)
                << "1: other rows, 2: another error, 3: the window's search listed otherwise";
        }
    }
}

// The real file system taken call by call: threads allowed, no batches to the kernel.
class OneByOne : public FileOps {
public:
    bool threadSafe() const override { return true; }
};

// The search reads notes on several threads; this compares it with the row-by-row search on a
// realistic collection, on clean notes and on notes that stop it, through the real file system
// (batches where the kernel allows them) and through a layer taken call by call.
class GlobalSearchCollectionTest : public GlobalSearchTest,
                                   public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        GlobalSearchTest::SetUp();
        if (std::string(GetParam()) == "OneByOne") {
            state.fs = &oneByOne_;
        }
        std::string why;
        if (!test::generatedCollection("--keywords 3000 --seed 11 --plant zorblatt=40"
                                       " --plant qwfpgj=0",
                                       dir_.path(), why)) {
            FAIL() << why;
        }

        // Some notes with lone LF lines and some with a NUL, so every path of the search is taken.
        for (const auto& entry : fs::directory_iterator(dir_.path())) {
            if (entry.path().extension() != ".dbs") {
                continue;
            }
            const int number = std::stoi(entry.path().stem().string());
            std::string text = readFile(entry.path());
            if (number % 5 == 1) {
                std::string lf;
                for (std::size_t i = 0; i < text.size(); ++i) {
                    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
                        lf += text[i];
                    }
                }
                writeFile(entry.path(), lf);
            } else if (number % 11 == 3 && !text.empty()) {
                text[text.size() / 2] = '\0';
                writeFile(entry.path(), text);
            }
        }
        startUp(state, catalog);
        ASSERT_GT(catalog.count(), 2900);
    }

    // Row by row: a keyword hit, or load the note into an emptied buffer and look in it.
    SearchResult reference(std::string_view word) const {
        SearchResult result;
        std::vector<SearchHit>& rows = result.rows;
        for (int row = 0; row < catalog.count(); ++row) {
            bool hit = beginsWith(catalog.keyword(row), word);
            if (!hit) {
                std::string buffer;
                try {
                    NoteFile::load(state.notePath(catalog.noteText(row)), buffer);
                } catch (const PlatformError& e) {
                    result.error = e.what();
                    break;
                }
                hit = !word.empty() && buffer.find(word) != std::string::npos;
            }
            if (hit) {
                const std::string keyword(catalog.keyword(row));
                auto at = std::upper_bound(rows.begin(), rows.end(), keyword,
                                           [](const std::string& k, const SearchHit& h) {
                                               return collateLess(k, h.keyword);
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
            const SearchResult actual = globalSearch(state, catalog, word);
            EXPECT_EQ(actual.error, expected.error);
            EXPECT_EQ(actual.selected, expected.selected);
            EXPECT_EQ(actual.rows.size(), expected.rows.size());
            EXPECT_TRUE(actual.rows == expected.rows);

            // And the command line's search, over the records as the index file holds them.
            const std::string index = readFile(state.indexPath());
            const RecordSearch found = searchIndexRecords(
                state, std::string_view(index).substr(0, index.size() - index.size() % 37), word);
            EXPECT_EQ(found.error, expected.error);
            ASSERT_EQ(found.shown, static_cast<int>(expected.rows.size()));
            for (int i = 0; i < found.shown; ++i) {
                ASSERT_EQ(found.hits.keyword(i),
                          expected.rows[static_cast<std::size_t>(i)].keyword);
                ASSERT_EQ(found.hits.noteNumber(i),
                          expected.rows[static_cast<std::size_t>(i)].noteNumber);
            }
        }
    }

    // A note no row before the given share of the catalogue reaches, and some row soon after
    // does: the row-by-row search meets it there first.
    std::int32_t noteFirstReachedAt(double share) const {
        const int from = static_cast<int>(catalog.count() * share);
        for (int row = from; row < catalog.count(); ++row) {
            bool earlier = false;
            for (int before = 0; before < row && !earlier; ++before) {
                earlier = catalog.noteNumber(before) == catalog.noteNumber(row);
            }
            if (!earlier) {
                return catalog.noteNumber(row);
            }
        }
        ADD_FAILURE() << "no note first reached after " << share;
        return 0;
    }

    const std::vector<std::string> words_{"zorblatt", "qwfpgj", "",         "the",   "b",
                                          "555-",     ".\r\n",  "\r\n\r\n", "e\r\nT"};
    OneByOne oneByOne_;
};

TEST_P(GlobalSearchCollectionTest, MatchesTheRowByRowSearch) {
    expectSameAsReference(words_);
    EXPECT_EQ(reference("zorblatt").error, std::nullopt);
    EXPECT_GT(reference("zorblatt").rows.size(), 40u);  // the comparison is not vacuous
}

TEST_P(GlobalSearchCollectionTest, StopsWhereTheRowByRowSearchStops) {
    fs::remove(state.notePath(std::to_string(noteFirstReachedAt(0.8))));
    writeFile(state.notePath(std::to_string(noteFirstReachedAt(0.55))),
              std::string(NoteFile::MaxLoadBytes + 1, 'x'));
    fs::remove(state.notePath(std::to_string(noteFirstReachedAt(0.6))));

    expectSameAsReference(words_);
    EXPECT_EQ(reference("").error, "Text greater than 32K");
    EXPECT_GT(reference("zorblatt").rows.size(), 10u);
}

TEST_P(GlobalSearchCollectionTest, ReportsProgressAndLetsTheCallerAbandonTheSearch) {
    std::vector<std::pair<std::size_t, std::size_t>> reports;
    globalSearch(state, catalog, "zorblatt",
                 [&](std::size_t done, std::size_t total) { reports.emplace_back(done, total); });
    ASSERT_FALSE(reports.empty());
    for (std::size_t i = 0; i < reports.size(); ++i) {
        EXPECT_LE(reports[i].first, reports[i].second);
        EXPECT_GT(reports[i].second, 2000u);  // distinct notes, fewer than the keywords
        EXPECT_LT(reports[i].second, static_cast<std::size_t>(catalog.count()));
        if (i > 0) {
            EXPECT_GE(reports[i].first, reports[i - 1].first);
        }
    }

    // A cancel button's way out: the exception leaves the search once its threads are done.
    struct Cancelled {};
    EXPECT_THROW(globalSearch(state, catalog, "zorblatt",
                              [](std::size_t, std::size_t) { throw Cancelled{}; }),
                 Cancelled);
}

INSTANTIATE_TEST_SUITE_P(Layers, GlobalSearchCollectionTest,
                         ::testing::Values("RealFileSystem", "OneByOne"),
                         [](const auto& test) { return std::string(test.param); });

// A catalogue large enough that the rows are planned and gathered in blocks on several
// threads, its notes numbered densely or far apart, some missing or too large: the same rows
// and the same stop as row by row.
class GlobalSearchLargeCatalogueTest : public GlobalSearchTest,
                                       public ::testing::WithParamInterface<std::int32_t> {};

TEST_P(GlobalSearchLargeCatalogueTest, MatchesTheRowByRowSearch) {
    constexpr int Notes = 400;
    constexpr int Keywords = 300'000;
    const std::int32_t scale = GetParam();
    std::vector<std::string> texts(Notes);
    for (int k = 0; k < Notes; ++k) {
        texts[k] = "note " + std::to_string(k) + (k % 7 == 0 ? " has the needle\n" : "\n");
        note(k * scale, texts[k]);
    }
    std::vector<KeyCatalog::Entry> entries;
    std::uint32_t random = 12345;
    for (int i = 0; i < Keywords; ++i) {
        random = random * 1103515245u + 12345u;
        const int k = static_cast<int>((random >> 8) % Notes);
        std::string keyword = (i % 1000 == 0 ? "needle " : "key ") + std::to_string(random % 9973);
        entries.push_back({std::move(keyword), k * scale, i});
    }
    // The same entries as an index holds them, deleted records among them.
    std::string records;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i % 9 == 4) {
            const auto deleted = TKeyRecord::deleted().encode();
            records.append(reinterpret_cast<const char*>(deleted.data()), deleted.size());
        }
        const auto record = TKeyRecord{entries[i].noteNumber, entries[i].keyword}.encode();
        records.append(reinterpret_cast<const char*>(record.data()), record.size());
    }
    catalog.assign(std::move(entries));

    for (const bool withFailures : {false, true}) {
        SCOPED_TRACE(withFailures ? "a missing note and a note too large" : "every note there");
        if (withFailures) {
            fs::remove(state.notePath(std::to_string(5 * scale)));
            writeFile(state.notePath(std::to_string(250 * scale)),
                      std::string(NoteFile::MaxLoadBytes + 1, 'n'));
        } else {
            note(5 * scale, texts[5]);
            note(250 * scale, texts[250]);
        }
        SearchRows expected;
        for (int row = 0; row < catalog.count(); ++row) {
            const std::int32_t k = catalog.noteNumber(row) / scale;
            bool hit = beginsWith(catalog.keyword(row), "needle");
            if (!hit && withFailures && (k == 5 || k == 250)) {
                expected.error = k == 5 ? missingMessage(5 * scale) : "Text greater than 32K";
                break;
            }
            hit = hit || texts[k].find("needle") != std::string::npos;
            if (hit) {
                expected.rows.push_back(row);
            }
        }
        ASSERT_EQ(expected.error.has_value(), withFailures);
        const SearchRows actual = searchCatalogueRows(state, catalog, "needle");
        EXPECT_EQ(actual.error, expected.error);
        EXPECT_EQ(actual.rows.size(), expected.rows.size());
        EXPECT_TRUE(actual.rows == expected.rows);
        const SearchResult listed = globalSearch(state, catalog, "needle");
        ASSERT_EQ(listed.rows.size(), expected.rows.size());
        for (std::size_t i = 0; i < listed.rows.size(); ++i) {
            EXPECT_EQ(listed.rows[i].keyword, catalog.keyword(expected.rows[i]));
        }
        expectListedFromRecords(records, "needle", expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Numbering, GlobalSearchLargeCatalogueTest, ::testing::Values(1, 4'000'000),
                         [](const auto& test) {
                             return std::string(test.param == 1 ? "Dense" : "Sparse");
                         });

}  // namespace
}  // namespace korvani
