#pragma once

#include <QPointer>
#include <QWidget>
#include <deque>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "collection/UserDialogs.h"

namespace korvani {

// Message boxes: caption "Information" or "Error" with its icon, an "&OK" button or "&Yes" and
// "&No". A question is Yes only when Yes is pressed; Escape and the close box answer No, or
// nothing where the question's style says so.
class QtUserDialogs : public UserDialogs {
public:
    explicit QtUserDialogs(QWidget* parent = nullptr) : parent_(parent) {}

    void tell(MessageKind kind, const std::string& text) override;
    // A Script records the text as it came, in UTF-8.
    void tellUtf8(MessageKind kind, const std::string& text) override;
    bool ask(MessageKind kind, const std::string& text, AskStyle style = {}) override;
    int chooseButton(MessageKind kind, const std::string& text,
                     const std::vector<std::string>& buttons, int byDefault, int onEscape) override;
    // "&Yes", "&No" and "&Cancel"; Yes is the default, Escape and the close box are Cancel.
    Choice choose(MessageKind kind, const std::string& caption, const std::string& text) override;
    // A message under a caption of its own, with the Information icon.
    void tell(const QString& caption, const std::string& text);

    static QString caption(MessageKind kind);
    // The width a box needs so that a window manager shows its caption whole: the caption in
    // a large bold title font, and room for the manager's icon and buttons.
    static int captionWidth(const QString& caption);
    static constexpr int CaptionAllowance = 160;

    // For test programs, set once before any test runs: from then on no message box opens for
    // real. A box no Script expects, and any QMessageBox opened some other way, goes to
    // onFailure with its caption and text (and is closed, a question answering No).
    using FailureHandler = std::function<void(const std::string& message)>;
    static void enterTestMode(FailureHandler onFailure);

    // While a Script lives, no box is shown: each box is recorded, and each question takes the
    // next scripted answer. In test mode the script is strict: a question beyond the answers is
    // a failure (answered No), and so is a message the test never looked at. Looking means
    // reading shown() or texts() after the message came. clear() forgets the record, and fails
    // a message not yet looked at as the end of the Script does.
    struct Shown {
        MessageKind kind;
        std::string text;
        bool question;
        bool answer;
        AskStyle style = {};
        QString caption = {};                   // as the box showed it
        Choice choice = Choice::No;             // a Yes/No/Cancel question's answer
        std::vector<std::string> buttons = {};  // a choice of buttons: its buttons
        int chosen = -1;                        // and the one it answered with
        int byDefault = -1;                     // and the one Enter presses
    };
    class Script {
    public:
        Script(std::initializer_list<bool> answers = {});
        ~Script();
        Script(const Script&) = delete;
        Script& operator=(const Script&) = delete;

        void answer(bool yes) { answers_.push_back(yes); }
        // The button the next choice answers with (its index). Without one, a yes/no answer
        // stands for the first button (Yes) or for closing the box (No).
        void chooseButton(int button) { buttonChoices_.push_back(button); }
        // The next Yes/No/Cancel question's answer; those questions take only these.
        void choose(Choice choice) { choices_.push_back(choice); }
        const std::vector<Shown>& shown() const;
        std::vector<std::string> texts() const;
        void clear();
        std::size_t unusedAnswers() const { return answers_.size() + choices_.size(); }

    private:
        friend class QtUserDialogs;
        void reportUnchecked() const;

        std::deque<bool> answers_;
        std::deque<int> buttonChoices_;
        std::deque<Choice> choices_;
        std::vector<Shown> shown_;
        mutable std::size_t checked_ = 0;  // shown_[0, checked_) has been looked at
        Script* outer_;
    };

    // In test mode, lets boxes open for real while it lives: for the tests of the boxes
    // themselves, which drive them. A box still open after timeoutMs is closed, with a failure.
    class RealBoxes {
    public:
        explicit RealBoxes(int timeoutMs = 10000);
        ~RealBoxes();
        RealBoxes(const RealBoxes&) = delete;
        RealBoxes& operator=(const RealBoxes&) = delete;

        int timeoutMs() const { return timeoutMs_; }

    private:
        int timeoutMs_;
        RealBoxes* outer_;
    };

    // While one lives, a box shown over the same modal window as when it was made is one the
    // user did not ask for (a notice after start, an offer): it ignores the keys that arrive
    // in its first half second, typed before it was seen, and keeps them from reaching
    // anything else. A window the user opens meanwhile asks as usual.
    class Unasked {
    public:
        Unasked();
        ~Unasked();
        Unasked(const Unasked&) = delete;
        Unasked& operator=(const Unasked&) = delete;

        // Whether a box shown now is unasked.
        static bool now();

    private:
        QPointer<QWidget> modal_;
        Unasked* outer_;
    };
    // How long an unasked box ignores keys.
    static constexpr int UnaskedKeyPauseMs = 500;

private:
    void show(MessageKind kind, const QString& caption, const std::string& text, bool utf8 = false);

    QPointer<QWidget> parent_;
};

}  // namespace korvani
