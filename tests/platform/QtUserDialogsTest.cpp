/*
 * Checks what message boxes show, which answer each way of closing them gives, and how boxes
 * behave inside tests. Real boxes are opened under a RealBoxes object while a ModalDriver, set up
 * before the blocking call, receives the open box, records its properties and presses keys;
 * assertions on the records follow once the call returns. A Script replaces the boxes instead,
 * handing out prepared answers and recording what would have been shown. With neither in place a
 * box counts as a test failure, and the strict cases collect such failures to check their wording.
 * The last parts cover the event guard and three-way questions.
 */
#include "platform/QtUserDialogs.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <functional>

#include "platform/EventGuard.h"
#include "platform/ModalDriver.h"
#include "storage/Errors.h"
#include "support/Failures.h"

namespace korvani {
namespace {

using test::ModalDriver;

// Texts keep the ampersand that marks the Alt letter, so comparing them checks the shortcuts as
// well as the words.
QStringList buttonTexts(QMessageBox* box) {
    QStringList out;
    for (QAbstractButton* b : box->buttons()) {
        out << b->text();
    }
    return out;
}

// The real boxes, opened and driven as a user would.
TEST(QtUserDialogs, InformationBoxHasItsCaptionIconAndOkButton) {
    QtUserDialogs::RealBoxes real;
    QString title, text;
    QStringList buttons;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // The driver has to exist before tell is called, because tell does not return until the box is
    // closed. The callback copies what it sees into locals, as the box may be gone when the
    // assertions run.
    ModalDriver<QMessageBox> driver([&](QMessageBox* box) {
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        buttons = buttonTexts(box);
        QTest::keyClick(box, Qt::Key_O, Qt::AltModifier);
    });
    QtUserDialogs().tell(MessageKind::Information, "Data Saved");
    EXPECT_EQ(title, "Information");
    EXPECT_EQ(text, "Data Saved");
    EXPECT_EQ(icon, QMessageBox::Information);
    EXPECT_EQ(buttons, QStringList{"&OK"});
}

// Every box is wide enough for a window manager to draw its whole caption in a large bold
// title font beside its icon and three buttons, and shows its text and buttons whole.
TEST(QtUserDialogs, EveryBoxIsWideEnoughForItsWholeCaption) {
    // The callback checks the box while it is open, since its geometry and the visibility of its
    // children mean nothing after it closes. Each case opens a box another way, so messages,
    // two-button questions and three-button questions are all measured.
    QtUserDialogs::RealBoxes real;
    const struct {
        const char* caption;
        std::function<void(QtUserDialogs&)> open;
    } cases[] = {
        {"Information", [](QtUserDialogs& d) { d.tell(MessageKind::Information, "Data Saved"); }},
        {"Information",
         [](QtUserDialogs& d) { d.ask(MessageKind::Information, "Save Changes ?"); }},
        {"Error", [](QtUserDialogs& d) { d.tell(MessageKind::Error, "x"); }},
        {"Korvani",
         [](QtUserDialogs& d) { d.choose(MessageKind::Information, "Korvani", "Open it?"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        QFont title = QApplication::font();
        title.setBold(true);
        title.setPixelSize(18);
        // Asks for the caption's width in an 18 pixel bold font plus 4 * 24 + 32 = 128 pixels, so
        // a caption 100 pixels wide needs a box of at least 228.
        const int needed =
            QFontMetrics(title).horizontalAdvance(QString::fromLatin1(c.caption)) + 4 * 24 + 32;
        // Set at the end of the callback; without it a box that never opened would leave the
        // checks inside unrun and the test would pass.
        bool whole = false;
        ModalDriver<QMessageBox> driver([&](QMessageBox* box) {
            EXPECT_EQ(box->windowTitle(), c.caption);
            EXPECT_GE(box->width(), needed);
            for (QWidget* w : box->findChildren<QWidget*>()) {
                // Hidden children are passed over, as their geometry need not be laid out. Buttons
                // and labels are the widgets whose text could be cut off.
                if (w->isVisible() &&
                    (qobject_cast<QAbstractButton*>(w) || qobject_cast<QLabel*>(w))) {
                    // Buttons can sit inside a nested container, so their corner is mapped to the
                    // box's coordinates before the comparison.
                    EXPECT_TRUE(box->rect().contains(QRect(w->mapTo(box, QPoint()), w->size())))
                        << w->metaObject()->className();
                    // A widget narrower than its minimum hint has no room for its whole text, even
                    // if it lies inside the box.
                    EXPECT_GE(w->width(), w->minimumSizeHint().width())
                        << w->metaObject()->className();
                }
            }
            whole = true;
            // Closes messages and questions alike; the answer does not matter here.
            box->reject();
        });
        QtUserDialogs dialogs;
        c.open(dialogs);
        EXPECT_TRUE(whole);
    }
}

// The message goes in as single-byte text, where \xE9 is é, and is compared with the same letter
// written as the UTF-8 bytes C3 A9. The tags must come back as typed and not be taken for markup.
TEST(QtUserDialogs, ErrorBoxShowsTextPlainAndInTheCodePage) {
    QtUserDialogs::RealBoxes real;
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    Qt::TextFormat format = Qt::AutoText;
    ModalDriver<QMessageBox> driver([&](QMessageBox* box) {
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        format = box->textFormat();
        QTest::keyClick(box, Qt::Key_Escape);
    });
    QtUserDialogs().tell(MessageKind::Error, "<b>caf\xE9</b>");
    EXPECT_EQ(title, "Error");
    EXPECT_EQ(text, QString::fromUtf8("<b>caf\xC3\xA9</b>"));
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_EQ(format, Qt::PlainText);
}

// A UTF-8 message shows the characters the code page lacks.
TEST(QtUserDialogs, AUtf8MessageShowsEveryCharacter) {
    QtUserDialogs::RealBoxes real;
    QString title, text;
    ModalDriver<QMessageBox> driver([&](QMessageBox* box) {
        title = box->windowTitle();
        text = box->text();
        QTest::keyClick(box, Qt::Key_Escape);
    });
    QtUserDialogs().tellUtf8(MessageKind::Information, "→ became ->, é");
    EXPECT_EQ(title, "Information");
    // The expectation is spelled with UTF-16 escapes, so it does not depend on how the compiler
    // reads the arrow and the é in this source.
    EXPECT_EQ(text, QStringLiteral(u"\u2192 became ->, \u00E9"));
}

TEST(QtUserDialogs, WarningQuestionHasItsCaptionAndIcon) {
    QtUserDialogs::RealBoxes real;
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    ModalDriver<QMessageBox> driver([&](QMessageBox* box) {
        title = box->windowTitle();
        icon = box->icon();
        QTest::keyClick(box, Qt::Key_N, Qt::AltModifier);
    });
    // Alt+N closes the box, so the question has to come back as false.
    EXPECT_FALSE(QtUserDialogs().ask(MessageKind::Warning, "Replace it?"));
    EXPECT_EQ(title, "Warning");
    EXPECT_EQ(icon, QMessageBox::Warning);
}

// Only pressing Yes answers Yes.
struct Closing {
    const char* name;
    std::function<void(QMessageBox*)> close;
    bool expected;
};

// A box nobody asked for takes no answer from the keys of its first half second (Enter, an
// Alt letter, Escape), nor lets them reach the window beneath; after that it answers as ever.
TEST(QtUserDialogs, AnUnaskedBoxIgnoresTheKeysOfItsFirstHalfSecond) {
    QtUserDialogs::RealBoxes real;
    // Stands for the window the user was typing in when the box came up. It is shown first, so the
    // box opens over it.
    QLineEdit beneath;
    beneath.show();
    bool openAfterKeys = false;
    ModalDriver<QMessageBox> driver([&](QMessageBox* box) {
        QTest::keyClick(box, Qt::Key_Return);
        QTest::keyClick(box, Qt::Key_N, Qt::AltModifier);
        QTest::keyClick(box, Qt::Key_Escape);
        // Sent straight to the field below; the modal box has to keep them from it, so its text
        // must still be empty at the end.
        QTest::keyClicks(&beneath, "photo");
        openAfterKeys = box->isVisible();
        // Waits 100 milliseconds beyond the pause so that this key counts. With the box as context
        // object, the timer's call is dropped if the box is destroyed first.
        QTimer::singleShot(QtUserDialogs::UnaskedKeyPauseMs + 100, box,
                           [box] { QTest::keyClick(box, Qt::Key_N, Qt::AltModifier); });
    });
    bool answer = true;
    {
        // Marks boxes as unasked for as long as it lives. The inner block ends it before the
        // second question below, which must take Enter at once.
        const QtUserDialogs::Unasked unasked;
        answer = QtUserDialogs().ask(MessageKind::Information, "Korvani found copies");
    }
    EXPECT_TRUE(openAfterKeys);
    EXPECT_FALSE(answer);  // the Alt+N after the pause
    EXPECT_EQ(beneath.text(), "");

    // Asked for, the same box takes Enter at once.
    ModalDriver<QMessageBox> asked([](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); });
    EXPECT_TRUE(QtUserDialogs().ask(MessageKind::Information, "Save Changes ?"));
}

// A window the user opens over an unasked moment (the note an offer opened) asks as usual.
TEST(QtUserDialogs, AWindowOpenedMeanwhileAsksAsUsual) {
    // The state depends on more than this object's lifetime: a modal window opened after it
    // suspends the state, and hiding that window brings it back.
    const QtUserDialogs::Unasked unasked;
    EXPECT_TRUE(QtUserDialogs::Unasked::now());
    QDialog opened;
    opened.setModal(true);
    // show() returns at once, unlike exec(), so the test can look at the state while the dialog is
    // open.
    opened.show();
    ASSERT_EQ(QApplication::activeModalWidget(), &opened);
    EXPECT_FALSE(QtUserDialogs::Unasked::now());
    opened.hide();
    EXPECT_TRUE(QtUserDialogs::Unasked::now());
}

void PrintTo(const Closing& c, std::ostream* os) {
    *os << c.name;
}

class QtUserDialogsQuestion : public ::testing::TestWithParam<Closing> {};

// Runs once for each entry of the table below. The buttons are read before the box is closed, and
// the answer is what ask returned.
TEST_P(QtUserDialogsQuestion, AnswersYesOnlyForYes) {
    QtUserDialogs::RealBoxes real;
    QStringList buttons;
    ModalDriver<QMessageBox> driver([&](QMessageBox* box) {
        buttons = buttonTexts(box);
        GetParam().close(box);
    });
    const bool answer = QtUserDialogs().ask(MessageKind::Information, "Save Changes ?");
    EXPECT_EQ(buttons, (QStringList{"&Yes", "&No"}));
    EXPECT_EQ(answer, GetParam().expected);
}

// Alt+Y and Alt+N press the buttons; Escape and the close box press neither, and both must count
// as No.
INSTANTIATE_TEST_SUITE_P(
    Ways, QtUserDialogsQuestion,
    ::testing::Values(
        Closing{"AltY", [](QMessageBox* b) { QTest::keyClick(b, Qt::Key_Y, Qt::AltModifier); },
                true},
        Closing{"AltN", [](QMessageBox* b) { QTest::keyClick(b, Qt::Key_N, Qt::AltModifier); },
                false},
        Closing{"Escape", [](QMessageBox* b) { QTest::keyClick(b, Qt::Key_Escape); }, false},
        Closing{"CloseBox", [](QMessageBox* b) { b->close(); }, false}),
    [](const auto& p) { return std::string(p.param.name); });

// Enter answers as the question's style says; Escape and the close box answer No, or nothing
// at all where only a pressed Yes or No may answer.
struct StyleCase {
    // Part of the generated test name, so it must be unique and free of spaces.
    const char* name;
    AskStyle style;
    // Run in order on the same box. Those before the last must leave it open.
    std::vector<std::function<void(QMessageBox*)>> presses;  // the last one answers
    bool expected;
};

void PrintTo(const StyleCase& c, std::ostream* os) {
    *os << c.name;
}

class QtUserDialogsStyle : public ::testing::TestWithParam<StyleCase> {};

// Notes after each press whether the box is still open. The box stays valid throughout the
// callback, because ask has not returned yet.
TEST_P(QtUserDialogsStyle, AnswersAsItsStyleSays) {
    QtUserDialogs::RealBoxes real;
    std::vector<bool> openAfter;
    ModalDriver<QMessageBox> driver([&](QMessageBox* box) {
        for (const auto& press : GetParam().presses) {
            press(box);
            openAfter.push_back(box->isVisible());
        }
    });
    const bool answer =
        QtUserDialogs().ask(MessageKind::Information, "Save Changes ?", GetParam().style);
    EXPECT_EQ(answer, GetParam().expected);
    // Makes sure the callback ran every press, so that the loop below has a record for each.
    ASSERT_EQ(openAfter.size(), GetParam().presses.size());
    // Stops one short, as the last press is meant to close the box: with three presses, records 0
    // and 1 are checked. Writing i + 1 < size also keeps an empty list from wrapping round below
    // zero.
    for (std::size_t i = 0; i + 1 < openAfter.size(); ++i) {
        EXPECT_TRUE(openAfter[i]) << "closed by press " << i;
    }
}

// These presses are shared by the style table below and the table of three-way questions at the
// end.
const auto Enter = [](QMessageBox* b) { QTest::keyClick(b, Qt::Key_Return); };
const auto Escape = [](QMessageBox* b) { QTest::keyClick(b, Qt::Key_Escape); };
const auto CloseBox = [](QMessageBox* b) { b->close(); };
const auto AltY = [](QMessageBox* b) { QTest::keyClick(b, Qt::Key_Y, Qt::AltModifier); };
const auto AltN = [](QMessageBox* b) { QTest::keyClick(b, Qt::Key_N, Qt::AltModifier); };

// An empty style means Enter is Yes and Escape is No. A designated initialiser changes one member
// and leaves the other at its default. Where Escape answers nothing, it and the close box are
// tried in both orders, and Enter must still work afterwards.
INSTANTIATE_TEST_SUITE_P(Styles, QtUserDialogsStyle,
                         ::testing::Values(StyleCase{"EnterIsYesByDefault", {}, {Enter}, true},
                                           StyleCase{"EnterIsNoWhereNoIsTheDefault",
                                                     {.byDefault = DefaultAnswer::No},
                                                     {Enter},
                                                     false},
                                           StyleCase{"EscapeIsStillNoWhereNoIsTheDefault",
                                                     {.byDefault = DefaultAnswer::No},
                                                     {Escape},
                                                     false},
                                           StyleCase{"EscapeAndTheCloseBoxDoNothingThenYes",
                                                     {.escape = EscapeAnswer::None},
                                                     {Escape, CloseBox, AltY},
                                                     true},
                                           StyleCase{"EscapeAndTheCloseBoxDoNothingThenNo",
                                                     {.escape = EscapeAnswer::None},
                                                     {CloseBox, Escape, AltN},
                                                     false},
                                           StyleCase{"EnterStillAnswersWhereEscapeDoesNot",
                                                     {.escape = EscapeAnswer::None},
                                                     {Escape, Enter},
                                                     true}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(QtUserDialogs, ScriptRecordsTheStyleAndTheCaption) {
    // Holds one answer, No, which the question takes; the message after it needs none.
    QtUserDialogs::Script script{false};
    QtUserDialogs dialogs;
    dialogs.ask(MessageKind::Warning, "asked", {.byDefault = DefaultAnswer::No});
    dialogs.tell(QStringLiteral("Korvani"), "told");
    ASSERT_EQ(script.shown().size(), 2u);
    EXPECT_EQ(script.shown()[0].style, AskStyle{.byDefault = DefaultAnswer::No});
    EXPECT_EQ(script.shown()[0].caption, "Warning");
    // A message given its own caption keeps that caption but is still recorded as Information.
    EXPECT_EQ(script.shown()[1].caption, "Korvani");
    EXPECT_EQ(script.shown()[1].kind, MessageKind::Information);
}

TEST(QtUserDialogs, AMessageUnderItsOwnCaptionHasTheInformationIcon) {
    QtUserDialogs::RealBoxes real;
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    ModalDriver<QMessageBox> driver([&](QMessageBox* box) {
        title = box->windowTitle();
        icon = box->icon();
        // Enter presses the single OK button, which closes the box and lets tell return.
        QTest::keyClick(box, Qt::Key_Return);
    });
    QtUserDialogs().tell(QStringLiteral("Korvani"), "cut");
    EXPECT_EQ(title, "Korvani");
    EXPECT_EQ(icon, QMessageBox::Information);
}

TEST(QtUserDialogs, ScriptRecordsAndAnswersWithoutShowingABox) {
    // Answers are handed out in order: the first question gets true, the second false. The error
    // message takes none but is recorded with the questions.
    QtUserDialogs::Script script{true, false};
    QtUserDialogs dialogs;
    EXPECT_TRUE(dialogs.ask(MessageKind::Information, "first"));
    EXPECT_FALSE(dialogs.ask(MessageKind::Information, "second"));
    dialogs.tell(MessageKind::Error, "third");
    EXPECT_EQ(script.texts(), (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(script.shown()[2].kind, MessageKind::Error);
    // No modal widget may be open, which shows the answers came from the script and not from a
    // box.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// What the test programs do with a box: each case runs against a dialog with no parent and
// lists the failures it must raise, each by a piece of its message.
struct StrictCase {
    const char* name;
    // Makes and destroys its own Script where it needs one, so failures raised as the script ends
    // fall within the collected run.
    std::function<void(QtUserDialogs&)> run;
    // Expected in the order raised, and complete: an empty list means the run must not fail.
    std::vector<std::string> failures;
};

void PrintTo(const StrictCase& c, std::ostream* os) {
    *os << c.name;
}

class QtUserDialogsStrict : public ::testing::TestWithParam<StrictCase> {};

TEST_P(QtUserDialogsStrict, FailsTheTestForEveryBoxItDidNotExpect) {
    QtUserDialogs dialogs;
    // Collects the failures raised inside the call, so they become data to check and do not fail
    // this test. A failed EXPECT within a case would be collected too and upset the count.
    const auto failures = test::failuresIn([&] { GetParam().run(dialogs); });
    ASSERT_EQ(failures.size(), GetParam().failures.size()) << ::testing::PrintToString(failures);
    for (std::size_t i = 0; i < failures.size(); ++i) {
        EXPECT_NE(failures[i].find(GetParam().failures[i]), std::string::npos) << failures[i];
    }
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

using Script = QtUserDialogs::Script;
constexpr auto Info = MessageKind::Information;
constexpr auto Error = MessageKind::Error;

// Without a Script, a message fails and a question fails and answers No. With one, shown() and
// texts() count as looking at what was recorded so far, so a message that comes after the last
// look fails again. A question that took a scripted answer needs no look.
INSTANTIATE_TEST_SUITE_P(
    Cases, QtUserDialogsStrict,
    ::testing::Values(
        StrictCase{"MessageWithoutScript",
                   [](QtUserDialogs& d) { d.tell(Info, "Data Saved"); },
                   {"Information box \"Data Saved\" was shown while no test step expects"}},
        StrictCase{"ErrorWithoutScript",
                   [](QtUserDialogs& d) { d.tell(Error, "Disk full"); },
                   {"Error box \"Disk full\""}},
        StrictCase{"QuestionWithoutScriptIsNo",
                   [](QtUserDialogs& d) { EXPECT_FALSE(d.ask(Info, "Save Changes ?")); },
                   {"Information question \"Save Changes ?\" was asked while no test step"}},
        StrictCase{"QuestionBeyondTheAnswersIsNo",
                   [](QtUserDialogs& d) {
                       // One answer for two questions: the first takes it, and the second falls
                       // back to No with a failure.
                       Script script{true};
                       EXPECT_TRUE(d.ask(Info, "first"));
                       EXPECT_FALSE(d.ask(Error, "second"));
                   },
                   {"Error question \"second\" has no scripted answer"}},
        StrictCase{"MessageNeverLookedAt",
                   [](QtUserDialogs& d) {
                       Script script;
                       d.tell(Error, "List index out of bounds");
                   },
                   {"Error box \"List index out of bounds\" was shown and the test never"}},
        StrictCase{"MessagesLookedAt",
                   [](QtUserDialogs& d) {
                       Script script;
                       d.tell(Info, "one");
                       EXPECT_EQ(script.shown().size(), 1u);
                       // Comes after the first look, so it needs the second one through texts() to
                       // count as seen.
                       d.tell(Info, "two");
                       EXPECT_EQ(script.texts().back(), "two");
                   },
                   {}},
        StrictCase{"MessageAfterTheLastLook",
                   [](QtUserDialogs& d) {
                       Script script;
                       d.tell(Info, "looked at");
                       EXPECT_EQ(script.texts().size(), 1u);
                       d.tell(Info, "spurious");
                   },
                   {"\"spurious\""}},
        StrictCase{"ClearedUnseen",
                   [](QtUserDialogs& d) {
                       Script script;
                       d.tell(Info, "dropped");
                       // Clearing empties the record but does not count as looking, so the dropped
                       // message still fails.
                       script.clear();
                       EXPECT_TRUE(script.shown().empty());
                   },
                   {"Information box \"dropped\" was shown and the test never"}},
        StrictCase{"ScriptedQuestionsNeedNoLook",
                   [](QtUserDialogs& d) {
                       Script script{false};
                       EXPECT_FALSE(d.ask(Info, "Save Changes ?"));
                   },
                   {}},
        StrictCase{"InnerScriptTakesTheBoxes",
                   [](QtUserDialogs& d) {
                       Script outer;
                       {
                           // The innermost Script receives the box. Its record ends with this
                           // block, and the outer one must have stayed empty.
                           Script inner;
                           d.tell(Info, "inner");
                       }
                       EXPECT_TRUE(outer.shown().empty());
                   },
                   {"\"inner\" was shown and the test never"}}),
    [](const auto& p) { return std::string(p.param.name); });

// A message box made some other way than through QtUserDialogs is closed as it opens.
TEST(QtUserDialogs, AnyOtherMessageBoxIsClosedAndFails) {
    // Neither a Script nor RealBoxes is in force here. Both calls block until their box closes, so
    // the test can finish because the boxes are closed for it; an instance and a static call are
    // both tried.
    const auto failures = test::failuresIn([] {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Caption"), QStringLiteral("words"));
        box.exec();
        QMessageBox::critical(nullptr, QStringLiteral("Static"), QStringLiteral("more words"));
    });
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_NE(failures[0].find("\"Caption\" saying \"words\" opened for real"), std::string::npos)
        << failures[0];
    EXPECT_NE(failures[1].find("\"Static\" saying \"more words\""), std::string::npos);
}

TEST(QtUserDialogs, ARealBoxLeftOpenIsClosedWithAFailure) {
    // No ModalDriver answers the box, so it stays up until it is closed from outside. The short
    // limit keeps the test quick, and a question ended this way answers No.
    QtUserDialogs::RealBoxes real(100);
    bool answer = true;
    const auto failures =
        test::failuresIn([&] { answer = QtUserDialogs().ask(MessageKind::Information, "stay"); });
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("\"stay\" was left open"), std::string::npos) << failures[0];
    EXPECT_FALSE(answer);
}

// Each throwing call must return false and show one error box, which the Script records. An
// exception's message becomes the box's text; for the thrown int, which carries no message, the
// checks cover just the box and its kind.
TEST(EventGuard, ShowsTheFailureAndCarriesOn) {
    QtUserDialogs::Script script;
    EXPECT_FALSE(guarded(nullptr, [] { throw InOutError(InOutError::DiskFull); }));
    EXPECT_FALSE(guarded(nullptr, [] { throw ListIndexError(); }));
    EXPECT_FALSE(guarded(nullptr, [] { throw std::runtime_error("other"); }));
    EXPECT_FALSE(guarded(nullptr, [] { throw 42; }));
    bool ran = false;
    EXPECT_TRUE(guarded(nullptr, [&] { ran = true; }));
    EXPECT_TRUE(ran);
    // Four boxes for five calls: the one that ran through showed nothing.
    ASSERT_EQ(script.shown().size(), 4u);
    EXPECT_EQ(script.texts()[0], "Disk full");
    EXPECT_EQ(script.texts()[1], "List index out of bounds");
    EXPECT_EQ(script.texts()[2], "other");
    for (const auto& s : script.shown()) {
        EXPECT_EQ(s.kind, MessageKind::Error);
    }
}

// A Yes/No/Cancel question: its own caption, the three buttons, and Cancel for every way out
// that is not a button.
struct ChoiceCase {
    const char* name;
    std::function<void(QMessageBox*)> press;
    Choice expected;
};

void PrintTo(const ChoiceCase& c, std::ostream* os) {
    *os << c.name;
}

class QtUserDialogsChoice : public ::testing::TestWithParam<ChoiceCase> {};

// Reads buttons and caption before pressing, since the press ends the box.
TEST_P(QtUserDialogsChoice, AnswersWithTheButtonPressed) {
    QtUserDialogs::RealBoxes real;
    QStringList buttons;
    QString title;
    ModalDriver<QMessageBox> driver([&](QMessageBox* box) {
        buttons = buttonTexts(box);
        title = box->windowTitle();
        GetParam().press(box);
    });
    const Choice answer = QtUserDialogs().choose(MessageKind::Information, "Korvani", "Open it?");
    EXPECT_EQ(buttons, (QStringList{"&Yes", "&No", "&Cancel"}));
    EXPECT_EQ(title, "Korvani");
    EXPECT_EQ(answer, GetParam().expected);
}

// Enter picks Yes, the default button. Escape and the close box must give Cancel here, whereas the
// two-button question turns them into No.
INSTANTIATE_TEST_SUITE_P(
    Ways, QtUserDialogsChoice,
    ::testing::Values(
        ChoiceCase{"AltY", AltY, Choice::Yes}, ChoiceCase{"AltN", AltN, Choice::No},
        ChoiceCase{"AltC", [](QMessageBox* b) { QTest::keyClick(b, Qt::Key_C, Qt::AltModifier); },
                   Choice::Cancel},
        ChoiceCase{"Enter", Enter, Choice::Yes}, ChoiceCase{"Escape", Escape, Choice::Cancel},
        ChoiceCase{"CloseBox", CloseBox, Choice::Cancel}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace korvani
