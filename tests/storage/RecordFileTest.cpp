/*
 * Checks the index file of fixed 37-byte records from the encoding of a single record up to writes
 * that fail halfway. TKeyRecord turns a note number and keyword into bytes and back; RecordFile
 * opens, positions and reads; writeRecordAt does a complete write by path and returns the position
 * and a stamp of the file. Expected bytes come from the separate recordBytes helper, so a mistake
 * in the encoder can't confirm itself. The failure tests go by what the file holds afterwards as
 * well as by the error raised.
 */
#include "storage/RecordFile.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "storage/Errors.h"
#include "support/CaseNames.h"
#include "support/FailingFileOps.h"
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
    // The number 261 is 0x105, so its bytes are 05 01 00 00, lowest first. Then come the length 5
    // and the five letters, 10 bytes so far, and 27 zeros fill the record up to 37. The explicit
    // length is needed because of the zeros inside.
    std::string expected("\x05\x01\x00\x00\x05phone", 10);
    expected.append(27, '\0');
    EXPECT_EQ(encoded(261, "phone"), expected);
    EXPECT_EQ(recordBytes(261, "phone"), expected);  // the tests' own encoder agrees
    // Negative numbers are stored in two's complement, so -2 becomes fe ff ff ff. An empty keyword
    // has a length byte of 0.
    EXPECT_EQ(encoded(-2, "").substr(0, 5), std::string("\xfe\xff\xff\xff\x00", 5));
}

struct CutCase {
    std::size_t length;
    std::size_t stored;
};

void PrintTo(const CutCase& c, std::ostream* os) {
    *os << c.length << " characters";
}

class KeywordCut : public ::testing::TestWithParam<CutCase> {};

TEST_P(KeywordCut, KeepsAtMost32Characters) {
    std::string keyword(GetParam().length, 'k');
    auto bytes = encoded(1, keyword);
    // The size is the same for any keyword: 4 bytes of number, 1 of length and 32 of text.
    // Positions in the file depend on this.
    ASSERT_EQ(bytes.size(), 37u);
    // Where char is signed, a length byte above 127 would compare as negative without this cast.
    EXPECT_EQ(static_cast<unsigned char>(bytes[4]), GetParam().stored);
    EXPECT_EQ(bytes, recordBytes(1, keyword));
    auto back = TKeyRecord::decode(reinterpret_cast<const unsigned char*>(bytes.data()));
    EXPECT_EQ(back.keyword, keyword.substr(0, GetParam().stored));
    EXPECT_EQ(back.noteNumber, 1);
}

// 32 is the longest keyword that fits whole and 33 the first that is cut. The length byte has to
// hold the cut length, not the original one.
INSTANTIATE_TEST_SUITE_P(Table, KeywordCut,
                         ::testing::Values(CutCase{0, 0}, CutCase{31, 31}, CutCase{32, 32},
                                           CutCase{33, 32}, CutCase{255, 32}),
                         [](const auto& c) {
                             return "Length" + std::to_string(c.param.length) + "Keeps" +
                                    std::to_string(c.param.stored);
                         });

TEST(TKeyRecord, LengthByteOver32ReadsAs32AndStaleTailIsIgnored) {
    // The length byte claims 200, but only 32 bytes of text exist, so decoding must stop there:
    // "abc" and 29 filler letters. With the byte set to 3, the same filler lies beyond the keyword
    // and is ignored.
    std::string bytes = recordBytes(7, "abc", 200, 'z');
    auto r = TKeyRecord::decode(reinterpret_cast<const unsigned char*>(bytes.data()));
    EXPECT_EQ(r.keyword, "abc" + std::string(29, 'z'));
    bytes[4] = 3;
    EXPECT_EQ(TKeyRecord::decode(reinterpret_cast<const unsigned char*>(bytes.data())).keyword,
              "abc");
    EXPECT_TRUE(TKeyRecord::deleted().isDeleted());
    EXPECT_EQ(TKeyRecord::deleted().noteNumber, 0);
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
    // The file holds one record, so position 1 is just past its end and the write extends it.
    // Position 0 then overwrites the first record in place.
    writeRecordAt(FileOps::system(), path, 1, {5, "phone"});
    writeRecordAt(FileOps::system(), path, 0, TKeyRecord::deleted());
    // A deleted record stays in its slot as note 0 with the keyword "xxxxx", so the records after
    // it keep their positions.
    EXPECT_EQ(readFile(path), recordBytes(0, "xxxxx") + recordBytes(5, "phone"));

    f.openExisting(path);
    EXPECT_EQ(f.sizeInRecords(), 2);
    f.seek(1);
    EXPECT_EQ(f.read().keyword, "phone");
    // Reading the last record moves the position to the end, which is why eof is true and one more
    // read throws.
    EXPECT_TRUE(f.eof());
    EXPECT_THROW(f.read(), InOutError);
}

