#include "platform/QtUserDialogs.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QTest>

#include "platform/EventGuard.h"
#include "platform/ModalDriver.h"
#include "storage/Errors.h"

namespace korvani {
namespace {

using test::ModalDriver;

QStringList buttonTexts(QMessageBox* box) {
    QStringList out;
    for (QAbstractButton* b : box->buttons()) {
        out << b->text();
    }
    return out;
}

TEST(QtUserDialogs, InformationBoxHasItsCaptionIconAndOkButton) {
    QString title, text;
    QStringList buttons;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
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

TEST(QtUserDialogs, ErrorBoxShowsTextPlainAndInTheCodePage) {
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

// Only pressing Yes answers Yes.
struct Closing {
    const char* name;
    std::function<void(QMessageBox*)> close;
    bool expected;
};

void PrintTo(const Closing& c, std::ostream* os) {
    *os << c.name;
}

class QtUserDialogsQuestion : public ::testing::TestWithParam<Closing> {};

TEST_P(QtUserDialogsQuestion, AnswersYesOnlyForYes) {
    QStringList buttons;
    ModalDriver<QMessageBox> driver([&](QMessageBox* box) {
        buttons = buttonTexts(box);
        GetParam().close(box);
    });
    const bool answer = QtUserDialogs().ask(MessageKind::Information, "Save Changes ?");
    EXPECT_EQ(buttons, (QStringList{"&Yes", "&No"}));
    EXPECT_EQ(answer, GetParam().expected);
}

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

TEST(QtUserDialogs, ScriptRecordsAndAnswersWithoutShowingABox) {
    QtUserDialogs::Script script{true};
    QtUserDialogs dialogs;
    EXPECT_TRUE(dialogs.ask(MessageKind::Information, "first"));
    EXPECT_FALSE(dialogs.ask(MessageKind::Information, "second"));  // answers ran out: No
    dialogs.tell(MessageKind::Error, "third");
    EXPECT_EQ(script.texts(), (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(script.shown()[2].kind, MessageKind::Error);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(EventGuard, ShowsTheFailureAndCarriesOn) {
    QtUserDialogs::Script script;
    EXPECT_FALSE(guarded(nullptr, [] { throw InOutError(InOutError::DiskFull); }));
    EXPECT_FALSE(guarded(nullptr, [] { throw ListIndexError(); }));
    EXPECT_FALSE(guarded(nullptr, [] { throw std::runtime_error("other"); }));
    EXPECT_FALSE(guarded(nullptr, [] { throw 42; }));
    bool ran = false;
    EXPECT_TRUE(guarded(nullptr, [&] { ran = true; }));
    EXPECT_TRUE(ran);
    ASSERT_EQ(script.shown().size(), 4u);
    EXPECT_EQ(script.texts()[0], "Disk full");
    EXPECT_EQ(script.texts()[1], "List index out of bounds");
    EXPECT_EQ(script.texts()[2], "other");
    for (const auto& s : script.shown()) {
        EXPECT_EQ(s.kind, MessageKind::Error);
    }
}

}  // namespace
}  // namespace korvani
