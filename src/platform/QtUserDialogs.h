#pragma once

#include <QPointer>
#include <QWidget>
#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

#include "catalogue/UserDialogs.h"

namespace korvani {

// Message boxes: caption "Information" or "Error" with its icon, an "&OK" button or "&Yes" and
// "&No". A question is Yes only when Yes is pressed; Escape, the close box or No are No.
class QtUserDialogs : public UserDialogs {
public:
    explicit QtUserDialogs(QWidget* parent = nullptr) : parent_(parent) {}

    void tell(MessageKind kind, const std::string& text) override;
    bool ask(MessageKind kind, const std::string& text) override;

    static QString caption(MessageKind kind);

    // While a Script lives, no box is shown: each message is recorded, and each question takes
    // the next scripted answer (No once they run out). For tests of the windows.
    struct Shown {
        MessageKind kind;
        std::string text;
        bool question;
        bool answer;
    };
    class Script {
    public:
        Script(std::initializer_list<bool> answers = {});
        ~Script();
        Script(const Script&) = delete;
        Script& operator=(const Script&) = delete;

        void answer(bool yes) { answers_.push_back(yes); }
        const std::vector<Shown>& shown() const { return shown_; }
        std::vector<std::string> texts() const;
        void clear() { shown_.clear(); }
        std::size_t unusedAnswers() const { return answers_.size(); }

    private:
        friend class QtUserDialogs;
        std::deque<bool> answers_;
        std::vector<Shown> shown_;
        Script* outer_;
    };

private:
    QPointer<QWidget> parent_;
};

}  // namespace korvani
