#include "parallel/ReadInParts.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>

#include "support/TempDir.h"

namespace korvani {
namespace {

class ThreadSafe : public FileOps {
public:
    bool threadSafe() const override { return true; }
};

// Pieces read side by side come together as one read would have: the whole of what was asked,
// or, where the file ends first, what it has up to its end and no byte of a piece past it.
TEST(ReadInParts, GivesWhatOneReadGives) {
    test::TempDir dir;
    std::string text;
    for (int i = 0; i < 1000; ++i) {
        text += static_cast<char>('a' + i % 26);
    }
    test::writeFile(dir.file("f"), text);
    const int fd = ::open(dir.file("f").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ThreadSafe layer;
    struct Case {
        std::size_t size;
        off_t offset;
        unsigned parts;
    };
    for (const Case c : {Case{1000, 0, 4}, Case{900, 100, 3}, Case{1500, 0, 3}, Case{700, 600, 5},
                         Case{10, 995, 7}, Case{0, 0, 3}, Case{1000, 0, 1}}) {
        for (FileOps* fs : {static_cast<FileOps*>(&layer), &FileOps::system()}) {
            const std::unique_ptr<char[]> buffer(new char[c.size + 1]);
            std::size_t got = 99;
            ASSERT_EQ(readUpToAtInParts(*fs, fd, buffer.get(), c.size, c.offset, got, c.parts), 0);
            const std::string expected = text.substr(
                std::min<std::size_t>(text.size(), static_cast<std::size_t>(c.offset)), c.size);
            EXPECT_EQ(std::string(buffer.get(), got), expected)
                << c.size << " from " << c.offset << " in " << c.parts;
        }
    }
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 0) << "the file position moved";
    ::close(fd);
}

}  // namespace
}  // namespace korvani
