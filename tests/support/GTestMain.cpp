/*
 * Prepares the test environment before gtest initializes, then returns gtest's result as the exit
 * code.
 */
#include <gtest/gtest.h>

#include "support/TestEnvironment.h"

int main(int argc, char** argv) {
    korvani::test::setTestEnvironment();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
