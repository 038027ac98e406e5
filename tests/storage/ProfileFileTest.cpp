/*
 * Checks what a ProfileFile returns for settings and the exact bytes it leaves on disk, since
 * other content in the file has to survive a write. Tests set up a file in a temporary directory,
 * call the read and write methods on it, then compare results with expected text. Parameterised
 * suites pair a table of rows with one test body that runs once per row. Failures and odd sizes
 * come from FileOps objects handed to ProfileFile, which the test keeps alive and can inspect
 * afterwards. Paths that might block on opening are tried in a forked child, which sends its
 * findings back through a pipe.
 */
#include "storage/ProfileFile.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "storage/Errors.h"
#include "support/CaseNames.h"
#include "support/FailingFileOps.h"
#include "support/TempDir.h"

namespace korvani {
namespace {

using namespace std::string_literals;
using test::readFile;
using test::writeFile;

class ProfileFileTest : public ::testing::Test {
protected:
    // The order of these three members matters, because C++ initialises them as declared: the
    // directory must exist before path is built from it, and path before ini takes it. The
    // settings file itself is not created here, so a test starts without one unless it writes one.
    test::TempDir dir;
    std::string path = dir.file("korvani.ini");
    ProfileFile ini{path};
};

TEST_F(ProfileFileTest, FirstWritesMakeTheExactFile) {
    ini.writeString("defaults", "datadir", "/home/ann/Korvani");
    ini.writeInteger("defaults", "filecount", 0);
    // The first write has to create the file and the section header; the second finds the section
    // and adds its line below the first. Comparing the whole file also fixes the "\r\n" line ends
    // and the absence of blanks around the equals sign.
    EXPECT_EQ(readFile(path), "[defaults]\r\ndatadir=/home/ann/Korvani\r\nfilecount=0\r\n");
    EXPECT_EQ(ini.readString("defaults", "datadir", "ERROR"), "/home/ann/Korvani");
    EXPECT_EQ(ini.readInteger("defaults", "filecount", -1), 0);
}

TEST_F(ProfileFileTest, MissingFileAndMissingKeysGiveDefaults) {
    EXPECT_EQ(ini.readString("defaults", "datadir", "ERROR"), "ERROR");
    EXPECT_EQ(ini.readInteger("defaults", "filecount", -1), -1);
    // Two near misses: the right section with another key, and the right key in another section.
    // Neither may satisfy the lookup. The file appears after ini has already answered from a
    // missing one, yet the reads that follow must go by what is on disk now.
    writeFile(path, "[defaults]\r\nother=1\r\n[elsewhere]\r\ndatadir=/x\r\n");
    EXPECT_EQ(ini.readString("defaults", "datadir", "ERROR"), "ERROR");
}

TEST_F(ProfileFileTest, GarbageReadsAsDefaults) {
    // The explicit length carries the text past its embedded NUL; built from the bare literal, the
    // string would end after "[[" and the rest would go untested.
    writeFile(path, std::string("\x01\xff garbage ]] [[\0\n=== \r\r\n", 24));
    EXPECT_EQ(ini.readString("defaults", "datadir", "ERROR"), "ERROR");
    EXPECT_EQ(ini.readInteger("defaults", "filecount", -1), -1);
}

TEST_F(ProfileFileTest, NamesMatchWithoutCaseAndBlanksAroundTheEqualsSign) {
    // Lines here end in a bare "\n", which a read has to accept as well as "\r\n". The blank after
    // "/data" is dropped along with those around the equals sign.
    writeFile(path, "[Defaults]\nDataDir = /data \n");
    EXPECT_EQ(ini.readString("defaults", "datadir", "ERROR"), "/data");
}

// The text is put into the file unquoted, straight after "filecount=", so a row shows how raw file
// content is parsed. An empty text therefore means a key that is present with nothing after it.
struct IntegerCase {
    const char* text;
    std::int32_t expected;  // -1 is the default
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the same
// namespace as the struct. Without it a failing row would be shown as raw bytes.
void PrintTo(const IntegerCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

class ProfileInteger : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(ProfileInteger, ReadsDecimalAndHexOrGivesTheDefault) {
    test::TempDir dir;
    writeFile(dir.file("k.ini"),
              std::string("[defaults]\r\nfilecount=") + GetParam().text + "\r\n");
    ProfileFile ini(dir.file("k.ini"));
    EXPECT_EQ(ini.readInteger("defaults", "filecount", -1), GetParam().expected) << GetParam().text;
}

// A number has to fill the whole value, so "12abc" gives the default and not 12. Range is checked
// as well: 2147483647 is accepted and 2147483648, one more, is not. "0x123456789" must not be cut
// to its low 32 bits, which would read as 0x23456789. Row names are made from the text alone, and
// GoogleTest requires unique names, so don't repeat a text.
INSTANTIATE_TEST_SUITE_P(
    Table, ProfileInteger,
    ::testing::Values(IntegerCase{"0x1F", 31}, IntegerCase{"0X1f", 31}, IntegerCase{"42", 42},
                      IntegerCase{"-7", -7}, IntegerCase{"+7", 7}, IntegerCase{"abc", -1},
                      IntegerCase{"12abc", -1}, IntegerCase{"", -1}, IntegerCase{"0x", -1},
                      IntegerCase{"0xG1", -1}, IntegerCase{"0xFFFFFFFF", -1},
                      IntegerCase{"0x7FFFFFFF", 2147483647}, IntegerCase{"2147483647", 2147483647},
                      IntegerCase{"-2147483648", INT32_MIN}, IntegerCase{"2147483648", -1},
                      IntegerCase{"99999999999999999999", -1}, IntegerCase{"0x123456789", -1}),
    [](const auto& c) { return test::bytesName(c.param.text); });

// Lookups cut the name they are given in the same way as writes do, which is why the full
// 200-character key still finds its line. The two limits differ: 255 characters for a value and
// 127 for a name.
TEST_F(ProfileFileTest, ValuesAreCutTo255AndNamesTo127) {
    std::string longValue(300, 'v');
    std::string longKey(200, 'k');
    ini.writeString("defaults", longKey, longValue);
    EXPECT_EQ(ini.readString("defaults", longKey, ""), std::string(255, 'v'));
    // The name on disk is the cut one, so the first 127 characters find it.
    EXPECT_EQ(ini.readString("defaults", std::string(127, 'k'), "").size(), 255u);
    // Together these two checks fix the length on disk exactly: 127 characters directly followed
    // by the equals sign, and no run of 128 anywhere.
    EXPECT_NE(readFile(path).find(std::string(127, 'k') + "="), std::string::npos);
    EXPECT_EQ(readFile(path).find(std::string(128, 'k')), std::string::npos);
}

TEST_F(ProfileFileTest, WritesKeepEverythingElseByteForByte) {
    // The starting text mixes a comment, a blank line, both kinds of line end, a line without an
    // equals sign and a last line with no line end. A write that parsed the file and printed it
    // afresh would change at least one of them.
    const std::string before =
        "; my notes\r\n[window]\r\nleft=10\r\n\r\n[defaults]\r\ndatadir=/d\r\ncolour=teal\r\n"
        "\r\n[extra]\nodd line without equals\nz=1";
    writeFile(path, before);
    // A new key goes after the last line of its section and before the blank line that separates
    // it from the next, so the spacing between sections stays as it was.
    ini.writeInteger("defaults", "filecount", 5);
    EXPECT_EQ(readFile(path),
              "; my notes\r\n[window]\r\nleft=10\r\n\r\n[defaults]\r\ndatadir=/d\r\ncolour=teal\r\n"
              "filecount=5\r\n\r\n[extra]\nodd line without equals\nz=1");
    // The names differ from those on disk only in case, so this must replace the line and not add
    // a second one. The spelling already in the file stays: the line reads "filecount=6", not
    // "FileCount=6".
    ini.writeInteger("DEFAULTS", "FileCount", 6);
    EXPECT_EQ(readFile(path),
              "; my notes\r\n[window]\r\nleft=10\r\n\r\n[defaults]\r\ndatadir=/d\r\ncolour=teal\r\n"
              "filecount=6\r\n\r\n[extra]\nodd line without equals\nz=1");
    const std::string prior = readFile(path);
    ini.writeString("new", "k", "v");
    // The old last line, "z=1", had no line end, so it gets "\n" first; otherwise the new text
    // would run on from it. Then come a blank line, the header and the key, with "\r\n".
    EXPECT_EQ(readFile(path), prior + "\n\r\n[new]\r\nk=v\r\n");
}

TEST_F(ProfileFileTest, RefusedWriteSaysSoAndKeepsTheOldFile) {
    writeFile(path, "[defaults]\r\nfilecount=3\r\n");
    // Saving passes through several steps, and the old content must outlive a failure in any of
    // these four. The rename is the last of them, so at that point the new content has been
    // written elsewhere and only the swap is missing.
    for (auto call : {test::FailingFileOps::Call::Open, test::FailingFileOps::Call::Write,
                      test::FailingFileOps::Call::Fsync, test::FailingFileOps::Call::Rename}) {
        test::FailingFileOps fs;
        ProfileFile failing(path, fs);
        // The failure is armed after ProfileFile was built and still takes effect, so the object
        // works through this very fs, which must outlive it. A new fs on each round keeps an
        // earlier failure from carrying over.
        fs.failOn(call, ENOSPC);
        try {
            failing.writeInteger("defaults", "filecount", 4);
            // FAIL returns from the test and doesn't throw, so the handler below can't swallow it.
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

// What is written is what a read gives back; plain values keep their old unquoted form.
struct RoundTripCase {
    std::string value;
    std::string stored;  // what follows "datadir=" on disk
};

void PrintTo(const RoundTripCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.value);
}

class ProfileRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(ProfileRoundTrip, AValueReadsBackExactly) {
    const auto& c = GetParam();
    test::TempDir dir;
    const std::string path = dir.file("korvani.ini");
    ProfileFile ini(path);
    // Both the added line and the replaced line are compared with this same text, so the two ways
    // of writing must quote alike.
    const std::string expected = "[defaults]\r\ndatadir=" + c.stored + "\r\n";
    ini.writeString("defaults", "datadir", c.value);  // a new line
    EXPECT_EQ(readFile(path), expected);
    EXPECT_EQ(ini.readString("defaults", "datadir", "ERROR"), c.value);
    // Another value goes in between so that the next write really has a different line to replace.
    // Without it, a replacement that did nothing would pass unnoticed.
    ini.writeString("defaults", "datadir", "/other");
    ini.writeString("defaults", "datadir", c.value);  // a replaced line
    EXPECT_EQ(readFile(path), expected);
    EXPECT_EQ(ini.readString("defaults", "datadir", "ERROR"), c.value);
}

// Quotes are added only where a read would otherwise lose something: a blank or tab at either end,
// or a matching pair of quotes around the value. A read takes off one outer pair, so nothing
// inside is escaped: "quoted" with its quotes is stored with two on each side, and one pair comes
// off again. An unmatched pair, a lone quote, inner quotes and the empty value are stored bare.
INSTANTIATE_TEST_SUITE_P(
    Table, ProfileRoundTrip,
    ::testing::Values(RoundTripCase{"/home/a/Korvani", "/home/a/Korvani"},
                      RoundTripCase{"/home/a/coll ", "\"/home/a/coll \""},
                      RoundTripCase{" /lead", "\" /lead\""}, RoundTripCase{"\t/tab", "\"\t/tab\""},
                      RoundTripCase{"\"quoted\"", "\"\"quoted\"\""},
                      RoundTripCase{"'single'", "\"'single'\""},
                      RoundTripCase{"\"mixed'", "\"mixed'"}, RoundTripCase{"\"\"", "\"\"\"\""},
                      RoundTripCase{"\"a ", "\"\"a \""}, RoundTripCase{"", ""},
                      RoundTripCase{" ", "\" \""}, RoundTripCase{"'", "'"},
                      RoundTripCase{"a \"b\" c", "a \"b\" c"}, RoundTripCase{"x = y", "x = y"}),
    [](const auto& c) { return test::bytesName(c.param.value); });

// A write that could not be read back as given, or would land under another name, writes
// nothing at all.
struct RefusedCase {
    // These are std::string and not const char* because some rows hold NUL bytes. The s suffix on
    // those literals keeps the NUL and what follows it.
    std::string section;
    std::string key;
    std::string value;
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.section) << " " << ::testing::PrintToString(c.key) << " "
        << ::testing::PrintToString(c.value);
}

class ProfileRefusedWrite : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(ProfileRefusedWrite, SaysSoAndLeavesTheFileAlone) {
    const auto& c = GetParam();
    test::TempDir dir;
    const std::string path = dir.file("korvani.ini");
    ProfileFile ini(path);
    // Gives true only for a PlatformError with the exact message. A write that goes through gives
    // false, and an exception of another type escapes and fails the test.
    const auto refused = [&] {
        try {
            ini.writeString(c.section, c.key, c.value);
        } catch (const PlatformError& e) {
            return std::string(e.what()) == "Unable to write to " + path;
        }
        return false;
    };
    // The first attempt is made with no file there, so a refusal must not even create one. The
    // second has a file to lose, and its bytes must stay the same.
    EXPECT_TRUE(refused());
    EXPECT_FALSE(test::exists(path));
    const std::string before = "[defaults]\r\ndatadir=/d\r\nfilecount=3\r\n";
    writeFile(path, before);
    EXPECT_TRUE(refused());
    EXPECT_EQ(readFile(path), before);
}

// Each row would break the line structure. A line break in a value starts a new line, so the first
// row would plant its own "filecount=9". A key "a=b" would read back as key "a" with the value
// "b=/v", and a key starting with "[" would look like a header. NULs are refused because a line
// ends at the first one.
INSTANTIATE_TEST_SUITE_P(
    Table, ProfileRefusedWrite,
    ::testing::Values(
        RefusedCase{"defaults", "datadir", "/a\n[defaults]\nfilecount=9"},
        RefusedCase{"defaults", "datadir", "/a\rb"},
        RefusedCase{"defaults", "datadir", "/x/victim.txt\0"s},
        RefusedCase{"defaults", "datadir", "/a\0/b"s}, RefusedCase{"defaults", "data\0dir"s, "/v"},
        RefusedCase{"defaults", "datadir\n", "/v"}, RefusedCase{"defaults", "a=b", "/v"},
        RefusedCase{"defaults", "[x", "/v"}, RefusedCase{"def\0aults"s, "datadir", "/v"},
        RefusedCase{"def]x", "datadir", "/v"}, RefusedCase{"a\r\nb", "datadir", "/v"}),
    [](const auto& c) {
        // Section and key repeat from row to row, so only the three parts together make a unique
        // test name.
        return test::bytesName(c.param.section) + "_" + test::bytesName(c.param.key) + "_" +
               test::bytesName(c.param.value);
    });

// A line ends at its first NUL byte, for reads and writes alike, so a write replaces the line
// a read finds and no other.
struct NulCase {
    std::string before;
    std::string read;   // datadir as read
    std::string after;  // the file once datadir=/new is written
};

void PrintTo(const NulCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.before);
}

class ProfileNul : public ::testing::TestWithParam<NulCase> {};

TEST_P(ProfileNul, ALineEndsAtItsFirstNul) {
    const auto& c = GetParam();
    test::TempDir dir;
    const std::string path = dir.file("korvani.ini");
    writeFile(path, c.before);
    ProfileFile ini(path);
    // The read comes before the write, because the write replaces the line that this check depends
    // on.
    EXPECT_EQ(ini.readString("defaults", "datadir", "ERROR"), c.read);
    ini.writeString("defaults", "datadir", "/new");
    EXPECT_EQ(readFile(path), c.after);
    EXPECT_EQ(ini.readString("defaults", "datadir", "ERROR"), "/new");
}

// A closing quote counts only if it stands before the NUL: "/x " in quotes keeps its blank, but
// with the NUL inside the quotes the opening one stays and the blank is trimmed. With a NUL in the
// key, the line is cut before its equals sign and is no longer a datadir line, so the write adds
// one and leaves the old bytes alone. "[defaults" counts as that section even though its bracket
// lies beyond the NUL, while "[def" is another section.
INSTANTIATE_TEST_SUITE_P(
    Table, ProfileNul,
    ::testing::Values(
        NulCase{"[defaults]\r\ndatadir=/x/victim.txt\0\r\n"s, "/x/victim.txt",
                "[defaults]\r\ndatadir=/new\r\n"},
        NulCase{"[defaults]\r\ndatadir=/x/victim.txt\0/more\r\nfilecount=3\r\n"s, "/x/victim.txt",
                "[defaults]\r\ndatadir=/new\r\nfilecount=3\r\n"},
        NulCase{"[defaults]\r\ndatadir=\0\r\n"s, "", "[defaults]\r\ndatadir=/new\r\n"},
        NulCase{"[defaults]\r\ndatadir=\"/x \"\0tail\r\n"s, "/x ",
                "[defaults]\r\ndatadir=/new\r\n"},
        NulCase{"[defaults]\r\ndatadir=\"/x \0\"\r\n"s, "\"/x", "[defaults]\r\ndatadir=/new\r\n"},
        NulCase{"[defaults]\r\ndata\0dir=/x\r\n"s, "ERROR",
                "[defaults]\r\ndata\0dir=/x\r\ndatadir=/new\r\n"s},
        NulCase{"[defaults]\r\ndatadir\0=/x\r\n"s, "ERROR",
                "[defaults]\r\ndatadir\0=/x\r\ndatadir=/new\r\n"s},
        NulCase{"[defaults]\r\n\0datadir=/x\r\ndatadir=/y\r\n"s, "/y",
                "[defaults]\r\n\0datadir=/x\r\ndatadir=/new\r\n"s},
        NulCase{"[def\0aults]\r\ndatadir=/x\r\n"s, "ERROR",
                "[def\0aults]\r\ndatadir=/x\r\n\r\n[defaults]\r\ndatadir=/new\r\n"s},
        NulCase{"[defaults\0]junk\r\ndatadir=/x\r\n"s, "/x",
                "[defaults\0]junk\r\ndatadir=/new\r\n"s}),
    [](const auto& c) { return test::bytesName(c.param.before); });

// Reading is more lenient than writing here: a read cuts the names at the NUL and looks up what is
// left, whereas a write with a NUL in a name is refused.
TEST_F(ProfileFileTest, ANameAskedForEndsAtItsFirstNul) {
    writeFile(path, "[defaults]\r\ndatadir=/d\r\n");
    EXPECT_EQ(ini.readString("defaults\0x"s, "datadir\0y"s, "ERROR"), "/d");
}

TEST_F(ProfileFileTest, TheCallerLearnsWhenAValueWasCut) {
    struct Case {
        std::string value;
        bool cut;
    };
    // The limit applies to the value without its quotes. In the second row 254 letters and a blank
    // make 255 characters, which fit, although the two added quotes make 257 bytes on disk.
    const Case cases[] = {{std::string(255, 'a'), false},
                          {std::string(254, 'a') + " ", false},  // quoted on disk, 257 bytes
                          {std::string(256, 'a'), true},
                          {std::string(300, 'a'), true}};
    for (const auto& c : cases) {
        ini.writeString("defaults", "datadir", c.value);
        // The flag starts as the opposite of the expected answer, so the check fails if the read
        // leaves it untouched.
        bool cut = !c.cut;
        EXPECT_EQ(ini.readString("defaults", "datadir", "ERROR", cut), c.value.substr(0, 255));
        EXPECT_EQ(cut, c.cut) << c.value.size();
        EXPECT_EQ(ini.readString("defaults", "datadir", "ERROR"), c.value.substr(0, 255));
    }
    bool cut = false;
    // A default is cut and reported like a stored value: 256 characters come back as 255. The flag
    // is then still true when the next call begins, so that call has to clear it itself.
    EXPECT_EQ(ini.readString("defaults", "missing", std::string(256, 'd'), cut).size(), 255u);
    EXPECT_TRUE(cut);
    EXPECT_EQ(ini.readString("defaults", "missing", "ERROR", cut), "ERROR");
    EXPECT_FALSE(cut);
}

TEST_F(ProfileFileTest, APathHoldingANulIsNeverOpenedShort) {
    const std::string before = "[defaults]\r\ndatadir=/real\r\n";
    writeFile(path, before);
    // As a C string this path would end at the NUL and name the real settings file, so a read
    // would answer "/real" and a write would land in it.
    const std::string longer = path + "\0.x"s;
    ProfileFile cutShort(longer);
    EXPECT_EQ(cutShort.readString("defaults", "datadir", "ERROR"), "ERROR");
    EXPECT_THROW(cutShort.writeString("defaults", "datadir", "/elsewhere"), PlatformError);
    EXPECT_EQ(readFile(path), before);
}

// The real file system, counting what is read and never reading more than a few MiB, so a
// broken size check cannot run the test out of memory.
class CountingFileOps : public FileOps {
public:
    std::size_t bytesRead = 0;
    off_t reportedSize = -1;  // >= 0: what fstat says the size is

    ssize_t read(int fd, void* buf, size_t count) override {
        // Answering 0 looks like the end of the file, which stops a runaway reader. The cap lies
        // well above the limit under test, so reading too much still shows in bytesRead.
        if (bytesRead >= 4 * ProfileFile::MaxFileBytes) {
            return 0;
        }
        ssize_t n = FileOps::read(fd, buf, count);
        // Errors return -1, which would wrap to a huge value if added to an unsigned count.
        if (n > 0) {
            bytesRead += static_cast<std::size_t>(n);
        }
        return n;
    }
    int fstat(int fd, struct stat* st) override {
        int r = FileOps::fstat(fd, st);
        if (r == 0 && reportedSize >= 0) {
            st->st_size = reportedSize;
        }
        return r;
    }
};

// Runs body in a child process that is killed after a few seconds, so a blocking open fails
// the test instead of hanging it. nullopt: the child hung or crashed.
std::optional<std::string> inGuardedChild(const std::function<std::string()>& body) {
    // The child works on its own copy of memory, so nothing body changes there is seen by the
    // parent. The pipe is the only way back, which is why the result is plain text.
    int out[2];
    if (::pipe(out) != 0) {
        return std::nullopt;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(out[0]);
        ::alarm(5);
        // An exception must not leave this block, or the child would unwind into its copy of the
        // test runner and carry on with the tests. The child leaves through _exit for a similar
        // reason: a normal exit would run handlers and flush buffers inherited from the parent.
        std::string result;
        try {
            result = body();
        } catch (const std::exception& e) {
            result = std::string("exception: ") + e.what();
        }
        const char* p = result.data();
        std::size_t left = result.size();
        // A pipe may take fewer bytes than offered, so the rest is sent until nothing is left. If
        // that fails, the exit code 2 makes the parent discard the partial text.
        while (left > 0) {
            ssize_t n = ::write(out[1], p, left);
            if (n <= 0) {
                ::_exit(2);
            }
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(out[1]);
    if (pid < 0) {
        ::close(out[0]);
        return std::nullopt;
    }
    std::string result;
    char chunk[4096];
    // Reading goes on until end of file, which comes only once no process holds the write end;
    // that is why the parent closed its own copy first. The pipe is emptied before waiting for the
    // child, because a child blocked on a full pipe would not exit.
    for (;;) {
        ssize_t n = ::read(out[0], chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        result.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by the alarm signal has not exited normally, so it fails the first test; a
    // failed write to the pipe fails the second.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    return result;
}

// Every read gives its default and a write is refused, touching nothing: what the file holds
// (if anything) would otherwise be rewritten from empty.
std::string readsAndWrite(const std::string& path) {
    // The answer is four fields joined by "|": datadir, filecount, the outcome of the write and
    // the number of bytes read. For a refused file this gives "ERROR|-1|Unable to write to
    // <path>|0".
    CountingFileOps fs;
    ProfileFile ini(path, fs);
    std::string out = ini.readString("defaults", "datadir", "ERROR") + "|" +
                      std::to_string(ini.readInteger("defaults", "filecount", -1)) + "|";
    try {
        ini.writeInteger("defaults", "filecount", 1);
        out += "written";
    } catch (const PlatformError& e) {
        out += e.what();
    }
    return out + "|" + std::to_string(fs.bytesRead);
}

// The values differ from the defaults the tests ask for, so a file that was read after all gives
// itself away. The closing ";" turns the padding added behind it into one long comment line.
const std::string settingsAbove = "[defaults]\r\ndatadir=/x\r\nfilecount=7\r\n;";

std::string fileOfSize(std::size_t size) {
    std::string text = settingsAbove;
    text.resize(size, 'p');
    return text;
}

struct UnreadableCase {
    // make sets up what stands at the path, and intact checks afterwards that it is still that
    // same kind of thing or content, not a regular file renamed over it.
    const char* name;
    void (*make)(const std::string& path);
    bool (*intact)(const std::string& path);
};

void PrintTo(const UnreadableCase& c, std::ostream* os) {
    *os << c.name;
}

class ProfileUnreadable : public ::testing::TestWithParam<UnreadableCase> {};

TEST_P(ProfileUnreadable, ReadsAsDefaultsAndRefusesWritesWithoutReading) {
    test::TempDir dir;
    const std::string path = dir.file("korvani.ini");
    GetParam().make(path);
    // Only the calls that might hang run in the child. Changes to the file system are shared
    // between processes, so the parent can set up the path before and inspect it afterwards.
    const auto result = inGuardedChild([&] { return readsAndWrite(path); });
    ASSERT_TRUE(result.has_value()) << "hung or crashed";
    EXPECT_EQ(*result, "ERROR|-1|Unable to write to " + path + "|0");
    EXPECT_TRUE(GetParam().intact(path));
}

// A plain open of a FIFO for reading waits for a writer, and /dev/zero has no end, so both must be
// turned down before any read. The last row is a regular file one byte over the limit, refused by
// its size. The checks look at the link itself and don't follow it.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ProfileUnreadable,
    ::testing::Values(
        UnreadableCase{"Fifo",
                       [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
                       [](const std::string& p) {
                           return std::filesystem::symlink_status(p).type() ==
                                  std::filesystem::file_type::fifo;
                       }},
        UnreadableCase{
            "LinkToDevZero",
            [](const std::string& p) { std::filesystem::create_symlink("/dev/zero", p); },
            [](const std::string& p) {
                return std::filesystem::is_symlink(p) &&
                       std::filesystem::read_symlink(p) == "/dev/zero";
            }},
        UnreadableCase{"Directory",
                       [](const std::string& p) { std::filesystem::create_directory(p); },
                       [](const std::string& p) { return std::filesystem::is_directory(p); }},
        UnreadableCase{
            "OverOneMiB",
            [](const std::string& p) { writeFile(p, fileOfSize(ProfileFile::MaxFileBytes + 1)); },
            [](const std::string& p) {
                return readFile(p) == fileOfSize(ProfileFile::MaxFileBytes + 1);
            }}),
    [](const auto& kind) { return std::string(kind.param.name); });

TEST_F(ProfileFileTest, AFileOfExactlyTheLimitIsReadButNeverGrownPastIt) {
    const std::string full = fileOfSize(ProfileFile::MaxFileBytes);
    writeFile(path, full);
    EXPECT_EQ(ini.readString("defaults", "datadir", "ERROR"), "/x");
    // Replacing "/x" with "/longer" would add five bytes to a file that is already full, so it
    // must be refused and leave the file as it was.
    EXPECT_THROW(ini.writeString("defaults", "datadir", "/longer"), PlatformError);
    EXPECT_EQ(readFile(path), full);
    ini.writeString("defaults", "datadir", "/y");  // same length, still within the limit
    EXPECT_EQ(ini.readString("defaults", "datadir", "ERROR"), "/y");
}

TEST_F(ProfileFileTest, TheLimitHoldsForAFileThatGrowsWhileItIsRead) {
    writeFile(path, fileOfSize(2 * ProfileFile::MaxFileBytes));
    CountingFileOps fs;
    // The reported size covers only the settings at the top, so the check made through fstat
    // passes while the file really holds twice the limit. The limit therefore has to be applied
    // again as the bytes come in.
    fs.reportedSize = static_cast<off_t>(settingsAbove.size());  // its size when fstat looked
    ProfileFile growing(path, fs);
    // The wanted key stands in the first bytes, yet the default comes back: a file found to be too
    // large is not used in part. A write from that part would lose the rest, so it is refused too.
    EXPECT_EQ(growing.readString("defaults", "datadir", "ERROR"), "ERROR");
    // Going over the limit is noticed only by reading past it, so a small overshoot is allowed.
    // Reading the whole file would count twice the limit and fail.
    EXPECT_LE(fs.bytesRead, ProfileFile::MaxFileBytes + 8192);
    EXPECT_THROW(growing.writeInteger("defaults", "filecount", 8), PlatformError);
}

}  // namespace
}  // namespace korvani
