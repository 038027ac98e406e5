#include "storage/CodePageFit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvani {
namespace {

struct FitCase {
    const char* name;
    std::u32string text;
    std::string bytes;
    std::vector<char32_t> replaced;
};
// GoogleTest finds this overload through the argument's namespace and prints the name instead of
// the raw bytes of the struct.
void PrintTo(const FitCase& c, std::ostream* os) {
    *os << c.name;
}

class Fit : public ::testing::TestWithParam<FitCase> {};

TEST_P(Fit, KeepsWhatTheCodePageHoldsAndStandsInForTheRest) {
    const FittedText fitted = fitToCodePage(GetParam().text);
    EXPECT_EQ(fitted.bytes, GetParam().bytes);
    EXPECT_EQ(fitted.replaced.listed(), GetParam().replaced);
    EXPECT_FALSE(fitted.cut);
}

// The names become test name suffixes, so they must be unique in the table and made of letters,
// digits or underscores. A byte literal is split where digits follow a hex escape, since \x80
// joined to 10 would be read as one escape.
INSTANTIATE_TEST_SUITE_P(
    Table, Fit,
    ::testing::Values(
        // Everything Windows-1252 holds stays, the ellipsis and the non-breaking space too.
        FitCase{"CodePageText",
                U"Caf\u00E9 \u201Cna\u00EFve\u201D \u20AC10\u2026\u00A0\u0160",
                "Caf\xE9 \x93na\xEFve\x94 \x80"
                "10\x85\xA0\x8A",
                {}},
        FitCase{"UndefinedBytesRoundTrip", U"\u0081\u009D", "\x81\x9D", {}},
        // Compatibility forms and typographic characters with a known stand-in.
        FitCase{"Ligature", U"\uFB01le", "file", {0xFB01}},
        FitCase{"Arrows", U"a \u2192 b \u2190", "a -> b <-", {0x2192, 0x2190}},
        FitCase{"MinusIsAnEnDash", U"5 \u2212 3", "5 \x96 3", {0x2212}},
        FitCase{"CircledAndFullwidth", U"\u2460\uFF21", "(1)A", {0x2460, 0xFF21}},
        FitCase{"NarrowNoBreakSpace", U"10\u202Fh", "10\xA0h", {0x202F}},
        FitCase{"NotEqual", U"\u2260", "!=", {0x2260}},
        // A letter keeps the accents the code page can put on it.
        FitCase{"DoubleAcute", U"\u0151", "o", {0x0151}},
        FitCase{"CircumflexAndAcute", U"\u1EBF", "\xEA", {0x1EBF}},
        // Decomposed text comes out as the same characters precomposed would.
        FitCase{"DecomposedAccent", U"e\u0301t\u00E9", "\xE9t\xE9", {}},
        FitCase{"DecomposedPair", U"e\u0302\u0301", "\xEA", {0x1EBF}},
        FitCase{"DecomposedNegation", U"=\u0338", "!=", {0x2260}},
        FitCase{"MarkThatJoinsNothing", U"x\u0303y", "xy", {0x0303}},
        // Invisible formatting is left out, as the screen shows it.
        FitCase{"InvisibleFormatting",
                U"a\u200Bb\u200E\u2764\uFE0F\u200D",
                "ab?",
                {0x200B, 0x200E, 0x2764, 0xFE0F, 0x200D}},
        // Nothing known: a question mark, one per character, listed once.
        FitCase{"NoStandIn", U"\u2713 \U0001F600\u65E5\u65E5", "? ???", {0x2713, 0x1F600, 0x65E5}},
        FitCase{"LineSeparators", U"a\u2028b\u2029", "a\r\nb\r\n", {}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Fit, ListsTheFirstEightReplacedCharactersOnce) {
    std::u32string text;
    for (char32_t c = 0x4E00; c < 0x4E00 + 10; ++c) {
        text += c;
        text += U'\u4E00';
    }
    const FittedText fitted = fitToCodePage(text);
    EXPECT_EQ(fitted.bytes, std::string(20, '?'));
    ASSERT_EQ(fitted.replaced.listed().size(), 8u);
    EXPECT_EQ(fitted.replaced.listed().front(), 0x4E00u);
    EXPECT_EQ(fitted.replaced.listed().back(), 0x4E07u);
    EXPECT_TRUE(fitted.replaced.more());
    EXPECT_EQ(fitted.replaced.message(HeldIn::Note),
              "Some characters cannot be kept in a note and were replaced:\n"
              "一 became ?\n丁 became ?\n丂 became ?\n七 became ?\n"
              "丄 became ?\n丅 became ?\n丆 became ?\n万 became ?\n…");
}

// Each character with what took its place; one left out is named, as it would not show.
TEST(Fit, TheMessageSaysWhatEachCharacterBecame) {
    const FittedText fitted = fitToCodePage(U"\u2192\U0001F600 \uFB01\u200B\u0151");
    EXPECT_FALSE(fitted.replaced.more());
    EXPECT_EQ(fitted.replaced.message(HeldIn::Note),
              "Some characters cannot be kept in a note and were replaced:\n"
              "→ became ->\n😀 became ?\nﬁ became fi\n"
              "U+200B was left out\nő became o");
    EXPECT_EQ(fitToCodePage(U"\u2192").replaced.message(HeldIn::Keyword),
              "Some characters cannot be kept in a keyword and were replaced:\n→ became ->");
}

struct LimitCase {
    const char* name;
    std::u32string text;
    // Counted in output bytes, not in characters.
    std::size_t limit;
    std::string bytes;
    std::vector<char32_t> replaced;
};
void PrintTo(const LimitCase& c, std::ostream* os) {
    *os << c.name;
}

class FitLimit : public ::testing::TestWithParam<LimitCase> {};

// What is kept stops before the character that would pass the limit, and only what is kept
// counts as replaced.
TEST_P(FitLimit, NeverSplitsAStandInOrALineBreak) {
    const FittedText fitted = fitToCodePage(GetParam().text, GetParam().limit);
    EXPECT_EQ(fitted.bytes, GetParam().bytes);
    EXPECT_EQ(fitted.replaced.listed(), GetParam().replaced);
    EXPECT_TRUE(fitted.cut);
}

// An arrow needs two bytes, so after "ab" it passes a limit of 3; the check mark behind it would
// fit in one byte but is not taken either. In JoinThatGrows the pair would become the two bytes
// "!=", so at a limit of 1 the plain "=" is kept and nothing counts as replaced.
INSTANTIATE_TEST_SUITE_P(
    Table, FitLimit,
    ::testing::Values(LimitCase{"StandIn", U"ab\u2192\u2713", 3, "ab", {}},
                      LimitCase{"CrLf", U"a\r\nb", 2, "a", {}},
                      LimitCase{"Separator", U"a\u2028", 2, "a", {}},
                      LimitCase{"AfterAReplacement", U"\u2713\u2192", 2, "?", {0x2713}},
                      LimitCase{"JoinThatGrows", U"=\u0338x", 1, "=", {}}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace korvani
