#include "storage/ProfileFile.h"

#include <gtest/gtest.h>

#include "FailingFileOps.h"
#include "storage/Errors.h"
#include "support/TempDir.h"

namespace korvani {
namespace {

using test::readFile;
using test::writeFile;

class ProfileFileTest : public ::testing::Test {
protected:
    test::TempDir dir;
    std::string path = dir.file("korvani.ini");
    ProfileFile ini{path};
};

TEST_F(ProfileFileTest, FirstWritesMakeTheExactFile) {
    ini.writeString("defaults", "datadir", "/home/ann/Korvani");
    ini.writeInteger("defaults", "filecount", 0);
    EXPECT_EQ(readFile(path), "[defaults]\r\ndatadir=/home/ann/Korvani\r\nfilecount=0\r\n");
    EXPECT_EQ(ini.readString("defaults", "datadir", "ERROR"), "/home/ann/Korvani");
    EXPECT_EQ(ini.readInteger("defaults", "filecount", -1), 0);
}

TEST_F(ProfileFileTest, MissingFileAndMissingKeysGiveDefaults) {
    EXPECT_EQ(ini.readString("defaults", "datadir", "ERROR"), "ERROR");
    EXPECT_EQ(ini.readInteger("defaults", "filecount", -1), -1);
    writeFile(path, "[defaults]\r\nother=1\r\n[elsewhere]\r\ndatadir=/x\r\n");
    EXPECT_EQ(ini.readString("defaults", "datadir", "ERROR"), "ERROR");
}

TEST_F(ProfileFileTest, GarbageReadsAsDefaults) {
    writeFile(path, std::string("\x01\xff garbage ]] [[\0\n=== \r\r\n", 24));
    EXPECT_EQ(ini.readString("defaults", "datadir", "ERROR"), "ERROR");
    EXPECT_EQ(ini.readInteger("defaults", "filecount", -1), -1);
}

TEST_F(ProfileFileTest, NamesMatchWithoutCaseAndBlanksAroundTheEqualsSign) {
    writeFile(path, "[Defaults]\nDataDir = /data \n");
    EXPECT_EQ(ini.readString("defaults", "datadir", "ERROR"), "/data");
}

struct IntegerCase {
    const char* text;
    std::int32_t expected;  // -1 is the default
};

class ProfileInteger : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(ProfileInteger, ReadsDecimalAndHexOrGivesTheDefault) {
    test::TempDir dir;
    writeFile(dir.file("k.ini"),
              std::string("[defaults]\r\nfilecount=") + GetParam().text + "\r\n");
    ProfileFile ini(dir.file("k.ini"));
    EXPECT_EQ(ini.readInteger("defaults", "filecount", -1), GetParam().expected) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProfileInteger,
    ::testing::Values(IntegerCase{"0x1F", 31}, IntegerCase{"0X1f", 31}, IntegerCase{"42", 42},
                      IntegerCase{"-7", -7}, IntegerCase{"+7", 7}, IntegerCase{"abc", -1},
                      IntegerCase{"12abc", -1}, IntegerCase{"", -1}, IntegerCase{"0x", -1},
                      IntegerCase{"0xG1", -1}, IntegerCase{"0xFFFFFFFF", -1},
                      IntegerCase{"0x7FFFFFFF", 2147483647}, IntegerCase{"2147483647", 2147483647},
                      IntegerCase{"-2147483648", INT32_MIN}, IntegerCase{"2147483648", -1},
                      IntegerCase{"99999999999999999999", -1}, IntegerCase{"0x123456789", -1}));

TEST_F(ProfileFileTest, ValuesAreCutTo255AndNamesTo127) {
    std::string longValue(300, 'v');
    std::string longKey(200, 'k');
    ini.writeString("defaults", longKey, longValue);
    EXPECT_EQ(ini.readString("defaults", longKey, ""), std::string(255, 'v'));
    // The name on disk is the cut one, so the first 127 characters find it.
    EXPECT_EQ(ini.readString("defaults", std::string(127, 'k'), "").size(), 255u);
    EXPECT_NE(readFile(path).find(std::string(127, 'k') + "="), std::string::npos);
    EXPECT_EQ(readFile(path).find(std::string(128, 'k')), std::string::npos);
}

TEST_F(ProfileFileTest, WritesKeepEverythingElseByteForByte) {
    const std::string before =
        "; my notes\r\n[window]\r\nleft=10\r\n\r\n[defaults]\r\ndatadir=/d\r\ncolour=teal\r\n"
        "\r\n[extra]\nodd line without equals\nz=1";
    writeFile(path, before);
    ini.writeInteger("defaults", "filecount", 5);
    EXPECT_EQ(readFile(path),
              "; my notes\r\n[window]\r\nleft=10\r\n\r\n[defaults]\r\ndatadir=/d\r\ncolour=teal\r\n"
              "filecount=5\r\n\r\n[extra]\nodd line without equals\nz=1");
    ini.writeInteger("DEFAULTS", "FileCount", 6);
    EXPECT_EQ(readFile(path),
              "; my notes\r\n[window]\r\nleft=10\r\n\r\n[defaults]\r\ndatadir=/d\r\ncolour=teal\r\n"
              "filecount=6\r\n\r\n[extra]\nodd line without equals\nz=1");
    const std::string prior = readFile(path);
    ini.writeString("new", "k", "v");
    EXPECT_EQ(readFile(path), prior + "\n\r\n[new]\r\nk=v\r\n");
}

TEST_F(ProfileFileTest, RefusedWriteSaysSoAndKeepsTheOldFile) {
    writeFile(path, "[defaults]\r\nfilecount=3\r\n");
    for (auto call : {test::FailingFileOps::Call::Open, test::FailingFileOps::Call::Write,
                      test::FailingFileOps::Call::Fsync, test::FailingFileOps::Call::Rename}) {
        test::FailingFileOps fs;
        ProfileFile failing(path, fs);
        fs.failOn(call, ENOSPC);
        try {
            failing.writeInteger("defaults", "filecount", 4);
            FAIL() << "write should have failed";
        } catch (const PlatformError& e) {
            EXPECT_EQ(std::string(e.what()), "Unable to write to " + path);
        }
        EXPECT_EQ(readFile(path), "[defaults]\r\nfilecount=3\r\n");
    }
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(ProfileFileTest, ValueWithALineBreakIsRefusedRatherThanSplitIntoLines) {
    EXPECT_THROW(ini.writeString("defaults", "datadir", "/a\n[defaults]\nfilecount=9"),
                 PlatformError);
    EXPECT_FALSE(test::exists(path));
}

}  // namespace
}  // namespace korvani
