/*
 * Checks the conversion between Windows-1252 and Unicode that error messages rely on: UTF-8 paths
 * shown in the code page, each byte taken to Unicode and back, and a real failed load whose
 * message carries a converted folder name.
 */
#include "storage/Windows1252.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "storage/Errors.h"
#include "storage/NoteFile.h"
#include "support/TempDir.h"

namespace korvani {
namespace {

struct Utf8Case {
    const char* name;
    std::string utf8;
    std::string shown;
};

void PrintTo(const Utf8Case& c, std::ostream* os) {
    *os << c.name;
}

class PathForMessages : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(PathForMessages, ShowsUtf8AsTheCodePageHoldsIt) {
    EXPECT_EQ(Windows1252::fromUtf8(GetParam().utf8), GetParam().shown);
}

// Bytes that form no valid UTF-8, whether lone, cut short or overlong, pass through unchanged,
// while a valid character the code page lacks becomes one ?.
INSTANTIATE_TEST_SUITE_P(
    Table, PathForMessages,
    ::testing::Values(Utf8Case{"Ascii", "/home/ann/notes", "/home/ann/notes"},
                      Utf8Case{"Latin1", "/home/jos\xC3\xA9", "/home/jos\xE9"},
                      Utf8Case{"EuroFromTheHighRange", "\xE2\x82\xAC", "\x80"},
                      Utf8Case{"NotInTheCodePage", "/tmp/\xE4\xB8\xAD", "/tmp/?"},
                      Utf8Case{"LoneByteKept", "caf\xE9", "caf\xE9"},
                      Utf8Case{"CutSequenceKept", "a\xC3", "a\xC3"},
                      Utf8Case{"OverlongKept", "\xE0\x80\xAF", "\xE0\x80\xAF"}),
    [](const auto& test) { return std::string(test.param.name); });

// Holds only if no two bytes share a character, including those Windows-1252 leaves unassigned,
// such as 0x81.
TEST(PathForMessages, CodePageRoundTripsEveryByte) {
    for (int b = 0; b < 256; ++b) {
        EXPECT_EQ(Windows1252::fromUnicode(Windows1252::toUnicode(static_cast<unsigned char>(b))),
                  b);
    }
}

TEST(PathForMessages, ANoteInAFolderWithAnAccentIsNamedReadably) {
    test::TempDir dir;
    const std::string folder = dir.file("Jos\xC3\xA9");
    std::filesystem::create_directory(folder);
    try {
        std::string buffer;
        // The folder exists but 1.dbs was not created in it, so the load must throw.
        NoteFile::load(folder + "/1.dbs", buffer);
        FAIL();
    } catch (const PlatformError& e) {
        // dir.path() is expected unconverted, so the temporary folder's own path must read the
        // same in both encodings.
        EXPECT_EQ(std::string(e.what()), "Cannot open file " + dir.path() + "/Jos\xE9/1.dbs");
    }
}

}  // namespace
}  // namespace korvani