// The index is created only where none was found; one that appeared meanwhile (another
// program's, or a link planted there) is never emptied or followed.
TEST_F(RecordFileTest, CreateNeverEmptiesOrFollowsWhatTakesTheName) {
    RecordFile f;
    // The result tells whether this call made the file. A new one is left open and empty, at its
    // end straight away.
    EXPECT_TRUE(f.create(path));
    EXPECT_EQ(f.sizeInRecords(), 0);
    EXPECT_TRUE(f.eof());
    f.close();

    writeFile(path, recordBytes(1, "a"));
    EXPECT_FALSE(f.create(path));
    EXPECT_EQ(readFile(path), recordBytes(1, "a"));

    const std::string target = dir.file("elsewhere");
    const std::string link = dir.file("linked.dat");
    // The link points to a file that doesn't exist, so a create that followed it would bring the
    // target into being. The check below looks for exactly that.
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    EXPECT_FALSE(f.create(link));
    EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(RecordFileTest, TrailingFragmentKeepsTheWholeRecordsThenFails) {
    const std::string whole = recordBytes(1, "a") + recordBytes(2, "b");
    writeFile(path, whole + "x");
    RecordFile f;
    f.openExisting(path);
    // The size rounds down: 75 bytes are two records of 37 and one byte over, which
    // readRemainingBytes reports through its flag and leaves out of the view.
    EXPECT_EQ(f.sizeInRecords(), 2);
    bool fragment = false;
    EXPECT_EQ(f.readRemainingBytes(fragment).view(), whole);
    EXPECT_TRUE(fragment);
    // Position 2 is where the stray byte begins. A read there finds something, but less than a
    // record, and must fail instead of returning a half-filled one.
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
        // Here a directory in the path is missing, not just the file, and the message differs from
        // the one for opening a file that isn't there.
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

// Records the calls on the index's descriptors in order, so a test sees that a record is on the
// disk before the write is reported done.
class CallLog : public FileOps {
public:
    std::vector<std::string> calls;
    ssize_t write(int fd, const void* buf, size_t count) override {
        calls.push_back("write");
        return FileOps::write(fd, buf, count);
    }
    int fdatasync(int fd) override {
        calls.push_back("fdatasync");
        return FileOps::fdatasync(fd);
    }
    int close(int fd) override {
        calls.push_back("close");
        return FileOps::close(fd);
    }
};

TEST_F(RecordFileTest, AWrittenRecordIsOnTheDiskBeforeItCountsAsDone) {
    writeFile(path, recordBytes(0, "intro"));
    CallLog log;
    // Position -1 means append, and the result gives the position the record really got: 1, after
    // the single record already there.
    const RecordWritten written = writeRecordAt(log, path, -1, {5, "phone"});
    EXPECT_EQ(written.position, 1);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"write", "fdatasync", "close"}));
    // The stamp has to match the file as it is once the write is finished, so one taken before the
    // bytes went in would not do.
    EXPECT_EQ(written.stamp, FileStamp::ofPath(FileOps::system(), path));
}

struct WriteFailureCase {
    const char* name;
    test::FailingFileOps::Call call;
    int err;
    // This decides which half of the test applies; where it is true no error is expected and
    // message is not used.
    bool arrived;  // the record is in the file all the same
    const char* message;
};

