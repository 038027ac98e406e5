#include "keywords/Collation.h"
#include "support/CaseNames.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace korvani {
namespace {

struct CollationCase {
    const char* a;
    const char* b;
    int expected;  // sign of collate(a, b)
};

void PrintTo(const CollationCase& c, std::ostream* os) {
    *os << '"' << c.a << "\" vs \"" << c.b << '"';
}

int sign(int v) {
    return (v > 0) - (v < 0);
}

class CollationTable : public ::testing::TestWithParam<CollationCase> {};

TEST_P(CollationTable, OrdersPairBothWays) {
    const CollationCase& c = GetParam();
    EXPECT_EQ(sign(collate(c.a, c.b)), c.expected) << c.a << " vs " << c.b;
    EXPECT_EQ(sign(collate(c.b, c.a)), -c.expected) << c.b << " vs " << c.a;
}

// Windows-1252 bytes are written as escapes: \xE9 e acute, \xC9 E acute, \xC6 AE, \xE6 ae,
// \x8A S caron, \x9A s caron, \x9F Y diaeresis, \xFF y diaeresis, \xF1 n tilde, \xDF sharp s.
// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, CollationTable, ::testing::Values(
    // Letter case is ignored, and never breaks a tie.
    CollationCase{"apple", "Banana", -1},
    CollationCase{"Phone", "phone", 0},
    CollationCase{"ZEBRA", "zebra", 0},
    CollationCase{"Zebra", "apple", 1},
    CollationCase{"CAF\xC9", "caf\xE9", 0},
    CollationCase{"\x8A", "\x9A", 0},
    CollationCase{"\x9F", "\xFF", 0},
    // A prefix sorts first; the empty text before everything.
    CollationCase{"abc", "abcd", -1},
    CollationCase{"ABC", "abcd", -1},
    CollationCase{"", "a", -1},
    CollationCase{"", "", 0},
    // Accents fold to their letter, and only break ties.
    CollationCase{"cafe", "caf\xE9", -1},
    CollationCase{"Cafe", "caf\xE9", -1},
    CollationCase{"caf\xE9", "cafes", -1},
    CollationCase{"\xE9" "clair", "eclairs", -1},
    CollationCase{"\xF1u", "nz", -1},
    CollationCase{"\x9A" "a", "sb", -1},
    CollationCase{"able", "\xC6" "ble", -1},
    CollationCase{"\xE6" "ble", "abm", -1},
    CollationCase{"stra\xDF" "e", "strasz", -1},
    // Everything else keeps its byte order: digits and most marks before letters.
    CollationCase{"9", "a", -1},
    CollationCase{"a-b", "ab", -1},
    CollationCase{"\xD7", "\xF7", -1},
    CollationCase{"z", "\x80", -1}),
    [](const auto& c) { return test::bytesName(c.param.a) + "_" + test::bytesName(c.param.b); });
// clang-format on

}  // namespace
}  // namespace korvani
