#include "storage/MappedBytes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace korvani {
namespace {

using test::readFile;
using test::writeFile;

std::string pagesOf(char letter, std::size_t pages) {
    return std::string(pages * 4096 + 100, letter);
}

TEST(MappedBytes, AreTheFilesBytesWhereTheSystemMapsIt) {
    test::TempDir dir;
    const std::string text = pagesOf('k', 3);
    writeFile(dir.file("index"), text);
    writeFile(dir.file("empty"), "");
    for (const auto& [name, expected] :
         {std::pair<std::string, std::string>{"index", text}, {"empty", ""}}) {
        const int fd = ::open(dir.file(name).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        MappedBytes bytes;
        ASSERT_TRUE(bytes.map(fd, expected.size())) << name;
        ::close(fd);  // the mapping keeps the file
        EXPECT_EQ(bytes.view(), expected) << name;
        MappedBytes moved = std::move(bytes);
        EXPECT_EQ(moved.view(), expected) << name;
        EXPECT_TRUE(bytes.view().empty());
    }

    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    MappedBytes none;
    EXPECT_FALSE(none.map(ends[0], 4096));
    EXPECT_TRUE(none.view().empty());
    ::close(ends[0]);
    ::close(ends[1]);
}

// Another program cuts the file short under the mapping: a look past the new end ends the
// process with the message and the status given, not with a crash; unguarded, it is a crash.
TEST(MappedBytes, AFileCutShortWhileMappedEndsTheProcessAsTold) {
    test::TempDir dir;
    const std::string path = dir.file("index");
    const std::string said = dir.file("stderr");
    for (const bool guarded : {true, false}) {
#ifdef KORVANI_SANITIZED
        if (!guarded) {
            continue;  // given back, a bus error goes to the sanitizer's own handler, which reports
        }
#endif
        SCOPED_TRACE(guarded ? "guarded" : "unguarded");
        writeFile(path, pagesOf('i', 3));
        const int code = test::inChild([&] {
            const int err = ::open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            MappedBytes bytes;
            if (err < 0 || fd < 0 || ::dup2(err, STDERR_FILENO) < 0 ||
                !bytes.map(fd, 3 * 4096 + 100)) {
                return test::ChildCannotRun;
            }
            guardMappedReads("korvani: index: cut short\n", 2);
            if (!guarded) {
                unguardMappedReads();
            }
            if (::truncate(path.c_str(), 0) != 0) {
                return test::ChildCannotRun;
            }
            volatile char last = bytes.view()[2 * 4096 + 7];
            static_cast<void>(last);
            return 1;  // read a page the file no longer has
        });
        ASSERT_NE(code, test::ChildCannotRun);
        if (guarded) {
            EXPECT_EQ(code, 2);
            EXPECT_EQ(readFile(said), "korvani: index: cut short\n");
        } else {
            EXPECT_EQ(code, 99) << "99: ended by the signal";
        }
    }
}

}  // namespace
}  // namespace korvani
