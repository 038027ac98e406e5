#pragma once

#include <QWidget>
#include <exception>
#include <new>
#include <utility>

#include "platform/QtUserDialogs.h"

namespace korvani {

// Every event handler's action runs through here: a failure stops the action, its message is
// shown in an Error box, and the program carries on. No exception reaches Qt's event loop.
// Returns true when the action ran to its end.
template <typename Action>
bool guarded(QWidget* parent, Action&& action) noexcept {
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
        QtUserDialogs(parent).tell(MessageKind::Error, message != nullptr ? message : text);
    } catch (...) {
        // Nothing more can be done about a failure to show a failure.
    }
    return false;
}

}  // namespace korvani
