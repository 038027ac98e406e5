#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include "platform/QtUserDialogs.h"
#include "support/TestEnvironment.h"

// The main of every test program that needs widgets. No message box opens for real: one that
// no test step expects fails the test it came in.
int main(int argc, char** argv) {
    korvani::test::setTestEnvironment();
    QApplication app(argc, argv);
    // The windows keep their sizes in the user's config folder: one of the run's own, so no
    // test reads a developer's sizes or leaves its own behind.
    QTemporaryDir config;
    if (!config.isValid()) {
        return 1;
    }
    ::setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1);
    korvani::QtUserDialogs::enterTestMode(
        [](const std::string& message) { ADD_FAILURE() << "Message box: " << message; });
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
