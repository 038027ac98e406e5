#include "platform/NoteEditor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>

#include "platform/Beep.h"
#include "platform/QtUserDialogs.h"
#include "support/CodePageScope.h"

namespace korvani {
namespace {

class NoteEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        editor.show();
        editor.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
        editor.setFocus();
    }
    NoteEditor editor;
};

TEST_F(NoteEditorTest, TextGoesInAndOutAsCrLfBytes) {
    // A non-breaking space, a euro sign, a tab and an empty last line all survive.
    const std::string text = "one\xA0two\r\n\x80\tthree\r\n\r\n";
    editor.setNoteText(text);
    EXPECT_EQ(editor.noteText(), text);
    EXPECT_EQ(editor.storedLength(), static_cast<qsizetype>(text.size()));
    EXPECT_EQ(editor.lines(), (QStringList{QString::fromUtf8("one\xC2\xA0two"),
                                           QString::fromUtf8("\xE2\x82\xAC\tthree"), ""}));
}

TEST_F(NoteEditorTest, TypedLineBreaksAndTabsComeOutAsBytes) {
    QTest::keyClicks(&editor, "ab");
    QTest::keyClick(&editor, Qt::Key_Return);
    QTest::keyClick(&editor, Qt::Key_Tab);
    QTest::keyClick(&editor, Qt::Key_Return, Qt::ShiftModifier);  // a line separator in Qt
    QTest::keyClicks(&editor, "c");
    EXPECT_EQ(editor.noteText(), "ab\r\n\t\r\nc");
    EXPECT_TRUE(editor.hasFocus());  // Tab typed, focus stayed
}

TEST_F(NoteEditorTest, SelectionIsCountedWithTwoPerLineBreak) {
    editor.setNoteText("ab\r\ncd\r\nef");
    editor.setSelection(4, 2);  // "cd"
    EXPECT_EQ(editor.textCursor().selectedText(), "cd");
    EXPECT_EQ(editor.selectionStart(), 4);
    EXPECT_EQ(editor.selectionLength(), 2);

    editor.setSelection(1, 4);  // "b", CR LF, "c"
    EXPECT_EQ(editor.selectionStart(), 1);
    EXPECT_EQ(editor.selectionLength(), 4);
}

TEST_F(NoteEditorTest, ChangedIsSignalledOnlyForRealChanges) {
    QSignalSpy changed(&editor, &NoteEditor::noteChanged);
    editor.setNoteText("abc\r\n");
    EXPECT_EQ(changed.count(), 1);
    editor.setNoteText("abc\r\n");  // the same text
    EXPECT_EQ(changed.count(), 1);
    editor.setSelection(0, 2);
    QTest::keyClick(&editor, Qt::Key_Right);
    EXPECT_EQ(changed.count(), 1);
    QTest::keyClicks(&editor, "x");
    EXPECT_EQ(changed.count(), 2);
    QTest::keyClick(&editor, Qt::Key_Backspace);
    EXPECT_EQ(changed.count(), 3);
}

// The limit counts the text as the file holds it, so a line break takes two of it.
TEST_F(NoteEditorTest, TypingStopsAtTheLimitCountedInCrLf) {
    editor.setTypingLimit(10);
    editor.setNoteText("1234\r\n567");  // 9 bytes
    editor.moveCursor(QTextCursor::End);
    const int beeps = beepCount();

    QTest::keyClick(&editor, Qt::Key_Return);  // would make 11
    EXPECT_EQ(editor.noteText(), "1234\r\n567");
    QTest::keyClicks(&editor, "89");  // only one fits
    EXPECT_EQ(editor.noteText(), "1234\r\n5678");
    EXPECT_EQ(beepCount(), beeps + 2);

    // Typing over a selection makes room for what it replaces; deleting always works.
    editor.setSelection(0, 6);  // "1234" CR LF
    QTest::keyClick(&editor, Qt::Key_Return);
    EXPECT_EQ(editor.noteText(), "\r\n5678");
    QTest::keyClick(&editor, Qt::Key_Backspace);
    EXPECT_EQ(editor.noteText(), "5678");
}

