#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "storage/CodePageFit.h"
#include "storage/Windows1252.h"
#include "support/TempDir.h"

namespace korvani {
namespace {

// One character and the bytes a note gets for it, worked out by hand from Unicode's
// decompositions and glibc's transliteration tables; held says the code page has it already.
struct StandInCase {
    // Also becomes the name of the generated test, so it must be unique in the table and made of
    // letters, digits or underscores only.
    const char* name;
    char32_t character;
    std::string bytes;
    // Left out in rows where the character is replaced. A row that sets it expects the code page's
    // own byte and no report of a replacement.
    bool held = false;
};
// Lets googletest show a failed case by its name instead of dumping the struct's bytes.
void PrintTo(const StandInCase& c, std::ostream* os) {
    *os << c.name;
}

class StandInTable : public ::testing::TestWithParam<StandInCase> {};

TEST_P(StandInTable, GivesTheCharacterItsHandWorkedStandIn) {
    const StandInCase& c = GetParam();
    // The fitted text is a single character, so both the bytes and the list of replacements can
    // come from nothing else.
    const FittedText fitted = fitToCodePage(std::u32string(1, c.character));
    EXPECT_EQ(fitted.bytes, c.bytes);
    EXPECT_EQ(fitted.replaced.listed(),
              c.held ? std::vector<char32_t>{} : std::vector<char32_t>{c.character});
}

// Expected bytes are in the code page, so U+01D6 loses only its macron and becomes the one byte
// FC, u with diaeresis. The literal for U+2103 is split in two because a hex escape takes every
// hex digit after it, and the C would otherwise be read as part of the number.
INSTANTIATE_TEST_SUITE_P(
    Table, StandInTable,
    ::testing::Values(
        // Letters with accents keep their base letter, in its case.
        StandInCase{"SmallCAcute", U'\u0107', "c"}, StandInCase{"CapitalCAcute", U'\u0106', "C"},
        StandInCase{"SmallOWithDoubleAcute", U'\u0151', "o"},
        StandInCase{"CapitalOWithDoubleAcute", U'\u0150', "O"},
        StandInCase{"SmallUWithDoubleAcute", U'\u0171', "u"},
        StandInCase{"SmallSCedilla", U'\u015F', "s"},
        StandInCase{"CapitalSCommaBelow", U'\u0218', "S"},
        StandInCase{"SmallTCommaBelow", U'\u021B', "t"}, StandInCase{"SmallGBreve", U'\u011F', "g"},
        StandInCase{"CapitalIDotAbove", U'\u0130', "I"}, StandInCase{"SmallWGrave", U'\u1E81', "w"},
        StandInCase{"SmallYCircumflex", U'\u0177', "y"},
        // ... and every accent the code page can put on it.
        StandInCase{"SmallUDiaeresisMacron", U'\u01D6', "\xFC"},
        StandInCase{"CapitalUDiaeresisAcute", U'\u01D7', "\xDC"},
        StandInCase{"SmallECircumflexAcute", U'\u1EBF', "\xEA"},
        StandInCase{"CapitalACircumflexAcute", U'\u1EA4', "\xC2"},
        StandInCase{"SmallARingAcute", U'\u01FB', "\xE5"},
        StandInCase{"SmallOStrokeAcute", U'\u01FF', "\xF8"},
        StandInCase{"SmallAeMacron", U'\u01E3', "\xE6"},
        StandInCase{"SmallOTildeDiaeresis", U'\u1E4F', "\xF5"},
        StandInCase{"SmallCCedillaAcute", U'\u1E09', "\xE7"},
        // Letters without a decomposition, through the transliteration tables.
        StandInCase{"CapitalLStroke", U'\u0141', "L"}, StandInCase{"SmallLStroke", U'\u0142', "l"},
        StandInCase{"CapitalDStroke", U'\u0110', "D"}, StandInCase{"SmallDStroke", U'\u0111', "d"},
        StandInCase{"SmallDotlessI", U'\u0131', "i"}, StandInCase{"CapitalHStroke", U'\u0126', "H"},
        StandInCase{"CapitalSharpS", U'\u1E9E', "SS"},
        // Ligatures and digraphs are spelt out, in their case.
        StandInCase{"SmallIj", U'\u0133', "ij"}, StandInCase{"CapitalIj", U'\u0132', "IJ"},
        StandInCase{"SmallDzCaron", U'\u01C6', "d\x9E"},
        StandInCase{"TitleDzCaron", U'\u01C5', "D\x9E"},
        StandInCase{"CapitalDzCaron", U'\u01C4', "D\x8E"}, StandInCase{"SmallLj", U'\u01C9', "lj"},
        StandInCase{"NPrecededByApostrophe", U'\u0149', "'n"},
        StandInCase{"FiLigature", U'\uFB01', "fi"}, StandInCase{"StLigature", U'\uFB06', "st"},
        // Punctuation the code page lacks.
        StandInCase{"Hyphen", U'\u2010', "-"}, StandInCase{"FigureDash", U'\u2012', "-"},
        StandInCase{"HorizontalBar", U'\u2015', "-"},
        StandInCase{"ReversedSingleQuote", U'\u201B', "'"},
        StandInCase{"ReversedDoubleQuote", U'\u201F', "\""},
        StandInCase{"Prime", U'\u2032', "\xB4"}, StandInCase{"DoublePrime", U'\u2033', "\xB4\xB4"},
        StandInCase{"DoubleExclamation", U'\u203C', "!!"},
        StandInCase{"TwoDotLeader", U'\u2025', ".."}, StandInCase{"FractionSlash", U'\u2044', "/"},
        StandInCase{"EnSpace", U'\u2002', " "}, StandInCase{"DoubleAcuteAccent", U'\u02DD', "''"},
        // Punctuation and symbols the code page holds stay as they are.
        StandInCase{"LeftDoubleQuote", U'\u201C', "\x93", true},
        StandInCase{"RightDoubleQuote", U'\u201D', "\x94", true},
        StandInCase{"EmDash", U'\u2014', "\x97", true},
        StandInCase{"Ellipsis", U'\u2026', "\x85", true},
        StandInCase{"Euro", U'\u20AC', "\x80", true},
        StandInCase{"TradeMark", U'\u2122', "\x99", true},
        // Symbols.
        StandInCase{"RightArrow", U'\u2192', "->"}, StandInCase{"LeftRightArrow", U'\u2194', "<->"},
        StandInCase{"DoubleRightArrow", U'\u21D2', "=>"}, StandInCase{"Minus", U'\u2212', "\x96"},
        StandInCase{"LessOrEqual", U'\u2264', "<="},
        StandInCase{"BulletOperator", U'\u2219', "\x95"},
        StandInCase{"OneThird", U'\u2153', " 1/3 "},
        StandInCase{"DegreeCelsius", U'\u2103',
                    "\xB0"
                    "C"},
        StandInCase{"Numero", U'\u2116', "No"}, StandInCase{"SuperscriptFour", U'\u2074', "4"},
        // Compatibility forms of letters keep their case.
        StandInCase{"FullwidthCapitalA", U'\uFF21', "A"},
        StandInCase{"FullwidthSmallA", U'\uFF41', "a"},
        StandInCase{"CircledCapitalA", U'\u24B6', "(A)"},
        StandInCase{"ParenthesizedSmallA", U'\u249C', "(a)"},
        StandInCase{"RomanTwelve", U'\u216B', "XII"},
        StandInCase{"SmallRomanTwelve", U'\u217B', "xii"},
        StandInCase{"MathBoldCapitalA", U'\U0001D400', "A"},
        StandInCase{"MathBoldSmallA", U'\U0001D41A', "a"},
        StandInCase{"ModifierSmallH", U'\u02B0', "h"},
        // Nothing known: a question mark.
        StandInCase{"TriangularBullet", U'\u2023', "?"}, StandInCase{"CheckMark", U'\u2713', "?"},
        StandInCase{"CyrillicSmallA", U'\u0430', "?"}),
    [](const auto& p) { return std::string(p.param.name); });

// Every character the code page lacks, against Unicode's data as Python's unicodedata has it:
// check_stand_ins.py says which rules it holds the table to.
TEST(StandInTable, AgreesWithUnicodesDecompositionsAndCase) {
    test::TempDir dir;
    const std::string dump = dir.file("stand-ins.txt");
    {
        std::FILE* out = std::fopen(dump.c_str(), "w");
        ASSERT_NE(out, nullptr);
        // Starts after ASCII, which the code page shares with Unicode, and runs to the last code
        // point there is.
        for (char32_t c = 0x80; c <= 0x10FFFF; ++c) {
            const std::string_view standIn = Windows1252::standIn(c);
            if ((c >= 0xD800 && c <= 0xDFFF) || Windows1252::fromUnicode(c) >= 0 ||
                standIn == "?") {
                continue;
            }
            std::fprintf(out, "%04X:", static_cast<unsigned>(c));
            for (const char b : standIn) {
                // Where char is signed, a byte such as FC would be widened to a negative number
                // and printed as FFFFFFFC. The cast keeps it at two digits.
                std::fprintf(out, "%02X", static_cast<unsigned char>(b));
            }
            std::fputc('\n', out);
        }
        // Closing writes out what is still buffered, so a write error can first show here. It must
        // also happen before the script runs, or the script could read an incomplete file.
        ASSERT_EQ(std::fclose(out), 0);
    }
    const std::string script =
        std::string(KORVANI_SOURCE_DIR) + "/tests/storage/check_stand_ins.py";
    const std::string report = dir.file("report.txt");
    // The quotes keep paths with spaces in one piece. Standard error is redirected after standard
    // output and so joins it in the report, which means a Python traceback is kept too.
    const std::string command =
        "python3 \"" + script + "\" \"" + dump + "\" > \"" + report + "\" 2>&1";
    const int status = std::system(command.c_str());
    // std::system returns a wait status, not an exit code. The code can be taken from it only if
    // the shell ended normally and was not killed by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    // 127 is what the shell returns for a command it cannot find, so a missing python3 is told
    // apart from a table that breaks the rules.
    ASSERT_NE(WEXITSTATUS(status), 127) << "python3 is needed (scripts/install-deps.sh)";
    // The report is read and printed only when the script ends with a code other than 0.
    EXPECT_EQ(WEXITSTATUS(status), 0) << test::readFile(report);
}

}  // namespace
}  // namespace korvani
