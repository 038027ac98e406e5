#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/io_uring.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "parallel/BatchKernel.h"
#include "parallel/NoteBatch.h"
#include "storage/Errors.h"
#include "support/TempDir.h"

namespace korvani {
namespace {

using test::writeFile;

// The ring done in this process, each request in turn on the real files, except where a test
// says what a read gives or what a call of the ring itself answers.
class ScriptedKernel final : public BatchKernel {
public:
    // What a read of the named file gives in place of the real read (which it may make).
    std::map<std::string, std::function<int(int fd, char* buffer, unsigned size)>> reads;
    // What the submits and waits answer one after another, 0 being "do it"; then all are done.
    std::deque<int> submits;
    std::deque<int> waits;
    int abandoned = 0;
    int buffersInDoubt = 0;

    ~ScriptedKernel() override {
        // What a failed ring left open.
        for (const auto& [fd, name] : names_) {
            ::close(fd);
        }
    }

    int setUp(unsigned, unsigned& features) override {
        features = IORING_FEAT_RW_CUR_POS;
        return 0;
    }
    void tearDown() override {}
    void abandon(std::unique_ptr<char[]> inDoubt) override {
        ++abandoned;
        buffersInDoubt += inDoubt != nullptr;
    }

    void queueOpen(int folderFd, const char* name, int flags, std::uint64_t tag) override {
        queued_.push_back([=, this, name = std::string(name)] {
            const int fd = ::openat(folderFd, name.c_str(), flags);
            if (fd < 0) {
                return -errno;
            }
            names_[fd] = name;
            return fd;
        });
        tags_.push_back(tag);
    }
    void queueRead(int fd, char* buffer, unsigned size, std::uint64_t tag) override {
        queued_.push_back([=, this] {
            const auto answer = reads.find(names_[fd]);
            if (answer != reads.end()) {
                return answer->second(fd, buffer, size);
            }
            return realRead(fd, buffer, size);
        });
        tags_.push_back(tag);
    }
    // Each request is done in turn, so the close always comes after.
    void queueReadBeforeClose(int fd, char* buffer, unsigned size, std::uint64_t tag) override {
        queueRead(fd, buffer, size, tag);
    }
    void queueClose(int fd, std::uint64_t tag) override {
        queued_.push_back([=, this] {
            names_.erase(fd);
            return ::close(fd) == 0 ? 0 : -errno;
        });
        tags_.push_back(tag);
    }
    int submitAndWait(unsigned) override {
        if (const int answer = next(submits); answer != 0) {
            return answer;
        }
        const auto count = static_cast<int>(queued_.size());
        for (std::size_t i = 0; i < queued_.size(); ++i) {
            done_.emplace_back(tags_[i], queued_[i]());
        }
        queued_.clear();
        tags_.clear();
        return count;
    }
    int nextCompletion(std::uint64_t& tag, int& result) override {
        if (const int answer = next(waits); answer != 0) {
            return answer;
        }
        if (done_.empty()) {
            ADD_FAILURE() << "waited for a completion that cannot come";
            return -EBADF;
        }
        std::tie(tag, result) = done_.front();
        done_.pop_front();
        return 0;
    }

    int openFolder(const char* path) override {
        return ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    int fstat(int fd, struct stat* st) override { return ::fstat(fd, st); }
    int close(int fd) override { return ::close(fd); }

    static int realRead(int fd, char* buffer, unsigned size) {
        const ssize_t n = ::read(fd, buffer, size);
        return n < 0 ? -errno : static_cast<int>(n);
    }

private:
    static int next(std::deque<int>& answers) {
        if (answers.empty()) {
            return 0;
        }
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }

    std::vector<std::function<int()>> queued_;
    std::vector<std::uint64_t> tags_;
    std::deque<std::pair<std::uint64_t, int>> done_;
    std::map<int, std::string> names_;
};

// The real file system, batched, counting the plain reads that finish what the ring began.
class CountedReads : public FileOps {
public:
    bool threadSafe() const override { return true; }
    bool kernelBatching() const override { return true; }
    ssize_t read(int fd, void* buf, size_t count) override {
        ++plainReads;
        return FileOps::read(fd, buf, count);
    }
    int plainReads = 0;
};

// Longer than a page, so a read may stop short on its first page's end; and a note as long
// as two pages, whose end a second read finds.
const std::string NoteText = "a note\r\nof two lines" + std::string(5000, 'x');
const std::string LongText(8192, 'z');

struct Notes {
    test::TempDir dir;
    std::vector<std::string> names{"0.dbs", "1.dbs", "2.dbs"};

