#pragma once

#include <exception>
#include <new>
#include <string>
#include <utility>

#include "collection/UserDialogs.h"

namespace korvani {

// Runs an action the user asked for: a failure stops it, its message is told as an error, and
// the program carries on. Nothing thrown gets past. True when the action ran to its end.
template <typename Action>
bool guarded(UserDialogs& dialogs, Action&& action) noexcept {
    const char* message = nullptr;
    std::string text;
    try {
        std::forward<Action>(action)();
        return true;
    } catch (const std::bad_alloc&) {
        message = "Out of memory";
    } catch (const std::exception& e) {
        text = e.what();
    } catch (...) {
        message = "Unexpected failure";
    }
    try {
        dialogs.tell(MessageKind::Error, message != nullptr ? message : text);
    } catch (...) {
        // Nothing more can be done about a failure to show a failure.
    }
    return false;
}

}  // namespace korvani
