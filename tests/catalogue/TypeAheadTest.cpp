/*
 * Checks that SelectByPrefix returns the lowest row whose keyword begins with exactly the given
 * bytes, or -1 when there is none. Small hand-made catalogues, filled through a shared fixture,
 * pin down letter case, empty text and a renamed row. A larger random catalogue is then compared
 * with a plain scan from row 0, again after each rename, insertion or removal. That last test also
 * checks that the rows missing from the catalogue's misplaced list are still in collation order.
 */
#include "catalogue/TypeAhead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "catalogue/Collation.h"

namespace korvani {
namespace {

class TypeAheadTest : public ::testing::Test {
protected:
    int add(std::string_view keyword, std::int32_t noteNumber) {
        // Positions count up from 0 in the order of the calls, so no two rows added here share
        // one.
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

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PrefixCase; failures then show the text instead of raw bytes.
void PrintTo(const PrefixCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

class SelectByPrefixTest : public TypeAheadTest,
                           public ::testing::WithParamInterface<PrefixCase> {};

TEST_P(SelectByPrefixTest, FindsTheFirstRowBeginningWithTheText) {
    for (const char* keyword : {"Double click here for an intro", "phone", "photo", "xmasJohn"}) {
        add(keyword, 0);
    }
    const int row = SelectByPrefix(catalog, GetParam().text);
    if (GetParam().expected == nullptr) {
        EXPECT_EQ(row, -1);
    } else {
        // An ASSERT, so that a result of -1 ends the test before it is used as a row below.
        ASSERT_GE(row, 0);
        EXPECT_EQ(catalog.keyword(row), GetParam().expected);
    }
}

// "phot" has to pass over "phone", a whole keyword counts as its own prefix, and text longer than
// the keyword, such as "phones", finds nothing.
INSTANTIATE_TEST_SUITE_P(Cases, SelectByPrefixTest,
                         ::testing::Values(PrefixCase{"ph", "phone"}, PrefixCase{"phot", "photo"},
                                           PrefixCase{"photo", "photo"}, PrefixCase{"Ph", nullptr},
                                           PrefixCase{"", nullptr}, PrefixCase{"phones", nullptr},
                                           PrefixCase{"x", "xmasJohn"},
                                           PrefixCase{"Double click here for an intro!", nullptr}));

TEST_F(TypeAheadTest, SelectByPrefixFollowsListOrderAfterARename) {
    add("alpha", 1);
    add("beta", 2);
    add("gamma", 3);
    catalog.replaceKeyword(2, "abacus");  // now out of order: alpha, beta, abacus

    // Rows 0 and 2 both match; the earlier row wins although "abacus" sorts before "alpha".
    EXPECT_EQ(SelectByPrefix(catalog, "a"), 0);
    EXPECT_EQ(SelectByPrefix(catalog, "ab"), 2);
    EXPECT_EQ(SelectByPrefix(catalog, "g"), -1);
}

// Keywords over a few letters in both cases and with accents, where the case-blind sorted
// order interleaves keywords a byte-exact prefix tells apart; the answer must be the first row
// a scan finds, in order and after renames have put rows out of place.
TEST(SelectByPrefixOrderTest, FindsWhatARowByRowScanFinds) {
    const std::string letters = "aAb \xE1\xC1\xE9";
    // The fixed seed repeats the same keywords and steps on every run.
    std::mt19937 rng(5);
    std::vector<KeyCatalog::Entry> entries;
    for (int i = 0; i < 3000; ++i) {
        // Lengths run from 0 to 5, so empty and duplicate keywords occur.
        std::string keyword(rng() % 6, ' ');
        for (char& c : keyword) {
            c = letters[rng() % letters.size()];
        }
        entries.push_back({keyword, i, i});
    }
    KeyCatalog catalog;
    catalog.assign(std::move(entries));

    // Seven letters exceed the longest keyword, so the first prefix must give -1.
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
    // Captures by reference, so each call sees the catalogue as it then is. A failed ASSERT leaves
    // only the lambda, not the test.
    const auto expectSameAsScan = [&] {
        for (const std::string& prefix : prefixes) {
            int first = -1;
            for (int row = 0; row < catalog.count() && first < 0; ++row) {
                first = beginsWith(catalog.keyword(row), prefix) ? row : -1;
            }
            ASSERT_EQ(SelectByPrefix(catalog, prefix), first) << "prefix \"" << prefix << "\"";
        }
    };
    expectSameAsScan();

    catalog.replaceKeyword(2999, "A");  // out of place
    catalog.replaceKeyword(7, "bbb");
    expectSameAsScan();
    catalog.remove(catalog.count() - 1);
    // Inserts while row 7 still holds the renamed "bbb".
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
        // Sixty steps cannot empty 3000 rows, so the modulus is never zero.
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
            // The binary search needs the misplaced rows in ascending order.
            if (std::binary_search(misplaced.begin(), misplaced.end(), r)) {
                continue;
            }
            if (previous >= 0) {
                // Compares neighbours among the rows left: with only row 7 misplaced, row 8 is
                // checked against row 6. Equal keywords pass.
                ASSERT_LE(collate(catalog.keyword(previous), catalog.keyword(r)), 0)
                    << "rows " << previous << " and " << r << " after step " << step;
            }
            previous = r;
        }
        expectSameAsScan();
    }
    EXPECT_FALSE(catalog.inOrder());
}

}  // namespace
}  // namespace korvani
