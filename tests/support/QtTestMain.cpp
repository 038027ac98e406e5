#include <gtest/gtest.h>

#include <QApplication>

#include "platform/QtUserDialogs.h"
#include "support/TestEnvironment.h"

// The main of every test program that needs widgets. No message box opens for real: one that
// no test step expects fails the test it came in.
int main(int argc, char** argv) {
    korvani::test::setTestEnvironment();
    QApplication app(argc, argv);
    korvani::QtUserDialogs::enterTestMode(
        [](const std::string& message) { ADD_FAILURE() << "Message box: " << message; });
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
