#include "storage/TextEncoding.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "storage/CodePageFit.h"
#include "support/CodePageScope.h"
#include "support/TempDir.h"

namespace korvani {
namespace {

// The character glibc's iconv reads a byte of the code page as, or 0 when it reads none.
char32_t iconvCharacter(int codePage, unsigned char byte) {
    const std::string name = "CP" + std::to_string(codePage);
    const iconv_t cd = iconv_open("UTF-32LE", name.c_str());
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << name;
    char in[1] = {static_cast<char>(byte)};
    unsigned char out[4] = {};
    char* ip = in;
    char* op = reinterpret_cast<char*>(out);
    std::size_t inLeft = 1;
    std::size_t outLeft = 4;
    const std::size_t done = iconv(cd, &ip, &inLeft, &op, &outLeft);
    iconv_close(cd);
    if (done == static_cast<std::size_t>(-1) || outLeft != 0) {
        return 0;
    }
    return char32_t{out[0]} | char32_t{out[1]} << 8 | char32_t{out[2]} << 16 |
           char32_t{out[3]} << 24;
}

class SingleByteCodePage : public ::testing::TestWithParam<int> {};

// The tables come from Python's codecs; glibc's are another reading of the same code pages.
// Where the two differ on a byte, one of them is wrong about it, and the byte must still come
// back as it was.
TEST_P(SingleByteCodePage, ReadsEveryByteAsGlibcDoesAndWritesItBack) {
    const TextEncoding& code = *TextEncoding::find(GetParam());
    int differing = 0;
    for (int b = 0; b < 256; ++b) {
        const std::string byte(1, static_cast<char>(b));
        char32_t c = 0;
        ASSERT_EQ(code.decode(byte, 0, c), 1u);
        const char32_t glibc = iconvCharacter(GetParam(), static_cast<unsigned char>(b));
        if (glibc != 0 && glibc != c) {
            ++differing;
            ADD_FAILURE() << code.name() << " byte " << b << ": " << std::hex << unsigned{c}
                          << ", glibc " << unsigned{glibc};
        }
        EXPECT_TRUE(code.holds(c)) << b;
        std::string back;
        code.append(c, back);
        EXPECT_EQ(back, byte) << b;
    }
    EXPECT_EQ(differing, 0);
}

// Every character the code page lacks, against Unicode's data: check_stand_ins.py holds each
// table to the rules it names, for the code page given.
TEST_P(SingleByteCodePage, StandInsAgreeWithUnicodesDecompositionsAndCase) {
    const TextEncoding& code = *TextEncoding::find(GetParam());
    test::TempDir dir;
    const std::string dump = dir.file("stand-ins.txt");
    {
        std::FILE* out = std::fopen(dump.c_str(), "w");
        ASSERT_NE(out, nullptr);
        for (char32_t c = 0x80; c <= 0x10FFFF; ++c) {
            if ((c >= 0xD800 && c <= 0xDFFF) || code.holds(c) || code.standIn(c) == "?") {
                continue;
            }
            std::fprintf(out, "%04X:", static_cast<unsigned>(c));
            for (const char b : code.standIn(c)) {
                std::fprintf(out, "%02X", static_cast<unsigned char>(b));
            }
            std::fputc('\n', out);
        }
        ASSERT_EQ(std::fclose(out), 0);
    }
    const std::string script =
        std::string(KORVANI_SOURCE_DIR) + "/tests/storage/check_stand_ins.py";
    const std::string report = dir.file("report.txt");
    const std::string command = "python3 \"" + script + "\" \"" + dump + "\" " +
                                std::to_string(GetParam()) + " > \"" + report + "\" 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 127) << "python3 is needed (scripts/install-deps.sh)";
    EXPECT_EQ(WEXITSTATUS(status), 0) << test::readFile(report);
}

INSTANTIATE_TEST_SUITE_P(Windows, SingleByteCodePage,
                         ::testing::Values(874, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257,
                                           1258),
                         [](const auto& p) { return "CP" + std::to_string(p.param); });

TEST(TextEncoding, KnowsOnlyTheCodePagesACollectionMayHave) {
    for (const int n : {874, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258, 65001}) {
        ASSERT_NE(TextEncoding::find(n), nullptr) << n;
        EXPECT_EQ(TextEncoding::find(n)->number(), n);
    }
    for (const int n : {0, 437, 850, 932, 936, 949, 950, 1200, 1259, 65000}) {
        EXPECT_EQ(TextEncoding::find(n), nullptr) << n;
    }
    EXPECT_EQ(TextEncoding::find(1251)->name(), "Windows-1251");
    EXPECT_EQ(TextEncoding::find(65001)->name(), "UTF-8");
}

// A keyword's 32 bytes end at a character's end; a single-byte code page cuts anywhere.
TEST(TextEncoding, CutsUtf8OnlyAtACharactersEnd) {
    const TextEncoding& utf8 = *TextEncoding::find(65001);
    struct Case {
        std::string text;
        std::size_t limit;
        std::string kept;
    } cases[] = {
        {"Привет", 3, "П"},
        {"Привет", 4, "Пр"},
        {"ab😀", 5, "ab"},
        {"ab😀", 6, "ab😀"},
        {"日本語", 8, "日本"},
        {"short", 32, "short"},
        {"\xFF\xFE"
         "abc",
         3,
         "\xFF\xFE"
         "a"},  // stray bytes are characters of their own
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8.cut(c.text, c.limit), c.kept) << c.text << " at " << c.limit;
    }
    EXPECT_EQ(TextEncoding::find(1251)->cut("\xCF\xF0\xE8", 2), "\xCF\xF0");
}

// A note of a UTF-8 collection may hold bytes that are no UTF-8 (a file read in as it was):
// they come back as they were.
TEST(TextEncoding, KeepsBytesThatAreNoUtf8) {
    const TextEncoding& utf8 = *TextEncoding::find(65001);
    const std::string bytes = "caf\xE9 \xC3\xA9 \xF0\x9F\x98";
    std::string back;
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t c = 0;
        i += utf8.decode(bytes, i, c);
        ASSERT_TRUE(utf8.holds(c)) << std::hex << unsigned{c};
        utf8.append(c, back);
    }
    EXPECT_EQ(back, bytes);
    EXPECT_FALSE(utf8.holds(0xD800));  // a lone surrogate typed is no byte
}