    Notes() {
        writeFile(dir.file("0.dbs"), NoteText);
        writeFile(dir.file("1.dbs"), "");
        writeFile(dir.file("2.dbs"), LongText);
    }
};

std::string bytesOrError(const NoteBatchReader& reader, std::size_t i) {
    try {
        return std::string(reader.bytes(i));
    } catch (const PlatformError& e) {
        return std::string("error: ") + e.what();
    }
}

// A read the ring could not finish: busy (the file not in memory yet), interrupted, or short;
// plain reads finish it from the file position. A read that failed fails the note alone.
struct ReadCase {
    const char* name;
    std::function<int(int fd, char* buffer, unsigned size)> answer;
    bool fails;
    bool plainReads;
};

void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

class NoteBatchReadAnswer : public ::testing::TestWithParam<ReadCase> {};

TEST_P(NoteBatchReadAnswer, EndsAsTheWholeNoteOrItsFailure) {
    for (const std::string& note : {std::string("0.dbs"), std::string("1.dbs")}) {
        Notes notes;
        ScriptedKernel kernel;
        kernel.reads[note] = GetParam().answer;
        CountedReads layer;
        const UseBatchKernel use(kernel);
        NoteBatchReader reader(notes.dir.path(), layer);
        ASSERT_TRUE(reader.batched());
        reader.read(notes.names);

        const std::string text = note == "0.dbs" ? NoteText : "";
        const std::size_t at = note == "0.dbs" ? 0 : 1;
        if (GetParam().fails) {
            EXPECT_EQ(bytesOrError(reader, at), "error: Cannot open file " + notes.dir.file(note));
        } else {
            EXPECT_EQ(bytesOrError(reader, at), text) << note;
        }
        EXPECT_EQ(bytesOrError(reader, 1 - at), at == 0 ? "" : NoteText) << note;
        EXPECT_EQ(bytesOrError(reader, 2), LongText) << note;
        if (note == "0.dbs") {
            EXPECT_EQ(layer.plainReads > 0, GetParam().plainReads);
        }
        EXPECT_TRUE(reader.batched()) << "one note's read is no failure of the ring";
        EXPECT_EQ(kernel.abandoned, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, NoteBatchReadAnswer,
    ::testing::Values(ReadCase{"Whole", ScriptedKernel::realRead, false, false},
                      ReadCase{"Busy", [](int, char*, unsigned) { return -EAGAIN; }, false, true},
                      ReadCase{"Interrupted", [](int, char*, unsigned) { return -EINTR; }, false,
                               true},
                      // As a non-blocking read stops when a page is not in memory.
                      ReadCase{"Short",
                               [](int fd, char* buffer, unsigned) {
                                   return ScriptedKernel::realRead(fd, buffer, 4096);
                               },
                               false, true},
                      ReadCase{"Failed", [](int, char*, unsigned) { return -EIO; }, true, false}),
    [](const auto& param) { return std::string(param.param.name); });

// An interrupted submit or wait is tried again and the ring goes on; a submit that fails has
// the batch read again one by one, or, when only closes were in doubt (every note's first read
// was busy, so no read went with them), keeps its results.
// Either way the ring is not used again, and the buffers its reads may still land in are never
// read into again.
struct RingCase {
    const char* name;
    std::deque<int> submits;
    std::deque<int> waits;
    bool stillBatched;
    bool buffersInDoubt;
    bool readsBusy = false;
};

void PrintTo(const RingCase& c, std::ostream* os) {
    *os << c.name;
}

class NoteBatchRingAnswer : public ::testing::TestWithParam<RingCase> {};

TEST_P(NoteBatchRingAnswer, ReadsEveryNoteAsTheRingWouldHave) {
    Notes notes;
    ScriptedKernel kernel;
    kernel.submits = GetParam().submits;
    kernel.waits = GetParam().waits;
    if (GetParam().readsBusy) {
        for (const std::string& name : notes.names) {
            kernel.reads[name] = [](int, char*, unsigned) { return -EAGAIN; };
        }
    }
    CountedReads layer;
    const UseBatchKernel use(kernel);
    NoteBatchReader reader(notes.dir.path(), layer);
    ASSERT_TRUE(reader.batched());
    for (int pass = 0; pass < 2; ++pass) {
        reader.read(notes.names);
        EXPECT_EQ(bytesOrError(reader, 0), NoteText) << "pass " << pass;
        EXPECT_EQ(bytesOrError(reader, 1), "") << "pass " << pass;
        EXPECT_EQ(bytesOrError(reader, 2), LongText) << "pass " << pass;
    }
    EXPECT_EQ(reader.batched(), GetParam().stillBatched);
    EXPECT_EQ(kernel.abandoned, GetParam().stillBatched ? 0 : 1);
    EXPECT_EQ(kernel.buffersInDoubt, GetParam().buffersInDoubt ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, NoteBatchRingAnswer,
    ::testing::Values(RingCase{"SubmitInterrupted", {-EINTR, 0, -EINTR, -EINTR}, {}, true, false},
                      RingCase{"WaitInterrupted", {}, {0, -EINTR, 0, 0, 0, -EINTR}, true, false},
                      RingCase{"OpensFail", {-EBADF}, {}, false, true},
                      RingCase{"ReadsFail", {0, -ENOMEM}, {}, false, true},
                      RingCase{"WaitFails", {}, {0, -EFAULT}, false, true},
                      RingCase{"LastFails", {0, 0, -EBADF}, {}, false, true},
                      RingCase{"ClosesFail", {0, 0, -EBADF}, {}, false, false, true}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace korvani
