/*
 * Runs a channel that listens on a local socket against clients that ask its window to come
 * forward, ask in pieces, or never ask properly. The holder, meaning the channel and its window,
 * lives on the test's own thread, while clients run on a second thread or in a forked process.
 * That split lets the holder's events be handled while a client blocks on its socket. What a
 * client heard is read once its thread has been joined, and the window's minimised state shows
 * whether a raise took place.
 */
#include "platform/InstanceChannel.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"

namespace korvani {
namespace {

// A client as any local program could be one: a bare socket.
int connectTo(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies at most one byte less than the field holds, so the zeroed address keeps its
    // terminator; a longer path is cut.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads until the other side closes or the time is up; what came, and whether it closed.
std::pair<std::string, bool> readUntilClosed(int fd, int timeoutMs) {
    std::string heard;
    // Set once, so a peer that sends a little at a time cannot stretch the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        // The time left is checked before polling because a negative timeout would make poll wait
        // without end.
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            return {heard, false};
        }
        char buffer[256];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // Zero is an orderly close; an error such as a reset, which can follow a close with input
        // still unread, counts as closed too.
        if (n <= 0) {
            return {heard, true};
        }
        heard.append(buffer, static_cast<std::size_t>(n));
    }
}

// The count includes the descriptor that lists the directory, in every call alike, so it cancels
// out when two counts are compared.
std::size_t openDescriptors() {
    const auto fds = std::filesystem::directory_iterator("/proc/self/fd");
    return static_cast<std::size_t>(std::distance(fds, std::filesystem::directory_iterator()));
}

// The holder's window starts minimised, so a raise shows.
class InstanceChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        window_.show();
        window_.showMinimized();
        channel_.setWindow(&window_);
        ASSERT_TRUE(channel_.listening());
    }

    // Runs client where a second program would, off the holder's event loop, until it ends.
    static void runBeside(const std::function<void()>& client, int timeoutMs = 8000) {
        std::atomic<bool> done{false};
        std::thread other([&] {
            client();
            done = true;
        });
        const bool ended = test::waitFor([&] { return done.load(); }, timeoutMs);
        // Joined before the result is checked: the thread uses references to this frame, and
        // destroying an unjoined thread ends the program. The join has no time limit, so a client
        // must give up by itself.
        other.join();
        EXPECT_TRUE(ended) << "the client ran out of time";
    }

    static bool askBeside(const std::string& path, int timeoutMs) {
        bool answered = false;
        // The extra second lets the request reach its own timeout first: 5000 ms for the answer
        // gives 6000 ms for the thread.
        runBeside([&] { answered = InstanceChannel::askToRaise(path, timeoutMs); },
                  timeoutMs + 1000);
        return answered;
    }

    // Members are destroyed in reverse order, so the channel goes before the window it was given
    // and the directory its socket path is in.
    test::TempDir dir_;
    const std::string path_ = dir_.file("collection.sock");
    QWidget window_;
    InstanceChannel channel_{path_};
};

TEST_F(InstanceChannelTest, TheHolderComesToTheFrontAndAnswers) {
    EXPECT_TRUE(askBeside(path_, 5000));
    EXPECT_FALSE(window_.isMinimized());
}

TEST_F(InstanceChannelTest, ARequestInPiecesIsAnswered) {
    std::pair<std::string, bool> reply;
    runBeside([&] {
        const int fd = connectTo(path_);
        for (const char* piece : {"ra", "is", "e\n"}) {
            (void)::write(fd, piece, std::strlen(piece));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        reply = readUntilClosed(fd, 5000);
        ::close(fd);
    });
    EXPECT_EQ(reply.first, "raised\n");
    EXPECT_TRUE(reply.second);
    EXPECT_FALSE(window_.isMinimized());
}

TEST(InstanceChannel, NobodyListeningIsNoAnswerWithinTheTime) {
    test::TempDir dir;
    EXPECT_FALSE(InstanceChannel::askToRaise(dir.file("nobody.sock"), 300));
}

struct Misbehaviour {
    const char* name;
    std::string says;
};

void PrintTo(const Misbehaviour& misbehaviour, std::ostream* out) {
    *out << misbehaviour.name;
}

class AClientThatDoesNotAsk : public InstanceChannelTest,
                              public ::testing::WithParamInterface<Misbehaviour> {};

// Such a client is let go within about a second, raises nothing, and the next one is answered.
TEST_P(AClientThatDoesNotAsk, IsDroppedAndTheHolderCarriesOn) {
    std::pair<std::string, bool> reply;
    runBeside([&] {
        const int fd = connectTo(path_);
        const std::string& says = GetParam().says;
        for (std::size_t sent = 0; sent < says.size();) {
            // Does not block: a full socket buffer ends the loop as an error does, and the client
            // goes on to wait for the close.
            const ssize_t n = ::send(fd, says.data() + sent, says.size() - sent, MSG_DONTWAIT);
            if (n <= 0) {
                break;  // the holder stopped listening to it
            }
            sent += static_cast<std::size_t>(n);
        }
        reply = readUntilClosed(fd, 5000);
        ::close(fd);
    });
    EXPECT_TRUE(reply.second) << "still connected after 5 s";
    EXPECT_EQ(reply.first, "");
    EXPECT_TRUE(window_.isMinimized());
    EXPECT_TRUE(askBeside(path_, 3000));
}

INSTANTIATE_TEST_SUITE_P(Cases, AClientThatDoesNotAsk,
                         ::testing::Values(Misbehaviour{"Silent", ""},
                                           Misbehaviour{"HalfARequest", "rai"},
                                           Misbehaviour{"SomethingElse", "lower\n"},
                                           Misbehaviour{"NoEnd", std::string(1 << 20, 'r')}),
                         [](const auto& param) { return std::string(param.param.name); });

// Another program opens many connections and says nothing: the holder takes a few at a time,
// so it holds few descriptors for them, and a real request still gets through.
TEST_F(InstanceChannelTest, AFloodOfSilentClientsHoldsFewDescriptors) {
    constexpr int Clients = 20;
    // Taken before the pipe exists; both pipe ends are closed again by the second count, and the
    // child's sockets belong to its own process.
    const std::size_t before = openDescriptors();
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t flood = ::fork();
    ASSERT_GE(flood, 0);
    if (flood == 0) {
        ::alarm(30);
        std::vector<int> clients;
        for (int i = 0; i < Clients; ++i) {
            clients.push_back(connectTo(path_));
        }
        (void)::write(ready[1], "y", 1);
        ::pause();
        ::_exit(0);
    }
    char connected = 0;
    // Waits for the child's byte, written after its last connection attempt.
    ASSERT_EQ(::read(ready[0], &connected, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    QTest::qWait(300);  // the holder sees them all
    const std::size_t during = openDescriptors();
    // One descriptor for each client would add 20, twice the allowance.
    EXPECT_LE(during, before + 10) << "holds a descriptor for each of " << Clients << " clients";

    EXPECT_TRUE(askBeside(path_, 10000));
    EXPECT_FALSE(window_.isMinimized());
    ::kill(flood, SIGKILL);
    ASSERT_EQ(::waitpid(flood, nullptr, 0), flood);
}

}  // namespace
}  // namespace korvani
