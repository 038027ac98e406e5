#pragma once

#include <QTest>
#include <functional>

namespace korvani::test {

// Processes events until done() holds or the time is up; true when it held. QTest's QTRY_
// macros report to QTest's own log, which a GoogleTest run never reads, so a wait that runs
// out there fails nothing: wrap this in EXPECT_TRUE or ASSERT_TRUE instead.
inline bool waitFor(const std::function<bool()>& done, int milliseconds = 5000) {
    return QTest::qWaitFor(done, milliseconds);
}

}  // namespace korvani::test
