#include "platform/KeywordBox.h"

#include <QKeyEvent>
#include <QTimer>
#include <QValidator>

#include "platform/CodePage.h"
#include "platform/QtUserDialogs.h"

namespace korvani {
namespace {

// Every change to the box's text passes here, however it came: keys, the clipboard, the
// context menu, the middle button, a drop, an input method.
class CodePageValidator : public QValidator {
public:
    explicit CodePageValidator(KeywordBox* box) : QValidator(box), box_(box) {}

    State validate(QString& input, int& pos) const override {
        CodePage::Fitted kept = CodePage::fitLineText(input);
        if (kept.text.size() > box_->maxLength()) {
            // Stand-ins made it longer than the box takes: cutting it would lose part of a
            // stand-in or text already there, so the edit is refused as a full box refuses.
            return Invalid;
        }
        if (kept.text != input) {
            pos = static_cast<int>(CodePage::fitLineText(input.left(pos)).text.size());
            input = std::move(kept.text);
            box_->charactersReplaced(kept.replaced);
        }
        return Acceptable;
    }

private:
    KeywordBox* box_;
};

}  // namespace

KeywordBox::KeywordBox(QWidget* parent) : QLineEdit(parent) {
    setValidator(new CodePageValidator(this));
}

void KeywordBox::charactersReplaced(const ReplacedCharacters& replaced) {
    if (typing_ || !replaced.any()) {
        return;
    }
    for (char32_t c : replaced.listed()) {
        pending_.add(c);
    }
    if (!tellQueued_) {
        // After the edit is over: the box is not shown in the middle of the line's own change.
        tellQueued_ = true;
        QTimer::singleShot(0, this, &KeywordBox::tellReplaced);
    }
}

void KeywordBox::tellReplaced() {
    tellQueued_ = false;
    const std::string message = pending_.message(HeldIn::Keyword);
    pending_ = {};
    QtUserDialogs(this).tellUtf8(MessageKind::Information, message);
}

void KeywordBox::keyPressEvent(QKeyEvent* event) {
    typing_ = !event->matches(QKeySequence::Paste);
    QLineEdit::keyPressEvent(event);
    typing_ = false;
}

void KeywordBox::inputMethodEvent(QInputMethodEvent* event) {
    typing_ = true;
    QLineEdit::inputMethodEvent(event);
    typing_ = false;
}

}  // namespace korvani
