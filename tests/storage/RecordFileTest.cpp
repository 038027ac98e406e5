#include "storage/RecordFile.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "storage/Errors.h"
#include "support/IndexRecords.h"
#include "support/TempDir.h"

namespace korvani {
namespace {

using test::readFile;
using test::recordBytes;
using test::writeFile;

std::string encoded(std::int32_t note, const std::string& keyword) {
    auto b = TKeyRecord{note, keyword}.encode();
    return std::string(b.begin(), b.end());
}

TEST(TKeyRecord, EncodesLittleEndianWithLengthByteAndZeroTail) {
    std::string expected("\x05\x01\x00\x00\x05phone", 10);
    expected.append(27, '\0');
    EXPECT_EQ(encoded(261, "phone"), expected);
    EXPECT_EQ(recordBytes(261, "phone"), expected);  // the tests' own encoder agrees
    EXPECT_EQ(encoded(-2, "").substr(0, 5), std::string("\xfe\xff\xff\xff\x00", 5));
}

struct CutCase {
    std::size_t length;
    std::size_t stored;
};

class KeywordCut : public ::testing::TestWithParam<CutCase> {};

TEST_P(KeywordCut, KeepsAtMost32Characters) {
    std::string keyword(GetParam().length, 'k');
    auto bytes = encoded(1, keyword);
    ASSERT_EQ(bytes.size(), 37u);
    EXPECT_EQ(static_cast<unsigned char>(bytes[4]), GetParam().stored);
    EXPECT_EQ(bytes, recordBytes(1, keyword));
    auto back = TKeyRecord::decode(reinterpret_cast<const unsigned char*>(bytes.data()));
    EXPECT_EQ(back.Keyword, keyword.substr(0, GetParam().stored));
    EXPECT_EQ(back.NoteNumber, 1);
}

INSTANTIATE_TEST_SUITE_P(Table, KeywordCut,
                         ::testing::Values(CutCase{0, 0}, CutCase{31, 31}, CutCase{32, 32},
                                           CutCase{33, 32}, CutCase{255, 32}));

TEST(TKeyRecord, LengthByteOver32ReadsAs32AndStaleTailIsIgnored) {
    std::string bytes = recordBytes(7, "abc", 200, 'z');
    auto r = TKeyRecord::decode(reinterpret_cast<const unsigned char*>(bytes.data()));
    EXPECT_EQ(r.Keyword, "abc" + std::string(29, 'z'));
    bytes[4] = 3;
    EXPECT_EQ(TKeyRecord::decode(reinterpret_cast<const unsigned char*>(bytes.data())).Keyword,
              "abc");
    EXPECT_TRUE(TKeyRecord::deleted().isDeleted());
    EXPECT_EQ(TKeyRecord::deleted().NoteNumber, 0);
}

class RecordFileTest : public ::testing::Test {
protected:
    test::TempDir dir;
    std::string path = dir.file("dbase.dat");
};

TEST_F(RecordFileTest, WritesAtPositionsAndAppendsAtTheEnd) {
    RecordFile f;
    f.create(path);
    f.write({0, "Double click here for an intro"});
    f.close();
    writeRecordAt(FileOps::system(), path, 1, {5, "phone"});
    writeRecordAt(FileOps::system(), path, 0, TKeyRecord::deleted());
    EXPECT_EQ(readFile(path), recordBytes(0, "xxxxx") + recordBytes(5, "phone"));

    f.openExisting(path);
    EXPECT_EQ(f.sizeInRecords(), 2);
    f.seek(1);
    EXPECT_EQ(f.read().Keyword, "phone");
    EXPECT_TRUE(f.eof());
    EXPECT_THROW(f.read(), InOutError);
}

TEST_F(RecordFileTest, CreateEmptiesAnExistingFile) {
    writeFile(path, recordBytes(1, "a"));
    RecordFile f;
    f.create(path);
    EXPECT_EQ(f.sizeInRecords(), 0);
    EXPECT_TRUE(f.eof());
}

TEST_F(RecordFileTest, TrailingFragmentKeepsTheWholeRecordsThenFails) {
    const std::string whole = recordBytes(1, "a") + recordBytes(2, "b");
    writeFile(path, whole + "x");
    RecordFile f;
    f.openExisting(path);
    EXPECT_EQ(f.sizeInRecords(), 2);
    bool fragment = false;
    EXPECT_EQ(f.readRemainingBytes(fragment).view(), whole);
    EXPECT_TRUE(fragment);
    f.seek(2);
    try {
        f.read();
        FAIL() << "the fragment should fail";
    } catch (const InOutError& e) {
        EXPECT_STREQ(e.what(), "Read beyond end of file");
    }
}

TEST_F(RecordFileTest, OpenFailuresCarryThePlatformMessage) {
    RecordFile f;
    try {
        f.openExisting(path);
        FAIL();
    } catch (const InOutError& e) {
        EXPECT_STREQ(e.what(), "File not found");
    }
    try {
        f.create(dir.file("missing/dbase.dat"));
        FAIL();
    } catch (const InOutError& e) {
        EXPECT_STREQ(e.what(), "Path not found");
    }
    std::filesystem::create_directory(path);
    try {
        f.openExisting(path);
        FAIL();
    } catch (const InOutError& e) {
        EXPECT_STREQ(e.what(), "File access denied");
    }
}

// What takes the index's name but holds no records: a record written into it would vanish
// (a device) or go to whoever reads it (a FIFO), yet look written.
struct NotAFileCase {
    const char* what;
    std::function<bool(const std::string& path)> make;
};

class IndexNotAFile : public RecordFileTest, public ::testing::WithParamInterface<NotAFileCase> {};

TEST_P(IndexNotAFile, IsRefusedForEveryOpenAndWrite) {
    ASSERT_TRUE(GetParam().make(path)) << GetParam().what;
    struct stat before {};
    ASSERT_EQ(::lstat(path.c_str(), &before), 0);
    RecordFile f;
    try {
        f.openExisting(path);
        FAIL() << "opened";
    } catch (const InOutError& e) {
        EXPECT_STREQ(e.what(), "File access denied");
    }
    EXPECT_FALSE(f.isOpen());
    try {
        writeRecordAt(FileOps::system(), path, 0, {1, "written"});
        FAIL() << "written";
    } catch (const InOutError& e) {
        EXPECT_STREQ(e.what(), "File access denied");
    }
    struct stat after {};
    ASSERT_EQ(::lstat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
}

bool makeSocket(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, IndexNotAFile,
    ::testing::Values(
        NotAFileCase{"Fifo", [](const std::string& p) { return ::mkfifo(p.c_str(), 0644) == 0; }},
        NotAFileCase{"LinkToDevZero",
                     [](const std::string& p) { return ::symlink("/dev/zero", p.c_str()) == 0; }},
        NotAFileCase{"LinkToDevNull",
                     [](const std::string& p) { return ::symlink("/dev/null", p.c_str()) == 0; }},
        NotAFileCase{"Socket", makeSocket}),
    [](const auto& kind) { return std::string(kind.param.what); });

}  // namespace
}  // namespace korvani
