// The searches on a FUSE file system that answers every read of a note with at most 1,000
// bytes, as FUSE with direct I/O, NFS and SMB may: they find what they find on the disk.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "collection/RunState.h"
#include "collection/StartUp.h"
#include "keywords/KeyCatalog.h"
#include "search/GlobalSearch.h"
#include "storage/Errors.h"
#include "storage/NoteFile.h"
#include "storage/ProfileFile.h"
#include "storage/RecordFile.h"
#include "support/IndexRecords.h"
#include "support/TempDir.h"

namespace korvani {

void PrintTo(const SearchHit& hit, std::ostream* os) {
    *os << "(" << hit.keyword << ", " << hit.noteNumber << ")";
}

namespace {

using namespace std::chrono_literals;
using test::readFile;
using test::writeFile;

constexpr unsigned MaxRead = 1000;

// faultfs mounting backing() on mounted(), its reads of notes at most MaxRead bytes; up()
// false, with why(), where no FUSE file system can be mounted here.
class ShortReadMount {
public:
    explicit ShortReadMount(std::string glob = "*.dbs") {
        ::mkdir(backing().c_str(), 0755);
        ::mkdir(mounted().c_str(), 0755);
        struct stat before {};
        ::stat(mounted().c_str(), &before);
        const std::string log = dir_.file("faultfs.log");
        child_ = ::fork();
        if (child_ == 0) {
            const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fd, 2);
            const std::string maxRead = "--max-read=" + std::to_string(MaxRead);
            const std::string shortReads = "--short-reads=" + glob;
            ::execl(KORVANI_FAULTFS, "faultfs", "-f", maxRead.c_str(), shortReads.c_str(),
                    backing().c_str(), mounted().c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            struct stat now {};
            if (::stat(mounted().c_str(), &now) == 0 && now.st_dev != before.st_dev) {
                up_ = true;
                return;
            }
            int status = 0;
            if (::waitpid(child_, &status, WNOHANG) == child_) {
                child_ = -1;
                why_ = "faultfs ended: " + readFile(log);
                return;
            }
            std::this_thread::sleep_for(10ms);
        }
        why_ = "faultfs did not mount in 10 seconds: " + readFile(log);
    }

    ~ShortReadMount() {
        if (child_ > 0) {
            // faultfs unmounts as it ends; one that does not end is taken off all the same.
            ::kill(child_, SIGTERM);
            for (int i = 0; i < 500 && ::waitpid(child_, nullptr, WNOHANG) == 0; ++i) {
                std::this_thread::sleep_for(10ms);
            }
            ::kill(child_, SIGKILL);
            ::waitpid(child_, nullptr, 0);
        }
        ::umount2(mounted().c_str(), MNT_DETACH);
    }

    bool up() const { return up_; }
    const std::string& why() const { return why_; }
    std::string backing() const { return dir_.file("backing"); }
    std::string mounted() const { return dir_.file("mounted"); }

private:
    test::TempDir dir_;
    pid_t child_ = -1;
    bool up_ = false;
    std::string why_;
};

class ShortReads : public ::testing::Test {
protected:
    explicit ShortReads(std::string glob = "*.dbs") : mount_(std::move(glob)) {}

