#pragma once

#include <string>

namespace korvani {

enum class MessageKind { Information, Warning, Error };

// How the catalogue's flows tell and ask the user. The windows show message boxes; tests
// script the answers.
class UserDialogs {
public:
    virtual ~UserDialogs() = default;
    // A message with an OK button.
    virtual void tell(MessageKind kind, const std::string& text) = 0;
    // A Yes/No question; true only when Yes was chosen.
    virtual bool ask(MessageKind kind, const std::string& text) = 0;
};

}  // namespace korvani