void PrintTo(const WriteFailureCase& c, std::ostream* os) {
    *os << c.name;
}

// RecordFileTest is already a GoogleTest fixture, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class RecordWriteFailure : public RecordFileTest,
                           public ::testing::WithParamInterface<WriteFailureCase> {};

// A failure after the write (a network file system's flush or close) is checked against what
// the file holds: a record that arrived counts as written, one that did not is reported.
TEST_P(RecordWriteFailure, CountsWhatTheFileHolds) {
    const std::string before = recordBytes(0, "intro") + recordBytes(0, "xxxxx");
    // 1 overwrites the second record and -1 appends a third, since checking whether the bytes
    // arrived means looking in a different place for each. The type is spelled out so that the
    // braced list has a single element type.
    for (const std::int64_t at : {std::int64_t{1}, std::int64_t{-1}}) {
        writeFile(path, before);
        test::FailingFileOps failing;
        failing.failOn(GetParam().call, GetParam().err);
        // Limits the failure to the index, so calls on other paths go through as usual.
        failing.onPathsWith("dbase.dat");
        const std::string expected = at == 1 ? recordBytes(0, "intro") + recordBytes(5, "phone")
                                             : before + recordBytes(5, "phone");
        if (GetParam().arrived) {
            const RecordWritten written = writeRecordAt(failing, path, at, {5, "phone"});
            EXPECT_EQ(written.position, at == 1 ? 1 : 2);
            EXPECT_EQ(written.stamp, FileStamp::ofPath(FileOps::system(), path));
            EXPECT_EQ(readFile(path), expected);
        } else {
            try {
                writeRecordAt(failing, path, at, {5, "phone"});
                ADD_FAILURE() << "no error";
            } catch (const InOutError& e) {
                EXPECT_STREQ(e.what(), GetParam().message);
            }
            // A write that failed must leave neither a changed record nor a longer file.
            EXPECT_EQ(readFile(path), before);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Failures, RecordWriteFailure,
    ::testing::Values(WriteFailureCase{"CloseFailsAfterTheBytesArrived",
                                       test::FailingFileOps::Call::Close, EIO, true, ""},
                      WriteFailureCase{"FlushFailsAfterTheBytesArrived",
                                       test::FailingFileOps::Call::Fdatasync, EIO, true, ""},
                      WriteFailureCase{"TheWriteFails", test::FailingFileOps::Call::Write, ENOSPC,
                                       false, "Disk full"}),
    [](const auto& param) { return std::string(param.param.name); });

// What takes the index's name but holds no records: a record written into it would vanish
// (a device) or go to whoever reads it (a FIFO), yet look written.
struct NotAFileCase {
    const char* what;
    std::function<bool(const std::string& path)> make;
};

void PrintTo(const NotAFileCase& c, std::ostream* os) {
    *os << c.what;
}

class IndexNotAFile : public RecordFileTest, public ::testing::WithParamInterface<NotAFileCase> {};

TEST_P(IndexNotAFile, IsRefusedForEveryOpenAndWrite) {
    ASSERT_TRUE(GetParam().make(path)) << GetParam().what;
    struct stat before {};
    // lstat describes the name itself and doesn't follow a link. The mode includes the file type,
    // so the comparison at the end notices if the link, FIFO or socket was replaced by a regular
    // file.
    ASSERT_EQ(::lstat(path.c_str(), &before), 0);
    RecordFile f;
    try {
        f.openExisting(path);
        FAIL() << "opened";
    } catch (const InOutError& e) {
        EXPECT_STREQ(e.what(), "File access denied");
    }
    // A refused open must not leave the object holding a descriptor to the thing it turned down.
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
    // sun_path has a fixed size and must also hold the terminating NUL, so a path as long as the
    // array is already too long.
    if (path.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // Binding creates the socket's name in the directory, and closing the descriptor doesn't
    // remove it, so the test still finds a socket there with nobody listening.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

// The two devices fail in different ways if accepted: /dev/zero would supply endless zero bytes as
// records, while /dev/null looks like an empty index and swallows what is written.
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
