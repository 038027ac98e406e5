/*
 * Checks how the bytes of a text file become the bytes of a note in Windows-1252. The table hands
 * raw bytes straight to the conversion and compares the result and the characters reported as
 * replaced. The fixture tests load a real file into a buffer, which brings in line breaks, the
 * size limit and failures. Input is read as UTF-8 or UTF-16 only when all of it is valid as such;
 * otherwise its bytes are kept.
 */
#include "storage/TextImport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/Errors.h"
#include "storage/NoteFile.h"
#include "support/TempDir.h"

namespace korvani {
namespace {

using test::writeFile;

struct BytesCase {
    const char* name;
    std::string raw;
    std::string note;
    std::vector<char32_t> replaced;
};
// gtest finds this by argument-dependent lookup and prints the case's name in place of a dump of
// the struct's bytes.
void PrintTo(const BytesCase& c, std::ostream* os) {
    *os << c.name;
}

class FileBytes : public ::testing::TestWithParam<BytesCase> {};

TEST_P(FileBytes, BecomeTheNoteTextTheyStandFor) {
    const FittedText fitted = TextImport::noteBytes(GetParam().raw);
    EXPECT_EQ(fitted.bytes, GetParam().note);
    EXPECT_EQ(fitted.replaced.listed(), GetParam().replaced);
}

// \xE9 is followed by a space here, not by a continuation byte, so the text is not valid UTF-8 and
// must pass unchanged, its \r\n included.
const std::string Windows1252Text = "Caf\xE9 M\xFCller \x80 10 \x93quotes\x94\r\n";

// Cases holding a NUL pass an explicit length, since a plain literal would end at the first one.
// In Utf16BigEndianPair, D83D DE00 joins to 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, one
// character and so a single ?.
INSTANTIATE_TEST_SUITE_P(
    Table, FileBytes,
    ::testing::Values(
        // Windows-1252 and ASCII: byte for byte, as ever.
        BytesCase{"Windows1252", Windows1252Text, Windows1252Text, {}},
        BytesCase{"Ascii", "plain\ntext", "plain\ntext", {}},
        BytesCase{
            "Utf8", "Caf\xC3\xA9 na\xC3\xAFve \xE2\x82\xAC 10", "Caf\xE9 na\xEFve \x80 10", {}},
        BytesCase{"Utf8ByteOrderMarkDropped", "\xEF\xBB\xBFok \xC3\xBC", "ok \xFC", {}},
        BytesCase{"Utf8BeyondTheCodePage",
                  "a\xE2\x86\x92"
                  "b \xE6\x97\xA5",
                  "a->b ?",
                  {0x2192, 0x65E5}},
        BytesCase{"Utf8UpToNul", std::string("\xC3\xA9\0\xE2\x9C\x93", 6), "\xE9", {}},
        // Not valid UTF-8 as a whole: the bytes are Windows-1252.
        BytesCase{"MixedIsWindows1252", "\xC3\xA9 and \xE9", "\xC3\xA9 and \xE9", {}},
        BytesCase{"OverlongIsWindows1252", "\xC0\xAF", "\xC0\xAF", {}},
        BytesCase{"Utf16LittleEndian",
                  std::string("\xFF\xFE"
                              "C\0\xE9\0\x92\x21",
                              8),
                  "C\xE9->",
                  {0x2192}},
        BytesCase{
            "Utf16BigEndianPair", std::string("\xFE\xFF\0a\xD8\x3D\xDE\x00", 8), "a?", {0x1F600}},
        BytesCase{"Utf16EndingInNuls", std::string("\xFE\xFF\0a\0\0\0\0", 8), "a", {}},
        // Windows-1252 text that begins with the bytes of a byte-order mark ("\xFF\xFE" is
        // "\xFF\xFE" in the code page): kept as it is unless all of it is UTF-16.
        BytesCase{"OddLengthIsWindows1252", "\xFF\xFEsta", "\xFF\xFEsta", {}},
        BytesCase{"ThornYOddLengthIsWindows1252", "\xFE\xFFx", "\xFE\xFFx", {}},
        BytesCase{"LoneSurrogateIsWindows1252",
                  std::string("\xFF\xFE\x00\xD8x\0", 6),
                  std::string("\xFF\xFE\x00\xD8x\0", 6),
                  {}},
        BytesCase{"HighSurrogateAtTheEndIsWindows1252", "\xFE\xFF\xD8\x3D", "\xFE\xFF\xD8\x3D", {}},
        BytesCase{"NulBeforeTheEndIsWindows1252",
                  std::string("\xFF\xFE"
                              "a\0\0\0b\0",
                              8),
                  std::string("\xFF\xFE"
                              "a\0\0\0b\0",
                              8),
                  {}}),
    [](const auto& p) { return std::string(p.param.name); });

class ReadIn : public ::testing::Test {
protected:
    // Each call overwrites the same in.txt, so only the latest bytes can be loaded.
    std::string file(const std::string& bytes) {
        writeFile(dir.file("in.txt"), bytes);
        return dir.file("in.txt");
    }
    // The message the load failed with, or "" when it loaded.
    std::string failureOf(const std::string& path) {
        try {
            TextImport::load(path, buffer);
            return "";
        } catch (const PlatformError& e) {
            return e.what();
        }
    }
    test::TempDir dir;
    // gtest builds a new fixture for each test, so each starts from this text; finding it after a
    // failed load shows the buffer was left alone.
    std::string buffer = "old";
};

TEST_F(ReadIn, AWindows1252FileReadsAsItAlwaysDid) {
    const TextImport::Loaded loaded = TextImport::load(file("\x93"
                                                            "\xE9\xFC\x80\x94\nend"),
                                                       buffer);
    EXPECT_TRUE(loaded.changed);
    EXPECT_FALSE(loaded.replaced.any());
    // The lone \n became \r\n; the other bytes stay, as the leading \x93 cannot start a UTF-8
    // character.
    EXPECT_EQ(buffer, "\x93\xE9\xFC\x80\x94\r\nend");
}

TEST_F(ReadIn, AUtf8FileIsHeldToTheCodePageWithItsLineBreaksNormalized) {
    const TextImport::Loaded loaded =
        TextImport::load(file("Caf\xC3\xA9\n\xE2\x82\xAC 5 \xE2\x9C\x93\n"), buffer);
    EXPECT_TRUE(loaded.changed);
    EXPECT_EQ(buffer, "Caf\xE9\r\n\x80 5 ?\r\n");
    EXPECT_EQ(loaded.replaced.listed(), std::vector<char32_t>{0x2713});

    // The same text again changes nothing, and still says what was not kept.
    const TextImport::Loaded again = TextImport::load(dir.file("in.txt"), buffer);
    // The buffer already equals the converted text, and the change is judged against that, not
    // against the file's own bytes.
    EXPECT_FALSE(again.changed);
    EXPECT_TRUE(again.replaced.any());
}

// The limit is on the converted bytes: a UTF-8 file longer than a note can still fit in one.
TEST_F(ReadIn, TheLimitCountsTheConvertedBytes) {
    // The letter takes two bytes in UTF-8 and one in the note, so the file is twice MaxLoadBytes
    // long yet converts to exactly the limit.
    std::string utf8;
    for (std::size_t i = 0; i < NoteFile::MaxLoadBytes; ++i) {
        utf8 += "\xC3\xA9";
    }
    EXPECT_EQ(failureOf(file(utf8)), "");
    EXPECT_EQ(buffer, std::string(NoteFile::MaxLoadBytes, '\xE9'));

    buffer = "old";
    EXPECT_EQ(failureOf(file(utf8 + "x")), "Text greater than 32K");
    EXPECT_EQ(buffer, "old");
}

TEST_F(ReadIn, FilesPastTheLimitOrUnreadableAreRefusedAndTheBufferKept) {
    EXPECT_EQ(failureOf(file(std::string(NoteFile::MaxLoadBytes + 1, 'a'))),
              "Text greater than 32K");
    // A file over MaxFileBytes is refused with the same message as one over the note's limit.
    EXPECT_EQ(failureOf(file(std::string(TextImport::MaxFileBytes + 1, 'a'))),
              "Text greater than 32K");
    EXPECT_EQ(failureOf(dir.file("missing.txt")), "Cannot open file " + dir.file("missing.txt"));
    EXPECT_EQ(failureOf(dir.path()), "Cannot open file " + dir.path());
    EXPECT_EQ(buffer, "old");
    // Exactly MaxLoadBytes still loads: the limit is inclusive.
    EXPECT_EQ(failureOf(file(std::string(NoteFile::MaxLoadBytes, 'a'))), "");
}

}  // namespace
}  // namespace korvani
