// A file that cannot be read is told in the same words whichever reader meets it.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <tuple>

#include "collection/RunState.h"
#include "collection/StartUp.h"
#include "keywords/KeyCatalog.h"
#include "note/Recovery.h"
#include "search/CommandLineSearch.h"
#include "search/TerminalText.h"
#include "storage/Errors.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace korvani {
namespace {

// Something other than a regular file that can stand at a path. make returns false when it cannot
// be created, and the test is then skipped. As make is a plain function pointer, a lambda used for
// it cannot capture.
struct Kind {
    const char* name;
    bool (*make)(const std::string& path);
};

void PrintTo(const Kind& kind, std::ostream* os) {
    *os << kind.name;
}

// bind() itself creates the socket's entry in the file system, so there is no need to listen on
// it.
bool makeSocket(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The comparison is >= because the copy below takes the terminating zero too. With the 108
    // bytes Linux gives sun_path, a path of 107 characters is the longest that fits.
    if (fd < 0 || path.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

const Kind Kinds[] = {
    {"Fifo", [](const std::string& p) { return ::mkfifo(p.c_str(), 0644) == 0; }},
    {"Folder", [](const std::string& p) { return ::mkdir(p.c_str(), 0755) == 0; }},
    {"Socket", makeSocket},
};

// A reader of the collection in the current folder: the file it reads, and what it says when
// that file is the thing a Kind makes.
struct Reader {
    const char* name;
    // Must be the very name that says() opens in the current folder, since says() is given no
    // path.
    const char* file;
    std::string (*says)();
};

void PrintTo(const Reader& reader, std::ostream* os) {
    *os << reader.name;
}

// "(loaded)" differs from the expected message, so a load that succeeds fails the test.
std::string whatLoadingTheIndexSays() {
    RunState state;
    KeyCatalog catalog;
    try {
        loadForReading(state, catalog);
    } catch (const PlatformError& e) {
        return e.what();
    }
    return "(loaded)";
}

std::string whatTheCommandLineSearchSays() {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* err = ::open_memstream(&text, &size);
    std::FILE* out = std::tmpfile();
    TerminalText terminal("UTF-8");
    searchFromCommandLine("word", terminal, out, err, 0);
    std::fclose(out);
    // The stream sets text and size for good only when it is closed, so this comes before they are
    // read. The buffer is then the caller's to free.
    std::fclose(err);
    std::string said(text, size);
    std::free(text);
    // "korvani: <file>: <message>\n"
    const auto colon = said.rfind(": ");
    // In "korvani: korvani.ini: File access denied\n" the last ": " is at 20 and the size is 41,
    // so 18 characters are taken from 22. The 3 stands for the separator and the newline.
    return colon == std::string::npos ? said : said.substr(colon + 2, said.size() - colon - 3);
}

std::string whatReadingACopySays() {
    try {
        Recovery::read("5.note");
    } catch (const PlatformError& e) {
        return e.what();
    }
    return "(read)";
}

const Reader Readers[] = {
    {"LoadingTheIndex", "dbase.dat", whatLoadingTheIndexSays},
    {"TheCommandLineSearch", "korvani.ini", whatTheCommandLineSearchSays},
    {"ReadingARecoveryCopy", "5.note", whatReadingACopySays},
};

class UnreadableFile : public ::testing::TestWithParam<std::tuple<Reader, Kind>> {};

TEST_P(UnreadableFile, IsFileAccessDeniedAtOnce) {
    const auto& [reader, kind] = GetParam();
    test::TempDir dir;
    if (!kind.make(dir.file(reader.file))) {
        GTEST_SKIP() << "cannot make one here";
    }
    // Opening a FIFO to read normally blocks until a writer comes, so the reader runs in a child
    // process and cannot hang the test run.
    const int code = test::inChild(
        [&] {
            test::ScopedChdir in(dir.path());
            return reader.says() == "File access denied" ? test::ChildPassed : 1;
        },
        10);
    EXPECT_EQ(code, test::ChildPassed) << "1: another message, 99: the reader waited";
    // An exit code cannot carry the text, so the reader is run again here to show it. This is done
    // only for code 1, as a reader that waited would block the test itself.
    if (code == 1) {
        test::ScopedChdir in(dir.path());
        ADD_FAILURE() << "said: " << reader.says();
    }
}

INSTANTIATE_TEST_SUITE_P(Everywhere, UnreadableFile,
                         ::testing::Combine(::testing::ValuesIn(Readers),
                                            ::testing::ValuesIn(Kinds)),
                         [](const auto& test) {
                             // Gives names such as LoadingTheIndex_Fifo, one for each pair of
                             // reader and kind.
                             return std::string(std::get<0>(test.param).name) + "_" +
                                    std::get<1>(test.param).name;
                         });

}  // namespace
}  // namespace korvani
