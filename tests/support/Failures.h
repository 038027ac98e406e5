#pragma once

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace korvani::test {

// Runs body and returns the messages of the test failures it raised, which then do not count
// against the test: for the tests of what makes a test fail.
inline std::vector<std::string> failuresIn(const std::function<void()>& body) {
    ::testing::TestPartResultArray results;
    {
        ::testing::ScopedFakeTestPartResultReporter intercept(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        body();
    }
    std::vector<std::string> out;
    for (int i = 0; i < results.size(); ++i) {
        out.emplace_back(results.GetTestPartResult(i).message());
    }
    return out;
}

}  // namespace korvani::test
