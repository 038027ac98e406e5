#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <initializer_list>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "collection/UserDialogs.h"

namespace korvani::test {

// One message box as the user would have seen it. A question's style (the answer Enter and
// Escape give) is kept beside it, for the tests that check it; comparing leaves it out.
struct Shown {
    enum Type { Told, Asked };
    Type type;
    MessageKind kind;
    std::string text;
    AskStyle style = {};

    bool operator==(const Shown& o) const {
        return type == o.type && kind == o.kind && text == o.text;
    }
};

inline std::ostream& operator<<(std::ostream& os, const Shown& s) {
    return os << (s.type == Shown::Told ? "told " : "asked ")
              << (s.kind == MessageKind::Error     ? "Error"
                  : s.kind == MessageKind::Warning ? "Warning"
                                                   : "Information")
              << " \"" << s.text << "\"";
}

inline Shown told(MessageKind kind, std::string text) {
    return {Shown::Told, kind, std::move(text)};
}
inline Shown asked(MessageKind kind, std::string text) {
    return {Shown::Asked, kind, std::move(text)};
}

// Records every message and question and answers the questions from a script. A question
// beyond the script fails the test (and is answered No, as closing the box would).
class ScriptedDialogs : public UserDialogs {
public:
    ScriptedDialogs() = default;
    ScriptedDialogs(std::initializer_list<bool> answers) : answers_(answers) {}

    void script(std::initializer_list<bool> answers) {
        answers_.insert(answers_.end(), answers.begin(), answers.end());
    }

    void tell(MessageKind kind, const std::string& text) override {
        shown.push_back(told(kind, text));
    }

    void tellUtf8(MessageKind kind, const std::string& text) override {
        shown.push_back(told(kind, text));
    }

    bool ask(MessageKind kind, const std::string& text, AskStyle style = {}) override {
        shown.push_back({Shown::Asked, kind, text, style});
        if (answers_.empty()) {
            ADD_FAILURE() << shown.back() << " has no scripted answer; answered No";
            return false;
        }
        const bool yes = answers_.front();
        answers_.pop_front();
        return yes;
    }

    Choice choose(MessageKind kind, const std::string& caption, const std::string& text) override {
        shown.push_back({Shown::Asked, kind, text});
        captions.push_back(caption);
        if (choices_.empty()) {
            ADD_FAILURE() << shown.back() << " has no scripted choice; answered Cancel";
            return Choice::Cancel;
        }
        const Choice choice = choices_.front();
        choices_.pop_front();
        return choice;
    }
    void scriptChoices(std::initializer_list<Choice> choices) {
        choices_.insert(choices_.end(), choices.begin(), choices.end());
    }

    // The button the next choice of buttons answers with (its index). Without one, a scripted
    // yes/no answer stands for the first button (Yes) or for closing the box (No).
    void chooseButton(int button) { buttonChoices_.push_back(button); }

    int chooseButton(MessageKind kind, const std::string& text,
                     const std::vector<std::string>& buttons, int, int onEscape) override {
        shown.push_back(asked(kind, text));
        buttonsOf.push_back(buttons);
        if (!buttonChoices_.empty()) {
            const int button = buttonChoices_.front();
            buttonChoices_.pop_front();
            return button;
        }
        if (!answers_.empty()) {
            const bool yes = answers_.front();
            answers_.pop_front();
            return yes ? 0 : onEscape;
        }
        ADD_FAILURE() << shown.back() << " has no scripted choice; closed";
        return onEscape;
    }

    // Scripted answers no question has used yet.
    std::size_t unusedAnswers() const { return answers_.size(); }

    std::vector<Shown> shown;
    std::vector<std::string> captions;                // of the Yes/No/Cancel questions
    std::vector<std::vector<std::string>> buttonsOf;  // each choice of buttons' buttons

private:
    std::deque<bool> answers_;
    std::deque<Choice> choices_;
    std::deque<int> buttonChoices_;
};

}  // namespace korvani::test
