#include "parallel/ByteSearch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace korvani {
namespace {

using namespace std::string_literals;

struct FindCase {
    const char* name;
    std::string text;
    std::string word;
};

void PrintTo(const FindCase& c, std::ostream* os) {
    *os << c.name;
}

class FindBytesTable : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindBytesTable, FindsWhatStringViewFindFinds) {
    const std::string_view text = GetParam().text;
    EXPECT_EQ(findBytes(text, GetParam().word), text.find(GetParam().word));
}

const std::string Run(100'000, 'a');

// Twenty-six places that begin and end like "abb" and fail, then "aabb": comparing stops at
// the 27th place, and the word begins right after it.
std::string failingPlacesThenWord() {
    std::string text;
    for (int i = 0; i < 26; ++i) {
        text += "axb";
    }
    return text + "aabb";
}

INSTANTIATE_TEST_SUITE_P(
    Edges, FindBytesTable,
    ::testing::Values(
        FindCase{"EmptyWord", "abc", ""}, FindCase{"EmptyText", "", "a"},
        FindCase{"LongerThanText", "abc", "abcd"}, FindCase{"OneByte", "xyzzy", "z"},
        FindCase{"WholeText", "zorblatt", "zorblatt"},
        FindCase{"AtTheStart", "zorblatt and more text than a block", "zorb"},
        FindCase{"AtTheVeryEnd", std::string(61, '.') + "zorblatt", "zorblatt"},
        FindCase{"AcrossABlock", std::string(13, '.') + "zorblatt" + std::string(40, '.'),
                 "zorblatt"},
        FindCase{"FirstAndLastMatchOnly", std::string(40, '.') + "zxxxt.zorblatt", "zorblatt"},
        FindCase{"TwoBytes", std::string(33, '.') + "ab", "ab"},
        FindCase{"Absent", std::string(100, 'z'), "zt"},
        FindCase{"HighBytes", std::string(20, '\x7f') + "caf\xe9\xff\x80" + "x", "\xe9\xff\x80"},
        FindCase{"Nul", "ab\0cd\0ef"s + std::string(30, '.'), "\0ef"s},
        // Every place begins and ends like the word: past a bound the rest goes to memmem.
        FindCase{"RunWithWordAtTheEnd", Run + "b", "aaaaaaab"},
        FindCase{"RunWithoutTheWord", Run, "aaaab"},
        FindCase{"RunOfTheWord", Run, std::string(300, 'a')},
        FindCase{"RightAfterComparingStops", failingPlacesThenWord(), "abb"}),
    [](const auto& test) { return std::string(test.param.name); });

// Texts and words from small alphabets, so hits, near misses and block edges all come up.
TEST(FindBytes, AgreesWithStringViewFindOnRandomTexts) {
    std::uint32_t state = 7;
    const auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    const std::string alphabets[] = {"ab", "abc\0"s, "a\xff\x80 \r\n"};
    for (int round = 0; round < 20'000; ++round) {
        const std::string& letters = alphabets[round % 3];
        // Now and then a long text of two letters, where the places worth comparing run out
        // and the search goes on another way.
        std::string text(round % 10 == 0 ? 200 + next() % 2000 : next() % 120, ' ');
        for (char& c : text) {
            c = letters[next() % letters.size()];
        }
        std::string word;
        if (!text.empty() && next() % 2 == 0) {
            const std::size_t from = next() % text.size();
            word = text.substr(from, next() % 12);  // often there, sometimes twice
        } else {
            word.resize(next() % 8);
            for (char& c : word) {
                c = letters[next() % letters.size()];
            }
        }
        ASSERT_EQ(findBytes(text, word), std::string_view(text).find(word))
            << "text of " << text.size() << " bytes, word of " << word.size();
    }
}

}  // namespace
}  // namespace korvani
