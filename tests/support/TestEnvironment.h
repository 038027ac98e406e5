#pragma once

#include <cstdlib>
#include <ctime>

namespace korvani::test {

// The environment every test runs in, set first thing by each test program's main, so a test
// listed or run by hand behaves as under CTest.
inline void setTestEnvironment() {
    ::setenv("LC_ALL", "C", 1);
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("KORVANI_SOURCE_DIR", KORVANI_SOURCE_DIR, 0);
}

}  // namespace korvani::test
