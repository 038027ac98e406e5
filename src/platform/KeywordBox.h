#pragma once

#include <QLineEdit>

#include "storage/CodePageFit.h"

namespace korvani {

// A one-line box whose text becomes a keyword's bytes: what is typed, pasted or dropped is held
// to the code page as it enters, and a paste or drop that lost characters says so once.
class KeywordBox : public QLineEdit {
    Q_OBJECT
public:
    explicit KeywordBox(QWidget* parent = nullptr);

    // From the box's validator: an edit replaced characters.
    void charactersReplaced(const ReplacedCharacters& replaced);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    void tellReplaced();

    bool typing_ = false;  // typed characters are replaced on screen, without a message
    ReplacedCharacters pending_;
    bool tellQueued_ = false;
};

}  // namespace korvani
