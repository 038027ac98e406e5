/*
 * Checks both ends of asking a running program to show its window: a listener with a minimised
 * window must restore it and answer, and a path with no listener must yield no answer.
 */
#include "platform/InstanceChannel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <atomic>
#include <thread>

#include "support/TempDir.h"
#include "support/WaitFor.h"

namespace korvani {
namespace {

// The asking side runs where a second program would: not on the holder's event loop.
TEST(InstanceChannel, TheHolderComesToTheFrontAndAnswers) {
    test::TempDir dir;
    const std::string path = dir.file("collection.sock");
    QWidget first;
    first.show();
    first.showMinimized();
    InstanceChannel channel(path);
    channel.setWindow(&first);
    ASSERT_TRUE(channel.listening());

    // Starts at -1 for "no result yet"; the thread stores 1 or 0, so the wait below ends on a
    // refusal as well.
    std::atomic<int> answered{-1};
    std::thread second([&] { answered = InstanceChannel::askToRaise(path, 5000) ? 1 : 0; });
    ASSERT_TRUE(test::waitFor([&] { return answered != -1; }, 6000));
    second.join();
    EXPECT_EQ(answered, 1);
    EXPECT_FALSE(first.isMinimized());
}

TEST(InstanceChannel, NobodyListeningIsNoAnswerWithinTheTime) {
    test::TempDir dir;
    EXPECT_FALSE(InstanceChannel::askToRaise(dir.file("nobody.sock"), 300));
}

}  // namespace
}  // namespace korvani
