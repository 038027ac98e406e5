#pragma once

#include <QWidget>
#include <utility>

#include "collection/Guarded.h"
#include "platform/QtUserDialogs.h"

namespace korvani {

// Every event handler's action runs through here: a failure is shown in an Error box over
// parent, and no exception reaches Qt's event loop.
template <typename Action>
bool guarded(QWidget* parent, Action&& action) noexcept {
    QtUserDialogs dialogs(parent);
    return guarded(dialogs, std::forward<Action>(action));
}

}  // namespace korvani
