/*
 * Drives the find dialog as a user would: type a text, ask for the next match by Return or by
 * button, and close it with Escape.
 */
#include "platform/FindDialog.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace korvani {
namespace {

TEST(FindDialog, OffersOnlyTheTextAndFindNextAndEmitsTheText) {
    FindDialog dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_FALSE(dialog.isModal());

    QStringList buttons;
    for (auto* b : dialog.findChildren<QPushButton*>()) {
        buttons << b->text();
    }
    // Sorted so that the check does not depend on the order of the child widgets; the ampersand
    // sorts ahead of C.
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{"&Find Next", "Cancel"}));
    EXPECT_EQ(dialog.findChildren<QLineEdit*>().size(), 1);

    QSignalSpy found(&dialog, &FindDialog::findNext);
    auto* field = dialog.findChild<QLineEdit*>("FindWhat");
    auto* next = dialog.findChild<QPushButton*>("FindNext");
    EXPECT_FALSE(next->isEnabled());  // nothing to find yet
    QTest::keyClicks(field, "abc");
    QTest::keyClick(field, Qt::Key_Return);
    QTest::mouseClick(next, Qt::LeftButton);
    // Return in the field emits once and the button once more.
    ASSERT_EQ(found.count(), 2);
    EXPECT_EQ(found[1][0].toString(), "abc");

    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
}

}  // namespace
}  // namespace korvani
