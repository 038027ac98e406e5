/*
 * Drives one button in a live window with mouse and keyboard events and checks which of its three
 * captions is showing at each moment. A mouse press swaps in the second caption and the release
 * brings in the third, while keyboard presses leave the first in place. Each test starts with
 * make(), which also counts clicks and notes the caption seen by the click handler.
 */
#include "platform/CaptionButton.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace korvani {
namespace {

// A window holding one caption button; the click records the caption it saw.
class CaptionButtonTest : public ::testing::Test {
protected:
    // The three captions are, in order, the one at rest, the one while a mouse button is held and
    // the one after release.
    void make(const CaptionButton::Captions& captions) {
        button = new CaptionButton(captions, QIcon(), &window);
        auto* other = new QPushButton(QStringLiteral("other"), &window);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(button);
        layout->addWidget(other);
        QObject::connect(button, &QPushButton::clicked, [this] {
            ++clicks;
            captionAtClick = button->text();
        });
        window.show();
        window.activateWindow();
        // Alt accelerators work only in an active window, so no key may be sent before this wait
        // succeeds.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        // Focus sits on the other button, so a key sent to the window can press the caption button
        // only through its accelerator.
        other->setFocus();
    }

    QWidget window;
    CaptionButton* button = nullptr;
    int clicks = 0;
    QString captionAtClick;
};

// Everything below that presses a button by its Alt accelerator relies on this.
TEST_F(CaptionButtonTest, AltAcceleratorPressesTheButtonHeadless) {
    make({"&Quit", "ALT-Q", "&Quit"});
    QTest::keyClick(&window, Qt::Key_Q, Qt::AltModifier);
    // Qt animates an accelerator press and emits clicked only when that ends, so the count must be
    // polled.
    EXPECT_TRUE(test::waitFor([&] { return clicks == 1; })) << clicks;
    EXPECT_EQ(button->text(), "&Quit");
}

TEST_F(CaptionButtonTest, MouseShowsTheKeyWhileHeldAndTheReleasedCaptionBeforeTheClick) {
    make({"&Save", "ALT-S", "Save"});
    QTest::mousePress(button, Qt::LeftButton);
    EXPECT_EQ(button->text(), "ALT-S");
    EXPECT_EQ(clicks, 0);
    QTest::mouseRelease(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(captionAtClick, "Save");
    EXPECT_EQ(button->text(), "Save");

    // With no '&' left, Alt+S is no accelerator any more.
    QTest::keyClick(&window, Qt::Key_S, Qt::AltModifier);
    // A click from an accelerator would arrive late, so its absence shows only after a pause.
    QTest::qWait(300);
    EXPECT_EQ(clicks, 1);
}

TEST_F(CaptionButtonTest, ReleasingOffTheButtonPutsTheCaptionBackWithoutAClick) {
    make({"&Create New", "ALT-ENTER", "&Create New"});
    QTest::mousePress(button, Qt::LeftButton);
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(-20, -20));
    EXPECT_EQ(button->text(), "&Create New");
    EXPECT_EQ(clicks, 0);
}

TEST_F(CaptionButtonTest, OtherMouseButtonsSwapTheCaptionButNeverClick) {
    make({"&Quit", "ALT-Q", "&Quit"});
    for (Qt::MouseButton b : {Qt::RightButton, Qt::MiddleButton}) {
        QTest::mousePress(button, b);
        EXPECT_EQ(button->text(), "ALT-Q");
        QTest::mouseRelease(button, b);
        EXPECT_EQ(button->text(), "&Quit");
    }
    EXPECT_EQ(clicks, 0);
}

TEST_F(CaptionButtonTest, KeyboardPressesLeaveTheCaptionAlone) {
    make({"&Save", "ALT-S", "Save"});
    button->setFocus();
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_EQ(clicks, 1);
    QTest::keyClick(&window, Qt::Key_S, Qt::AltModifier);
    EXPECT_TRUE(test::waitFor([&] { return clicks == 2; })) << clicks;
    EXPECT_EQ(button->text(), "&Save");
}

}  // namespace
}  // namespace korvani