    void SetUp() override {
        if (!mount_.up()) {
            // In CI the machine is ours to set up: no FUSE there is a failure, unless said.
            const char* ci = std::getenv("CI");
            const char* optional = std::getenv("KORVANI_FUSE_OPTIONAL");
            if (ci != nullptr && std::string(ci) == "true" &&
                (optional == nullptr || std::string(optional) != "1")) {
                FAIL() << "faultfs runs not done: " << mount_.why();
            }
            GTEST_SKIP() << "faultfs runs not done: " << mount_.why();
        }
        // The file system does read short, or these tests would show nothing.
        writeFile(mount_.backing() + "/probe.dbs", std::string(3000, 'p'));
        const int fd = ::open((mount_.mounted() + "/probe.dbs").c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        char buffer[4096];
        EXPECT_EQ(::read(fd, buffer, sizeof buffer), static_cast<ssize_t>(MaxRead));
        ::close(fd);
        ::unlink((mount_.backing() + "/probe.dbs").c_str());
    }

    RunState stateIn(const std::string& folder) const {
        RunState state;
        state.startDir = folder;
        state.dataDir = folder;
        return state;
    }

    void note(std::int32_t number, const std::string& text) {
        writeFile(mount_.backing() + "/" + NoteFile::fileName(number), text);
    }

    void add(const std::string& keyword, std::int32_t number) {
        catalog_.insertSorted(keyword, number, static_cast<int>(records_.size() / 37));
        records_ += test::recordBytes(number, keyword);
    }

    ShortReadMount mount_;
    KeyCatalog catalog_;
    std::string records_;
};

// Notes around the read's size and the page's, the word at the very end of each; more notes
// than a batch holds, so several batches and threads read them.
TEST_F(ShortReads, TheSearchesFindWhatTheyFindOnTheDisk) {
    const std::vector<std::size_t> sizes = {999,  1000, 1001, 1006, 2500,  4095,
                                            4096, 4097, 8192, 9000, 20000, NoteFile::MaxLoadBytes};
    std::vector<SearchHit> expected;
    std::int32_t number = 1;
    for (int round = 0; round < 4; ++round) {
        for (const std::size_t size : sizes) {
            // Every other note has the word; the others end in a near miss.
            const bool hit = number % 2 == 0;
            const std::string word = hit ? "needle" : "needly";
            note(number, std::string(size - word.size(), 'x') + word);
            const std::string keyword = "note" + std::to_string(1000 + number);
            add(keyword, number);
            if (hit) {
                expected.push_back(SearchHit{keyword, number});
            }
            ++number;
        }
    }

    for (const std::string& folder : {mount_.backing(), mount_.mounted()}) {
        SCOPED_TRACE(folder);
        const RunState state = stateIn(folder);
        const SearchResult window = globalSearch(state, catalog_, "needle");
        EXPECT_EQ(window.error, std::nullopt);
        EXPECT_EQ(window.rows, expected);

        const RecordSearch commandLine = searchIndexRecords(state, records_, "needle");
        EXPECT_EQ(commandLine.error, std::nullopt);
        ASSERT_EQ(commandLine.shown, static_cast<int>(expected.size()));
        for (int i = 0; i < commandLine.shown; ++i) {
            EXPECT_EQ(commandLine.hits.keyword(i), expected[static_cast<std::size_t>(i)].keyword);
        }
        // A note read alone is read whole too.
        EXPECT_EQ(NoteFile::readRaw(folder + "/24.dbs"), readFile(mount_.backing() + "/24.dbs"));
    }
}

// A note over the limit is refused, not cut at its first read.
TEST_F(ShortReads, ANoteTooLargeIsRefusedAsOnTheDisk) {
    note(1, "small needle");
    note(2, std::string(40000, 'y') + "needle");
    add("alpha", 1);
    add("beta", 2);
    for (const std::string& folder : {mount_.backing(), mount_.mounted()}) {
        SCOPED_TRACE(folder);
        const RunState state = stateIn(folder);
        const SearchResult window = globalSearch(state, catalog_, "needle");
        EXPECT_EQ(window.error, std::optional<std::string>("Text greater than 32K"));
        EXPECT_EQ(window.rows, (std::vector{SearchHit{"alpha", 1}}));
        const RecordSearch commandLine = searchIndexRecords(state, records_, "needle");
        EXPECT_EQ(commandLine.error, std::optional<std::string>("Text greater than 32K"));
        EXPECT_EQ(commandLine.shown, 1);
        EXPECT_THROW(NoteFile::readRaw(folder + "/2.dbs"), PlatformError);
    }
}

// Every file reads short here, the settings and the index too: each reader goes on to the end.
class EveryFileReadsShort : public ShortReads {
protected:
    EveryFileReadsShort() : ShortReads("*") {}
};

TEST_F(EveryFileReadsShort, TheSettingsTheIndexAndANoteAreReadWhole) {
    writeFile(mount_.backing() + "/korvani.ini", "[notes]\r\nfiller=" + std::string(3000, 'f') +
                                                     "\r\n[defaults]\r\nfilecount=100\r\n");
    std::string records;
    for (std::int32_t number = 1; number <= 100; ++number) {
        records += test::recordBytes(number, "keyword" + std::to_string(number));
    }
    writeFile(mount_.backing() + "/dbase.dat", records);
    note(100, std::string(5000, 'n'));
    for (const std::string& folder : {mount_.backing(), mount_.mounted()}) {
        SCOPED_TRACE(folder);
        EXPECT_EQ(ProfileFile(folder + "/korvani.ini").readInteger("defaults", "filecount", -1),
                  100);
        {
            test::ScopedChdir in(folder);
            RunState state;
            KeyCatalog catalog;
            ASSERT_TRUE(loadForReading(state, catalog));
            EXPECT_EQ(catalog.count(), 100);
        }
        FileStamp stamp;
        EXPECT_TRUE(recordHolds(FileOps::system(), folder + "/dbase.dat", 99,
                                TKeyRecord{100, "keyword100"}, stamp));
        EXPECT_EQ(NoteFile::readRaw(folder + "/100.dbs"), std::string(5000, 'n'));
    }
}

}  // namespace
}  // namespace korvani
