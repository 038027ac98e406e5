#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "note/Recovery.h"
#include "support/TempDir.h"

namespace korvani {
namespace {

using test::writeFile;

// A copy's write that was killed leaves its temporary file, named as every atomic write names
// them: the next look at the folder takes it away once it is old, and leaves a fresh one.
TEST(RecoveryLeftovers, AKilledWritesTemporaryGoesOnceItIsOld) {
    test::TempDir collection;
    test::TempDir home;
    const std::string folder = home.file("recovery");
    const auto of = Recovery::identify(collection.path());
    Recovery::write(folder, of, {of.path, "6", {}, "kept", false, {}});

    const auto temporaryOf = [&](const char* note, const char* digits) {
        const std::filesystem::path copy = Recovery::copyPath(folder, of, note);
        return folder + "/." + copy.filename().string() + "." + digits + ".tmp";
    };
    const std::string stale = temporaryOf("7", "123456");
    const std::string fresh = temporaryOf("8", "654321");
    writeFile(stale, "korvani recovery 2\n");
    writeFile(fresh, "korvani recovery 2\n");
    const timespec longAgo[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, stale.c_str(), longAgo, 0), 0);

    const auto copies = Recovery::copiesOf(folder, of);
    ASSERT_EQ(copies.size(), 1U);
    EXPECT_EQ(copies[0].text, "kept");
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(fresh));
}

}  // namespace
}  // namespace korvani
