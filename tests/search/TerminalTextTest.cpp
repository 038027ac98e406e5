#include "search/TerminalText.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>

namespace korvani {
namespace {

// Windows-1252 bytes are written as escapes: \xE9 e acute, \x80 the euro sign, \x8A S caron,
// \xA4 the currency sign, \x81 one of the five bytes the code page leaves undefined.
struct ToCodePageCase {
    const char* name;
    const char* codeset;
    std::string text;
    std::optional<std::string> bytes;  // or the problem
    std::string problem;
};

void PrintTo(const ToCodePageCase& c, std::ostream* os) {
    *os << c.name;
}

class ToCodePage : public ::testing::TestWithParam<ToCodePageCase> {};

TEST_P(ToCodePage, ConvertsOrNamesWhatItCannot) {
    const ToCodePageCase& c = GetParam();
    TerminalText terminal(c.codeset);
    std::string problem;
    EXPECT_EQ(terminal.toCodePage(c.text, problem), c.bytes);
    EXPECT_EQ(problem, c.problem);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, ToCodePage, ::testing::Values(
    ToCodePageCase{"Utf8", "UTF-8", "Caf\xC3\xA9 \xE2\x82\xAC" "5", "Caf\xE9 \x80" "5", ""},
    ToCodePageCase{"HighRangeAndUndefinedByte", "UTF-8", "\xC5\xA0\xC2\x81", "\x8A\x81", ""},
    ToCodePageCase{"Empty", "UTF-8", "", "", ""},
    ToCodePageCase{"Arrow", "UTF-8", "a\xE2\x86\x92" "b", std::nullopt,
        "holds \"\xE2\x86\x92\" (U+2192), which the notes' code page Windows-1252 lacks"},
    ToCodePageCase{"Emoji", "UTF-8", "x\xF0\x9F\x98\x80", std::nullopt,
        "holds \"\xF0\x9F\x98\x80\" (U+1F600), which the notes' code page Windows-1252 lacks"},
    ToCodePageCase{"C1Control", "UTF-8", "\xC2\x80", std::nullopt,
        "holds U+0080, which the notes' code page Windows-1252 lacks"},
    // A fault is placed at its own byte, after the characters before it.
    ToCodePageCase{"CutSequence", "UTF-8", "ab\xC3", std::nullopt,
        "is not valid UTF-8 at byte 3 (0xC3)"},
    ToCodePageCase{"Latin1Byte", "UTF-8", "Caf\xE9", std::nullopt,
        "is not valid UTF-8 at byte 4 (0xE9)"},
    ToCodePageCase{"Surrogate", "UTF-8", "\xED\xA0\x80", std::nullopt,
        "is not valid UTF-8 at byte 1 (0xED)"},
    ToCodePageCase{"Overlong", "UTF-8", "\xC0\xAF", std::nullopt,
        "is not valid UTF-8 at byte 1 (0xC0)"},
    // Sets other than UTF-8, also where they put a character at another byte.
    ToCodePageCase{"Iso885915", "ISO-8859-15", "\xA4\xA6\xE9", "\x80\x8A\xE9", ""},
    ToCodePageCase{"Koi8Cyrillic", "KOI8-R", "ok\xC1", std::nullopt,
        "holds \"\xC1\" (U+0430), which the notes' code page Windows-1252 lacks"},
    // ASCII, as the C locale has it, and the code page itself: every byte as it is.
    ToCodePageCase{"AsciiPassesBytes", "ANSI_X3.4-1968", "Caf\xE9\xFF\x81", "Caf\xE9\xFF\x81",
        ""},
    ToCodePageCase{"CodePagePassesBytes", "CP1252", "\x80\x81", "\x80\x81", ""}
), [](const auto& p) { return std::string(p.param.name); });
// clang-format on

struct FromCodePageCase {
    const char* name;
    const char* codeset;
    std::string bytes;
    std::string text;
};

void PrintTo(const FromCodePageCase& c, std::ostream* os) {
    *os << c.name;
}

std::string repeated(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

class FromCodePage : public ::testing::TestWithParam<FromCodePageCase> {};

TEST_P(FromCodePage, ShowsWhatTheTerminalCanAndQuestionMarksTheRest) {
    const FromCodePageCase& c = GetParam();
    TerminalText terminal(c.codeset);
    EXPECT_EQ(terminal.fromCodePage(c.bytes), c.text);
    EXPECT_EQ(terminal.fromCodePage(c.bytes), c.text) << "a second time, from a fresh state";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, FromCodePage, ::testing::Values(
    FromCodePageCase{"Utf8", "UTF-8", "Caf\xE9 \x80\x81", "Caf\xC3\xA9 \xE2\x82\xAC\xC2\x81"},
    FromCodePageCase{"LongerThanABuffer", "UTF-8", repeated("\xE9", 300),
        repeated("\xC3\xA9", 300)},
    FromCodePageCase{"Iso885915", "ISO-8859-15", "\x80\xE9\xA4!", "\xA4\xE9?!"},
    FromCodePageCase{"Koi8", "KOI8-R", "Caf\xE9 ok", "Caf? ok"},
    // A set that shifts: each text ends back in its first state, after a "?" too.
    FromCodePageCase{"ShiftingSet", "ISO-2022-JP", "\xE9" "a", "?a"},
    FromCodePageCase{"AsciiPassesBytes", "ANSI_X3.4-1968", "\x80\xFF", "\x80\xFF"}
), [](const auto& p) { return std::string(p.param.name); });
// clang-format on

TEST(TerminalText, EveryByteComesBackFromUtf8) {
    TerminalText terminal("UTF-8");
    std::string all;
    for (int b = 0; b < 256; ++b) {
        all.push_back(static_cast<char>(b));
    }
    std::string problem;
    EXPECT_EQ(terminal.toCodePage(terminal.fromCodePage(all), problem), all) << problem;
}

TEST(TerminalText, RefusesASetTheSystemCannotConvert) {
    try {
        TerminalText terminal("NO-SUCH-SET");
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(),
                     "the terminal's character set NO-SUCH-SET cannot be converted to "
                     "Windows-1252");
    }
}

TEST(TerminalText, TakesTheSetFromTheEnvironmentAndLeavesTheProcessLocale) {
    const std::string before = std::setlocale(LC_CTYPE, nullptr);
    ::setenv("LC_ALL", "C.UTF-8", 1);
    EXPECT_EQ(TerminalText::localeCodeset(), "UTF-8");
    ::setenv("LC_ALL", "C", 1);
    EXPECT_EQ(std::setlocale(LC_CTYPE, nullptr), before);
    const std::string ascii = TerminalText::localeCodeset();
    EXPECT_TRUE(TerminalText(ascii).passesBytes()) << ascii;
    EXPECT_EQ(std::setlocale(LC_CTYPE, nullptr), before);
}

}  // namespace
}  // namespace korvani
