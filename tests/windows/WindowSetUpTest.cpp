#include "windows/WindowSetUp.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/WaitFor.h"

namespace korvani {
namespace {

constexpr const char* Variable = "KORVANI_SHOWN_FD";

// A pipe whose ends a child would inherit, as a launcher hands one over.
struct Pipe {
    Pipe() { EXPECT_EQ(::pipe(fds), 0); }
    ~Pipe() {
        for (int fd : fds) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    int fds[2] = {-1, -1};
};

bool closedOnExec(int fd) {
    return (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0;
}

// What a shell started from here sees: the variable, and whether the descriptor is open in it.
std::string seenByAChild(int fd) {
    const std::string command = "printf '%s ' \"${KORVANI_SHOWN_FD-unset}\"; [ -e /proc/self/fd/" +
                                std::to_string(fd) + " ] && echo open || echo closed";
    std::string out;
    if (std::FILE* child = ::popen(command.c_str(), "r")) {
        char buffer[128];
        while (std::fgets(buffer, sizeof buffer, child)) {
            out += buffer;
        }
        ::pclose(child);
    }
    return out;
}

// The descriptor leaves the environment and stays from children; once the window has been
// painted it gets its one line and is closed.
TEST(ShownDescriptor, TellsOnceShownAndLeavesNothingToInherit) {
    Pipe pipe;
    ASSERT_EQ(seenByAChild(pipe.fds[1]), "unset open\n");  // the probe sees what it should
    ::setenv(Variable, std::to_string(pipe.fds[1]).c_str(), 1);
    const int taken = takeShownDescriptor();
    EXPECT_EQ(taken, pipe.fds[1]);
    EXPECT_EQ(std::getenv(Variable), nullptr);
    EXPECT_EQ(seenByAChild(pipe.fds[1]), "unset closed\n");

    QWidget window;
    tellWhenShown(&window, taken);
    pipe.fds[1] = -1;  // the window's now
    QCoreApplication::processEvents();
    pollfd early{pipe.fds[0], POLLIN, 0};
    EXPECT_EQ(::poll(&early, 1, 0), 0);  // nothing before the window is shown
    window.show();
    ::fcntl(pipe.fds[0], F_SETFL, O_NONBLOCK);  // a descriptor left open fails, not hangs
    pollfd p{pipe.fds[0], POLLIN, 0};
    ASSERT_TRUE(test::waitFor([&] { return ::poll(&p, 1, 0) == 1; }));
    char got[16] = {};
    EXPECT_EQ(::read(pipe.fds[0], got, sizeof got), 6);
    EXPECT_STREQ(got, "shown\n");
    EXPECT_EQ(::read(pipe.fds[0], got, sizeof got), 0);  // closed: no writer is left
}

// A value that is no plain number of a descriptor above standard error is dropped, and no
// descriptor is touched.
TEST(ShownDescriptor, IgnoresValuesNamingNoDescriptorOfItsOwn) {
    Pipe pipe;
    const std::string fd = std::to_string(pipe.fds[1]);
    const int closedFd = ::dup(pipe.fds[1]);
    ::close(closedFd);
    for (const std::string& value :
         {std::string(), std::string("shown"), fd + "x", " " + fd, "+" + fd, "-" + fd,
          std::string("0"), std::string("1"), std::string("2"), std::string("99999999999"),
          std::to_string(closedFd)}) {
        SCOPED_TRACE("KORVANI_SHOWN_FD=\"" + value + "\"");
        ::setenv(Variable, value.c_str(), 1);
        EXPECT_EQ(takeShownDescriptor(), -1);
        EXPECT_EQ(std::getenv(Variable), nullptr);
        EXPECT_FALSE(closedOnExec(pipe.fds[1]));
        EXPECT_FALSE(closedOnExec(STDERR_FILENO));
    }
    EXPECT_EQ(takeShownDescriptor(), -1);  // and none at all
}

}  // namespace
}  // namespace korvani
