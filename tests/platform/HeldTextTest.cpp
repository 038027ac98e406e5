// Text entering the note editor and a keyword box is held to what a note can store.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QUrl>

#include "platform/Beep.h"
#include "platform/CodePage.h"
#include "platform/KeywordBox.h"
#include "platform/NoteEditor.h"
#include "platform/QtUserDialogs.h"

namespace korvani {
namespace {

const std::string Replaced = "Some characters cannot be kept in a note and were replaced:";
const std::string InKeyword = "Some characters cannot be kept in a keyword and were replaced:";

// A Unicode string written in UTF-8, as Qt hands text to the editor.
QString u8(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Types each character as a key whose text it is, as a keyboard layout or compose key gives it.
void type(QWidget* target, const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype n = text[i].isHighSurrogate() ? 2 : 1;
        QTest::sendKeyEvent(QTest::Click, target, Qt::Key_unknown, text.mid(i, n), {});
        i += n - 1;
    }
}

void sendDrop(QWidget* target, QMimeData* mime) {
    const QPoint at(10, 10);
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, {});
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, {});
    QApplication::sendEvent(target, &move);
    if (move.isAccepted()) {
        QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, {});
        QApplication::sendEvent(target, &drop);
    }
}

class HeldText : public ::testing::Test {
protected:
    void SetUp() override {
        editor.show();
        editor.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
        editor.setFocus();
    }
    // What the editor shows, in its own terms, and what it would save.
    QString shown() const {
        QString text = editor.document()->toRawText();
        return text.replace(QChar::ParagraphSeparator, u'\n');
    }
    void paste(const QString& text) {
        QApplication::clipboard()->setText(text);
        QTest::keyClick(&editor, Qt::Key_V, Qt::ControlModifier);
    }
    // The messages shown since the last look, once the events after the edit have run.
    std::vector<std::string> messages() {
        QCoreApplication::processEvents();
        auto texts = script.texts();
        script.clear();
        return texts;
    }

    QtUserDialogs::Script script;
    NoteEditor editor;
};

struct PasteCase {
    const char* name;
    const char* pasted;  // UTF-8
    std::string saved;   // Windows-1252
    std::string replaced;
};
void PrintTo(const PasteCase& c, std::ostream* os) {
    *os << c.name;
}

class PastedText : public HeldText, public ::testing::WithParamInterface<PasteCase> {};

// The editor shows exactly what a save writes, and a paste that lost characters says which.
TEST_P(PastedText, ShowsWhatIsSavedAndSaysWhatWasReplaced) {
    paste(u8(GetParam().pasted));
    EXPECT_EQ(editor.noteText(), GetParam().saved);
    EXPECT_EQ(shown(), CodePage::toEditorText(GetParam().saved));
    if (GetParam().replaced.empty()) {
        EXPECT_TRUE(messages().empty());
    } else {
        EXPECT_EQ(messages(), std::vector<std::string>{Replaced + GetParam().replaced});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PastedText,
    ::testing::Values(PasteCase{"CodePageTextUnchanged",
                                "Caf\xC3\xA9 \xE2\x80\x9Cna\xC3\xAFve\xE2\x80\x9D \xE2\x82\xAC"
                                "5\xE2\x80\xA6\xC2\xA0!",
                                "Caf\xE9 \x93na\xEFve\x94 \x80"
                                "5\x85\xA0!",
                                ""},
                      PasteCase{"DecomposedAccentJoined", "cafe\xCC\x81", "caf\xE9", ""},
                      PasteCase{"CompatibilityForm", "\xEF\xAC\x81nd", "find", "\nﬁ became fi"},
                      PasteCase{"Typographic", "a \xE2\x86\x92 b \xE2\x88\x92 c", "a -> b \x96 c",
                                "\n→ became ->\n− became \u2013"},
                      PasteCase{"NothingKnown",
                                "\xE2\x9C\x93 \xF0\x9F\x98\x80 \xE6\x97\xA5\xE6\x9C\xAC", "? ? ??",
                                "\n✓ became ?\n😀 became ?\n日 became ?\n本 became ?"},
                      PasteCase{"LineBreaksKept", "one\r\ntwo\xE2\x86\x92\nthree",
                                "one\r\ntwo->\r\nthree", "\n→ became ->"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(HeldText, TypingAndInputMethodsAreHeldWithoutAMessage) {
    type(&editor, u8("a\xE2\x86\x92"
                     "b"));
    QInputMethodEvent commit;
    commit.setCommitString(u8("\xE6\x97\xA5\xEF\xAC\x81"));
    QApplication::sendEvent(&editor, &commit);
    EXPECT_EQ(editor.noteText(), "a->b?fi");
    EXPECT_EQ(shown(), QStringLiteral("a->b?fi"));
    EXPECT_TRUE(messages().empty());
}

// A character beyond the code page's plane (an emoji: a surrogate pair) is held as a typed
// arrow is, whether a key or an input method brings it.
TEST_F(HeldText, ACharacterOutsideThePlaneIsHeldAsItIsTyped) {
    type(&editor, u8("a\xF0\x9F\x98\x80"));
    EXPECT_EQ(shown(), QStringLiteral("a?"));
    QInputMethodEvent commit;
    commit.setCommitString(
        u8("\xF0\x9F\x8E\x89"
           "b"));
    QApplication::sendEvent(&editor, &commit);
    EXPECT_EQ(shown(), QStringLiteral("a??b"));
    EXPECT_EQ(editor.noteText(), "a??b");
    EXPECT_TRUE(messages().empty());
}

// The typing limit counts what is kept: a stand-in of two bytes needs room for two.
TEST_F(HeldText, TheLimitCountsTheStandInsAndNeverSplitsOne) {
    editor.setTypingLimit(6);
    editor.setNoteText("abc");
    editor.moveCursor(QTextCursor::End);
    const int beeps = beepCount();
    paste(u8("\xE2\x86\x92\xE2\x86\x92"));  // "->->" would make 7
    EXPECT_EQ(editor.noteText(), "abc->");
    EXPECT_EQ(beepCount(), beeps + 1);
    EXPECT_EQ(messages(), (std::vector<std::string>{
                              "The note can hold 6 characters; the pasted text was cut to fit.",
                              Replaced + "\n→ became ->"}));

    type(&editor, u8("\xE2\x86\x92"));  // two more bytes: refused
    EXPECT_EQ(beepCount(), beeps + 2);
    type(&editor, u8("\xE2\x9C\x93"));  // "?" fits
    EXPECT_EQ(editor.noteText(), "abc->?");
}

TEST_F(HeldText, DroppedTextIsHeldAndToldAfterTheDrop) {
    auto* mime = new QMimeData;
    mime->setText(u8("x\xE2\x86\x92y"));
    sendDrop(editor.viewport(), mime);
    EXPECT_EQ(editor.noteText(), "x->y");
    EXPECT_EQ(messages(), std::vector<std::string>{Replaced + "\n→ became ->"});
    delete mime;
}

TEST_F(HeldText, ADroppedFileIsHandedOnNotPasted) {
    editor.setNoteText("kept");
    QSignalSpy dropped(&editor, &NoteEditor::fileDropped);
    QMimeData one;
    one.setUrls({QUrl::fromLocalFile(u8("/tmp/caf\xC3\xA9.txt"))});
    sendDrop(editor.viewport(), &one);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dropped.count() == 1; }));
    EXPECT_EQ(dropped.front().front().toByteArray(), QByteArray("/tmp/caf\xC3\xA9.txt"));
    EXPECT_EQ(editor.noteText(), "kept");

    // Several files are refused; a web address is text like any other.
    QMimeData several;
    several.setUrls({QUrl::fromLocalFile("/tmp/a"), QUrl::fromLocalFile("/tmp/b")});
    sendDrop(editor.viewport(), &several);
    QMimeData link;
    link.setUrls({QUrl("https://example.org/")});
    link.setText("https://example.org/");
    sendDrop(editor.viewport(), &link);
    QCoreApplication::processEvents();
    EXPECT_EQ(dropped.count(), 1);
    EXPECT_EQ(editor.storedLength(), 24);
    EXPECT_NE(editor.noteText().find("https://example.org/"), std::string::npos);
    EXPECT_TRUE(messages().empty());
}

class HeldKeyword : public ::testing::Test {
protected:
    void SetUp() override {
        box.setMaxLength(8);
        box.show();
        box.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&box));
        box.setFocus();
    }
    std::vector<std::string> messages() {
        QCoreApplication::processEvents();
        auto texts = script.texts();
        script.clear();
        return texts;
    }
    QtUserDialogs::Script script;
    KeywordBox box;
};