// A hit of a search in UTF-8 never starts or ends inside a character.
TEST(TextEncoding, TellsAMatchInsideAUtf8Character) {
    const TextEncoding& utf8 = *TextEncoding::find(65001);
    const std::string text = "\xD0\x9F\xD1\x80";  // Пр
    EXPECT_TRUE(utf8.onBoundaries(text, 0, 2));
    EXPECT_TRUE(utf8.onBoundaries(text, 2, 2));
    EXPECT_FALSE(utf8.onBoundaries(text, 1, 2));
    EXPECT_FALSE(utf8.onBoundaries(text, 0, 1));
    EXPECT_TRUE(TextEncoding::find(1251)->onBoundaries(text, 1, 1));
}

// Text held to the collection's code page: what it holds stays, the rest becomes its
// stand-in, and the message names the code page.
TEST(TextEncoding, HoldsTypedTextToTheCollectionsCodePage) {
    {
        test::CodePageScope scope(1251);
        const FittedText fitted = fitToCodePage(U"Привет → мир");
        EXPECT_EQ(fitted.bytes, "\xCF\xF0\xE8\xE2\xE5\xF2 -> \xEC\xE8\xF0");
        EXPECT_EQ(fitted.replaced.message(HeldIn::Note),
                  "Some characters cannot be kept in a note in Windows-1251 and were replaced:\n"
                  "→ became ->");
        EXPECT_EQ(fitToCodePage(U"Καλη").bytes, "????");
    }
    {
        test::CodePageScope scope(1253);
        EXPECT_EQ(fitToCodePage(U"Καλημέρα").bytes, "\xCA\xE1\xEB\xE7\xEC\xDD\xF1\xE1");
    }
    {
        test::CodePageScope scope(65001);
        const FittedText fitted = fitToCodePage(U"日本語 😀 e\u0301");
        EXPECT_EQ(fitted.bytes, "日本語 😀 e\u0301");  // a mark the code page holds stays typed
        EXPECT_FALSE(fitted.replaced.any());
        EXPECT_EQ(fitToCodePage(U"日本語", 8).bytes, "日本");
    }
    {
        test::CodePageScope scope(1258);
        // A letter the code page has no single byte for keeps its accents as marks.
        EXPECT_EQ(fitToCodePage(U"\u1EC7").bytes, "\xEA\xF2");
    }
}

}  // namespace
}  // namespace korvani
