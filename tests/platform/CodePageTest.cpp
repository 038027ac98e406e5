/*
 * Checks the conversion between stored bytes and Qt text in both directions. Every byte maps to
 * one character and back, while characters the code page lacks turn into '?'. Editor text has one
 * newline per line break where stored text has CR LF, so the last test converts positions between
 * the two.
 */
#include "platform/CodePage.h"

#include <gtest/gtest.h>

namespace korvani {
namespace {

TEST(CodePage, EveryByteSurvivesARoundTrip) {
    std::string all;
    for (int b = 0; b < 256; ++b) {
        all.push_back(static_cast<char>(b));
    }
    const QString text = CodePage::toQString(all);
    EXPECT_EQ(text.size(), 256);
    EXPECT_EQ(CodePage::fromQString(text), all);
}

struct Mapping {
    unsigned char byte;
    char16_t unicode;
};

// GoogleTest finds this by its name and prints the byte's number in failures instead of a raw dump
// of the struct.
void PrintTo(const Mapping& m, std::ostream* os) {
    *os << "byte " << int(m.byte);
}

class CodePageMapping : public ::testing::TestWithParam<Mapping> {};

TEST_P(CodePageMapping, ByteAndCharacterCorrespond) {
    const std::string byte(1, static_cast<char>(GetParam().byte));
    const QString ch(QChar(GetParam().unicode));
    EXPECT_EQ(CodePage::toQString(byte), ch);
    EXPECT_EQ(CodePage::fromQString(ch), byte);
}

// 0x81 and 0x8D have no printable character and map to the control code of the same number, which
// keeps the round trip lossless. Test names use the decimal value, so 0x41 runs as x65.
INSTANTIATE_TEST_SUITE_P(Table, CodePageMapping,
                         ::testing::Values(Mapping{0x41, u'A'}, Mapping{0x80, 0x20AC},
                                           Mapping{0x81, 0x0081}, Mapping{0x8A, 0x0160},
                                           Mapping{0x8D, 0x008D}, Mapping{0x92, 0x2019},
                                           Mapping{0x96, 0x2013}, Mapping{0x99, 0x2122},
                                           Mapping{0x9F, 0x0178}, Mapping{0xA0, 0x00A0},
                                           Mapping{0xE9, 0x00E9}, Mapping{0xFF, 0x00FF}),
                         [](const auto& p) { return "x" + std::to_string(int(p.param.byte)); });

TEST(CodePage, CharactersOutsideTheCodePageBecomeQuestionMarks) {
    // U+0100, a CJK character and one emoji (a surrogate pair: one character, one '?').
    const QString text = QString::fromUtf8(
        "a\xC4\x80"
        "b\xE4\xB8\xAD"
        "c\xF0\x9F\x98\x80"
        "d");
    EXPECT_EQ(CodePage::fromQString(text), "a?b?c?d");
}

TEST(CodePage, EditorTextUsesNewlinesAndComesBackWithCrLf) {
    // CR LF, a lone CR and a lone LF each become one newline, so going back cannot restore such a
    // mix.
    EXPECT_EQ(CodePage::toEditorText("a\r\nb\rc\nd\r\n"), QStringLiteral("a\nb\nc\nd\n"));
    EXPECT_EQ(CodePage::fromEditorText(QStringLiteral("a\nb\n")), "a\r\nb\r\n");
    EXPECT_EQ(CodePage::fromEditorText(QString(QChar::ParagraphSeparator)), "\r\n");
    EXPECT_EQ(CodePage::toEditorText("\x80\r\n"), QString(QChar(0x20AC)) + u'\n');
}

TEST(CodePage, OffsetsCountALineBreakAsTwo) {
    const QString text = QStringLiteral("ab\ncd\n");  // "ab\r\ncd\r\n"
    EXPECT_EQ(CodePage::storedLength(text), 8);
    // Index 3 is the c: two letters plus a two-byte break put it at offset 4.
    EXPECT_EQ(CodePage::storedOffset(text, 3), 4);
    EXPECT_EQ(CodePage::editorIndex(text, 4), 3);
    EXPECT_EQ(CodePage::editorIndex(text, 3), 2);  // inside a CR LF: on the break
    EXPECT_EQ(CodePage::editorIndex(text, 99), text.size());

    const QString emoji = QString::fromUtf8("x\xF0\x9F\x98\x80y");  // x, pair, y
    EXPECT_EQ(CodePage::storedLength(emoji), 3);
    // The pair is stored as one '?', so y is at index 3 in the editor but at offset 2 in the
    // stored bytes.
    EXPECT_EQ(CodePage::editorIndex(emoji, 2), 3);
    EXPECT_EQ(CodePage::storedOffset(emoji, 3), 2);
}

}  // namespace
}  // namespace korvani
