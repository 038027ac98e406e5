#pragma once

#include <string>
#include <vector>

#include "storage/TextEncoding.h"
#include "storage/Windows1252.h"

namespace korvani {

enum class MessageKind { Information, Warning, Error };

// The answer Enter gives to a Yes/No question.
enum class DefaultAnswer { Yes, No };
// What Escape, or the close box of the question's window, answers: No, or nothing, so that
// only a press of Yes or No answers.
enum class EscapeAnswer { No, None };

struct AskStyle {
    DefaultAnswer byDefault = DefaultAnswer::Yes;
    EscapeAnswer escape = EscapeAnswer::No;

    bool operator==(const AskStyle&) const = default;
};

// The answers of a Yes/No/Cancel question.
enum class Choice { Yes, No, Cancel };

// How the catalogue's flows tell and ask the user. The windows show message boxes; tests
// script the answers.
class UserDialogs {
public:
    virtual ~UserDialogs() = default;
    // A message with an OK button.
    virtual void tell(MessageKind kind, const std::string& text) = 0;
    // A message in UTF-8, for one that shows characters the code page lacks; where nothing
    // better is at hand it is shown as the code page can.
    virtual void tellUtf8(MessageKind kind, const std::string& text) {
        tell(kind, toCollectionText(text));
    }
    // A Yes/No question; true only when Yes was chosen.
    virtual bool ask(MessageKind kind, const std::string& text, AskStyle style = {}) = 0;
    // A question with buttons of its own (captions with their & mnemonics). Returns the index
    // of the button pressed; Escape and the close box answer onEscape, Enter byDefault.
    virtual int chooseButton(MessageKind kind, const std::string& text,
                             const std::vector<std::string>& buttons, int byDefault, int onEscape) {
        // Where only Yes/No can be asked: Yes is the first button, anything else closing it.
        (void)buttons;
        (void)byDefault;
        return ask(kind, text) ? 0 : onEscape;
    }
    // A Yes/No/Cancel question under its own caption; Escape and the close box answer Cancel.
    // Where only Yes/No can be asked, anything but Yes is Cancel, which changes nothing.
    virtual Choice choose(MessageKind kind, const std::string& caption, const std::string& text) {
        (void)caption;
        return ask(kind, text) ? Choice::Yes : Choice::Cancel;
    }
};

}  // namespace korvani