TEST_F(HeldKeyword, TypedTextIsHeldQuietlyAndAPasteSaysSoOnce) {
    type(&box, u8("a\xE2\x86\x92"));
    EXPECT_EQ(box.text(), QStringLiteral("a->"));
    EXPECT_EQ(box.cursorPosition(), 3);
    EXPECT_TRUE(messages().empty());

    QApplication::clipboard()->setText(u8("\xEF\xAC\x81\xE2\x9C\x93\xE2\x9C\x93"));
    QTest::keyClick(&box, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(box.text(), QStringLiteral("a->fi??"));
    EXPECT_EQ(messages(), std::vector<std::string>{InKeyword + "\nﬁ became fi\n✓ became ?"});

    // Code page text is kept as it is, up to the box's length.
    box.clear();
    QApplication::clipboard()->setText(
        u8("\xC3\xA9t\xC3\xA9 \xE2\x82\xAC"
           "1234567"));
    QTest::keyClick(&box, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(CodePage::fromQString(box.text()),
              "\xE9t\xE9 \x80"
              "123");
    EXPECT_TRUE(messages().empty());
}

TEST_F(HeldKeyword, ACharacterOutsideThePlaneIsHeldAsItIsTyped) {
    type(&box, u8("a\xF0\x9F\x98\x80"));
    QInputMethodEvent commit;
    commit.setCommitString(
        u8("\xF0\x9F\x8E\x89"
           "b"));
    QApplication::sendEvent(&box, &commit);
    EXPECT_EQ(box.text(), QStringLiteral("a??b"));
    EXPECT_EQ(box.cursorPosition(), 4);
    EXPECT_TRUE(messages().empty());
}

// An edit whose stand-ins pass the box's length is refused whole, as a full box refuses a key:
// cutting it would leave half a stand-in or lose text already in the box.
TEST_F(HeldKeyword, AnEditThatStandInsMakeTooLongIsRefused) {
    box.setText(QStringLiteral("abcdefg"));
    box.setCursorPosition(3);
    QApplication::clipboard()->setText(u8("\xE2\x86\x92"));
    QTest::keyClick(&box, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(box.text(), QStringLiteral("abcdefg"));
    EXPECT_TRUE(messages().empty());

    box.backspace();
    QTest::keyClick(&box, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(box.text(), QStringLiteral("ab->defg"));
    EXPECT_EQ(box.cursorPosition(), 4);
    EXPECT_EQ(messages(), std::vector<std::string>{InKeyword + "\n→ became ->"});
}

}  // namespace
}  // namespace korvani
