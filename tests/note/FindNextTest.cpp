/*
 * Checks the forward and backward searches, which take a text, a selection and a pattern and
 * answer an optional selection. The forward search starts at the selection's end, the backward one
 * takes a match that ends no later than the selection's start, and neither wraps around. One test
 * feeds each hit back in as the next selection; the table below tries a single search per row.
 */
#include "note/FindNext.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace korvani {
namespace {

using ::testing::ElementsAre;
using namespace std::string_literals;

TEST(FindNextTest, WalksThroughOccurrencesWithoutWrappingAround) {
    const std::string text = "abc abc";
    Selection selection;
    std::vector<std::pair<std::int64_t, std::int64_t>> found;
    // The loop ends because a miss answers nullopt. The hit at 0 makes the selection {0, 3}, so
    // the next search begins at 3 and finds 4; from {4, 3} it begins at 7, the end of the text,
    // and finds nothing. With wrapping it would run for ever.
    while (const auto next = findNext(text, selection, "abc")) {
        selection = *next;
        found.emplace_back(next->start, next->length);
    }
    EXPECT_THAT(found, ElementsAre(std::pair<std::int64_t, std::int64_t>{0, 3},
                                   std::pair<std::int64_t, std::int64_t>{4, 3}));
    EXPECT_EQ(findNext(text, selection, "abc"), std::nullopt);
}

TEST(FindNextTest, FindPreviousTakesTheLastOccurrenceEndingBeforeTheSelection) {
    using Found = std::optional<std::int64_t>;
    const auto previous = [](std::string_view text, Selection from, std::string_view pattern) {
        const auto found = findPrevious(text, from, pattern);
        return found ? Found(found->start) : std::nullopt;
    };
    EXPECT_EQ(previous("abc abc", {7, 0}, "abc"), Found(4));
    // The match at 4 is the selection itself and ends past its start, so the one at 0, ending at
    // 3, is taken.
    EXPECT_EQ(previous("abc abc", {4, 3}, "abc"), Found(0));
    EXPECT_EQ(previous("abc abc", {0, 3}, "abc"), std::nullopt);
    EXPECT_EQ(previous("abc abc", {6, 1}, "abc"), Found(0));  // one ending inside is passed by
    // Overlapping matches count: they start at 0, 1 and 2, and the last one ends at 2 + 2 = 4,
    // just at the caret.
    EXPECT_EQ(previous("aaaa", {4, 0}, "aa"), Found(2));
    // An offset past the text, here 99 in a text of 3, acts as the text's end.
    EXPECT_EQ(previous("abc", {99, 0}, "abc"), Found(0));
    EXPECT_EQ(previous("abc\0abc"s, {7, 0}, "abc"), Found(0));  // the text ends at a NUL
    EXPECT_EQ(previous("abc", {3, 0}, ""), std::nullopt);
    EXPECT_EQ(previous("ABC", {3, 0}, "abc"), std::nullopt);
}

struct FindCase {
    const char* name;
    std::string text;
    Selection from;
    std::string pattern;
    // nullopt marks a row that expects no match.
    std::optional<std::int64_t> start;  // length is the pattern's when found
};

void PrintTo(const FindCase& c, std::ostream* os) {
    *os << c.name;
}

class FindNextCaseTest : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindNextCaseTest, FindsFromTheSelectionEnd) {
    const FindCase& c = GetParam();
    const auto found = findNext(c.text, c.from, c.pattern);
    if (!c.start) {
        EXPECT_EQ(found, std::nullopt);
        return;
    }
    // ASSERT, not EXPECT: the lines below dereference the result.
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->start, *c.start);
    EXPECT_EQ(found->length, static_cast<std::int64_t>(c.pattern.size()));
}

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
