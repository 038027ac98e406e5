/*
 * Checks how storage errors get their code and text. Each row of a table gives an errno, which
 * fromErrno turns into an exception whose code and message must both match. A separate test builds
 * the errors that come from no errno and compares their texts.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "storage/Errors.h"
#include "support/CaseNames.h"

namespace korvani {
namespace {

struct ErrnoCase {
    int err;
    int code;
    const char* message;
};

void PrintTo(const ErrnoCase& c, std::ostream* os) {
    *os << test::errnoName(c.err);
}

class ErrnoMessage : public ::testing::TestWithParam<ErrnoCase> {};

TEST_P(ErrnoMessage, MapsToTheMessageTheUserSees) {
    auto e = InOutError::fromErrno(GetParam().err);
    EXPECT_EQ(e.code(), GetParam().code);
    EXPECT_STREQ(e.what(), GetParam().message);
}

// Several errnos may share one code and text, as EACCES, EISDIR and EROFS do. EIO keeps its own
// number, 5 on Linux, as the code and in the message, so code 5 goes with two texts and the code
// alone does not tell which.
INSTANTIATE_TEST_SUITE_P(Table, ErrnoMessage,
                         ::testing::Values(ErrnoCase{ENOENT, 2, "File not found"},
                                           ErrnoCase{ENOTDIR, 3, "Path not found"},
                                           ErrnoCase{EMFILE, 4, "Too many open files"},
                                           ErrnoCase{EACCES, 5, "File access denied"},
                                           ErrnoCase{EISDIR, 5, "File access denied"},
                                           ErrnoCase{EROFS, 5, "File access denied"},
                                           ErrnoCase{ENOSPC, 101, "Disk full"},
                                           ErrnoCase{EDQUOT, 101, "Disk full"},
                                           ErrnoCase{EIO, EIO, "I/O error 5"}),
                         test::ByErrno());

TEST(InOutError, ReadBeyondEndAndListIndexTexts) {
    EXPECT_STREQ(InOutError(InOutError::ReadBeyondEnd).what(), "Read beyond end of file");
    EXPECT_STREQ(ListIndexError().what(), "List index out of bounds");
}

}  // namespace
}  // namespace korvani
