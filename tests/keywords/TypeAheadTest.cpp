#include "keywords/TypeAhead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "keywords/CaseBlocks.h"
#include "keywords/Collation.h"
#include "support/CaseNames.h"

namespace korvani {
namespace {

class TypeAheadTest : public ::testing::Test {
protected:
    int add(std::string_view keyword, std::int32_t noteNumber) {
        return catalog.insertSorted(keyword, noteNumber, nextPosition_++);
    }

    KeyCatalog catalog;

private:
    std::int32_t nextPosition_ = 0;
};

struct PrefixCase {
    const char* text;
    const char* expected;  // keyword of the row found, or nullptr for none
};

void PrintTo(const PrefixCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

class SelectByPrefixTest : public TypeAheadTest,
                           public ::testing::WithParamInterface<PrefixCase> {};

TEST_P(SelectByPrefixTest, FindsTheFirstRowBeginningWithTheText) {
    for (const char* keyword : {"Double click here for an intro", "phone", "photo", "xmasJohn"}) {
        add(keyword, 0);
    }
    const int row = selectByPrefix(catalog, GetParam().text);
    if (GetParam().expected == nullptr) {
        EXPECT_EQ(row, -1);
    } else {
        ASSERT_GE(row, 0);
        EXPECT_EQ(catalog.keyword(row), GetParam().expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SelectByPrefixTest,
                         ::testing::Values(PrefixCase{"ph", "phone"}, PrefixCase{"phot", "photo"},
                                           PrefixCase{"photo", "photo"}, PrefixCase{"Ph", nullptr},
                                           PrefixCase{"", nullptr}, PrefixCase{"phones", nullptr},
                                           PrefixCase{"x", "xmasJohn"},
                                           PrefixCase{"Double click here for an intro!", nullptr}),
                         [](const auto& c) { return test::caseName(c.param.text); });

TEST_F(TypeAheadTest, SelectByPrefixFollowsListOrderAfterARename) {
    add("alpha", 1);
    add("beta", 2);
    add("gamma", 3);
    catalog.replaceKeyword(2, "abacus");  // now out of order: alpha, beta, abacus

    EXPECT_EQ(selectByPrefix(catalog, "a"), 0);
    EXPECT_EQ(selectByPrefix(catalog, "ab"), 2);
    EXPECT_EQ(selectByPrefix(catalog, "g"), -1);
}

// Keywords over a few letters in both cases and with accents, where the case-blind sorted
// order interleaves keywords a byte-exact prefix tells apart; the answer must be the first row
// a scan finds, in order and after renames have put rows out of place.
TEST(SelectByPrefixOrderTest, FindsWhatARowByRowScanFinds) {
    const std::string letters = "aAb \xE1\xC1\xE9";
    std::mt19937 rng(5);
    std::vector<KeyCatalog::Entry> entries;
    for (int i = 0; i < 3000; ++i) {
        std::string keyword(rng() % 6, ' ');
        for (char& c : keyword) {
            c = letters[rng() % letters.size()];
        }
        entries.push_back({keyword, i, i});
    }
    KeyCatalog catalog;
    catalog.assign(std::move(entries));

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
            for (int row = 0; row < catalog.count() && first < 0; ++row) {
                first = beginsWith(catalog.keyword(row), prefix) ? row : -1;
            }
            ASSERT_EQ(selectByPrefix(catalog, prefix), first) << "prefix \"" << prefix << "\"";
        }
    };
    expectSameAsScan();

    catalog.replaceKeyword(2999, "A");  // out of place
    catalog.replaceKeyword(7, "bbb");
    expectSameAsScan();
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
        const std::vector<int>& misplaced = catalog.misplacedRows();
        int previous = -1;
        for (int r = 0; r < catalog.count(); ++r) {
            if (std::binary_search(misplaced.begin(), misplaced.end(), r)) {
                continue;
            }
            if (previous >= 0) {
                ASSERT_LE(collate(catalog.keyword(previous), catalog.keyword(r)), 0)
                    << "rows " << previous << " and " << r << " after step " << step;
            }
            previous = r;
        }
        expectSameAsScan();
    }
    EXPECT_FALSE(catalog.inOrder());
}

// The rows are read in blocks that know which letter forms they hold: one that grows past its
// size splits, and each half must still know the forms of its own rows.
// The blocks are counted side by side at a load: every row's own keyword must pass its block's
// filter, here with one capital among thousands of equal lowercase keys, in each block in turn.
TEST(CaseBlocksTest, EveryRowPassesItsOwnBlockAfterALoad) {
    for (const int capital : {0, 63, 64, 192, 4095, 4999}) {
        std::vector<KeyCatalog::Entry> entries;
        for (int i = 0; i < 5000; ++i) {
            entries.push_back({i == capital ? "Apple" : "apple", i, i});
        }
        KeyCatalog catalog;
        catalog.assign(std::move(entries));
        ASSERT_EQ(catalog.keyword(capital), "Apple");  // equal keys keep their order
        int row = 0;
        for (const CaseBlocks::Block& block : catalog.caseBlocks().blocks()) {
            for (int end = row + block.count; row < end; ++row) {
                ASSERT_TRUE(CaseBlocks::mayBeginWith(block, catalog.keyword(row)))
                    << "row " << row << " with the capital at " << capital;
            }
        }
        EXPECT_EQ(row, catalog.count());
    }
}

TEST_F(TypeAheadTest, AnOtherFormAddedToAGrowingRunOfEqualKeysIsFound) {
    std::vector<KeyCatalog::Entry> entries(64, KeyCatalog::Entry{"aaa", 0, 0});
    catalog.assign(std::move(entries));
    for (int i = 0; i < 63; ++i) {
        add("aaa", 0);
    }
    EXPECT_EQ(add("aaA", 1), 127);
    EXPECT_EQ(selectByPrefix(catalog, "aaA"), 127);
    EXPECT_EQ(selectByPrefix(catalog, "aaa"), 0);
    EXPECT_EQ(selectByPrefix(catalog, "A"), -1);
}

int firstByScan(const KeyCatalog& catalog, std::string_view prefix) {
    for (int row = 0; row < catalog.count(); ++row) {
        if (beginsWith(catalog.keyword(row), prefix)) {
            return row;
        }
    }
    return -1;
}

// A large group of keywords that fold alike ("xmas...") where a few carry capitals or accents
// somewhere, typed in every case; then thousands of renames put rows out of place, and rows
// come and go among them.
TEST(SelectByPrefixOrderTest, FindsWhatAScanFindsInLargeGroupsAndAfterManyRenames) {
    std::mt19937 rng(11);
    const std::string tails = "ab1 \xE0";
    const auto tail = [&](std::size_t n) {
        std::string t(n, ' ');
        for (char& c : t) {
            c = tails[rng() % tails.size()];
        }
        return t;
    };
    std::vector<KeyCatalog::Entry> entries;
    for (int i = 0; i < 20000; ++i) {
        std::string keyword = "xmas" + tail(1 + rng() % 8);
        if (rng() % 500 == 0) {
            keyword[rng() % keyword.size()] = "XMA\xC0"[rng() % 4];  // a rare other form
        }
        entries.push_back({keyword, i, i});
    }
    for (const char* other : {"apple", "Xylophone", "\xC0 la carte", "zebra"}) {
        entries.push_back({other, 0, 0});
    }
    KeyCatalog catalog;
    catalog.assign(std::move(entries));

    std::vector<std::string> prefixes{"xmas",      "XMAS",     "xmaS",   "Xmas",
                                      "xmas \xC0", "xmasab1 ", "xmasAb", "xmasbbbbbbbbbbbbbbbbb",
                                      "\xC0"};
    const std::string letters =
        "xXmMaA\xE0\xC0"
        "b1 ";
    for (char a : letters) {
        prefixes.emplace_back(1, a);
        for (char b : letters) {
            prefixes.push_back({a, b});
            prefixes.push_back(std::string("xma") + a + b);
        }
    }
    const auto expectSameAsScan = [&](const char* when) {
        for (const std::string& prefix : prefixes) {
            ASSERT_EQ(selectByPrefix(catalog, prefix), firstByScan(catalog, prefix))
                << "prefix \"" << prefix << "\" " << when;
        }
    };
    expectSameAsScan("after loading");

    for (int i = 0; i < 3000; ++i) {
        const int row = static_cast<int>(rng() % static_cast<unsigned>(catalog.count()));
        if (i % 4 == 3 && !catalog.keyword(row).empty()) {
            // Another case of the same letters stays in its place among the ordered rows.
            std::string keyword(catalog.keyword(row));
            char& c = keyword[rng() % keyword.size()];
            c = c == 'a' ? 'A' : (c == '\xE0' ? '\xC0' : static_cast<char>(std::toupper(c)));
            catalog.replaceKeyword(row, keyword);
            continue;
        }
        const std::string start = i % 4 == 0 ? "Xmas" : (i % 4 == 1 ? "apple" : "");
        catalog.replaceKeyword(row, start + tail(rng() % 6));
    }
    ASSERT_GT(catalog.misplacedRows().size(), 2048u);
    expectSameAsScan("after renames");

    // Many additions to one place split its block; removals take misplaced rows too.
    for (int i = 0; i < 400; ++i) {
        catalog.insertSorted("xmasa" + tail(3), 0, 0);
        catalog.insertSorted(i % 2 == 0 ? "XMAS" + tail(2) : "xmas\xE0" + tail(2), 0, 0);
        catalog.remove(static_cast<int>(rng() % static_cast<unsigned>(catalog.count())));
    }
    expectSameAsScan("after additions and removals");

    // Equal keys line up one after another, at the end too: their block splits again and
    // again, and the other form comes last.
    for (const char* same : {"xmasbbb", "zzz"}) {
        for (int i = 0; i < 300; ++i) {
            catalog.insertSorted(same, 0, 0);
        }
    }
    catalog.insertSorted("xmasbbB", 0, 0);
    catalog.insertSorted("zzZ", 0, 0);
    prefixes = {"xmasbbB", "xmasbbb", "zzZ", "zzz", "zZ"};
    expectSameAsScan("after a run of equal keys");
}

}  // namespace
}  // namespace korvani