// A paste takes what fits, never half a line break, and each paste that was cut says so once.
TEST_F(NoteEditorTest, PasteTakesWhatFitsAndSaysItWasCut) {
    QtUserDialogs::Script script;
    const auto told = [&script] {
        QCoreApplication::processEvents();
        std::vector<std::pair<QString, std::string>> out;
        for (const auto& s : script.shown()) {
            out.emplace_back(s.caption, s.text);
        }
        script.clear();
        return out;
    };
    const std::pair<QString, std::string> cut{
        "Korvani", "The note can hold 10 characters; the pasted text was cut to fit."};
    editor.setTypingLimit(10);
    editor.setNoteText("1234567");
    editor.moveCursor(QTextCursor::End);
    QApplication::clipboard()->setText(QStringLiteral("a"));
    editor.paste();  // fits
    EXPECT_EQ(told(), (std::vector<std::pair<QString, std::string>>{}));
    QApplication::clipboard()->setText(QStringLiteral("a\nbcd"));
    editor.paste();
    EXPECT_EQ(editor.noteText(), "1234567aa");  // the break would need two
    EXPECT_EQ(told(), std::vector{cut});
    editor.paste();
    EXPECT_EQ(editor.noteText(), "1234567aaa");
    editor.paste();
    EXPECT_EQ(editor.noteText(), "1234567aaa");
    EXPECT_EQ(told(), (std::vector{cut, cut}));
}

TEST_F(NoteEditorTest, ALongerTextSetByTheProgramStaysWhole) {
    editor.setTypingLimit(5);
    editor.setNoteText("1234567890");
    EXPECT_EQ(editor.noteText(), "1234567890");
    editor.moveCursor(QTextCursor::End);
    QTest::keyClicks(&editor, "x");
    EXPECT_EQ(editor.noteText(), "1234567890");
}

// Keys that type text no ASCII key has, one character (a surrogate pair as one) a key.
void typeText(QWidget* widget, const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype n = text[i].isHighSurrogate() ? 2 : 1;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, text.mid(i, n));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, text.mid(i, n));
        QApplication::sendEvent(widget, &release);
        i += n - 1;
    }
}

// In a collection of another code page than Windows-1252 the first typed character it cannot
// hold is told, naming the code page; the ones after it are replaced quietly.
TEST_F(NoteEditorTest, TheFirstTypedReplacementInAnotherCodePageIsTold) {
    const test::CodePageScope scope(1251);
    QtUserDialogs::Script script;
    typeText(&editor, QString::fromUtf8("Ωя"));
    QCoreApplication::processEvents();
    typeText(&editor, QString::fromUtf8("→Ω"));
    QCoreApplication::processEvents();
    EXPECT_EQ(editor.noteText(), "?\xFF->?");
    ASSERT_EQ(script.shown().size(), 1u);
    EXPECT_EQ(script.shown()[0].text,
              "Some characters cannot be kept in a note in Windows-1251 and were replaced:\n"
              "Ω became ?");
}

// In UTF-8 the typing limit counts bytes: a Cyrillic letter takes two, an emoji four.
TEST_F(NoteEditorTest, InUtf8TheTypingLimitCountsBytes) {
    const test::CodePageScope scope(65001);
    const int before = beepCount();
    editor.setTypingLimit(7);
    typeText(&editor, QString::fromUtf8("жж"));
    typeText(&editor, QString::fromUtf8("😀"));
    EXPECT_EQ(beepCount(), before + 1);
    typeText(&editor, QString::fromUtf8("ж"));
    EXPECT_EQ(editor.noteText(), "жжж");
    EXPECT_EQ(editor.storedLength(), 6);
}

}  // namespace
}  // namespace korvani
