#include "collection/Guarded.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "storage/Errors.h"

namespace korvani {
namespace {

class TellingDialogs : public UserDialogs {
public:
    void tell(MessageKind kind, const std::string& text) override {
        kinds.push_back(kind);
        texts.push_back(text);
        if (failToTell) {
            throw std::runtime_error("no box");
        }
    }
    bool ask(MessageKind, const std::string&, AskStyle) override { return false; }

    std::vector<MessageKind> kinds;
    std::vector<std::string> texts;
    bool failToTell = false;
};

// What stopped an action, and the error the user is told.
struct Failure {
    const char* name;
    std::function<void()> action;
    const char* told;
};

void PrintTo(const Failure& failure, std::ostream* os) {
    *os << failure.name;
}

class GuardedFailure : public ::testing::TestWithParam<Failure> {};

TEST_P(GuardedFailure, StopsTheActionAndIsToldAsAnError) {
    TellingDialogs dialogs;
    EXPECT_FALSE(guarded(dialogs, GetParam().action));
    ASSERT_EQ(dialogs.texts, std::vector<std::string>{GetParam().told});
    EXPECT_EQ(dialogs.kinds[0], MessageKind::Error);

    // A box that cannot be shown either: nothing more gets past.
    TellingDialogs broken;
    broken.failToTell = true;
    EXPECT_FALSE(guarded(broken, GetParam().action));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, GuardedFailure,
    ::testing::Values(Failure{"NoMemory", [] { throw std::bad_alloc(); }, "Out of memory"},
                      Failure{"DiskFull", [] { throw InOutError(InOutError::DiskFull); },
                              "Disk full"},
                      Failure{"OtherException", [] { throw std::runtime_error("other"); }, "other"},
                      Failure{"NoException", [] { throw 42; }, "Unexpected failure"}),
    [](const auto& failure) { return std::string(failure.param.name); });

TEST(Guarded, AnActionThatEndsIsToldNothing) {
    TellingDialogs dialogs;
    bool ran = false;
    EXPECT_TRUE(guarded(dialogs, [&] { ran = true; }));
    EXPECT_TRUE(ran);
    EXPECT_TRUE(dialogs.texts.empty());
}

}  // namespace
}  // namespace korvani
