/*
 * Checks that list models stay in step with the data behind them and that a list box can select
 * and deselect their rows. Signal spies count what a model announces, while Qt's model tester, in
 * its fatal mode, aborts at the first signal that disagrees with the model's contents. The
 * catalogue model follows edits made to the catalogue, whereas the tied model is edited directly
 * and carries a number beside each line.
 */
#include "platform/CatalogModel.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include "platform/ListBox.h"
#include "platform/TiedListModel.h"
#include "storage/Errors.h"

namespace korvani {
namespace {

QStringList shown(const QAbstractItemModel& m) {
    QStringList out;
    for (int r = 0; r < m.rowCount(); ++r) {
        out << m.index(r, 0).data().toString();
    }
    return out;
}

// The tester checks every signal against the model's state as the catalogue changes.
TEST(CatalogModel, FollowsEveryChangeOfTheCatalogue) {
    KeyCatalog catalog;
    CatalogModel model(catalog);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    catalog.assign({{"phone", 5, 0}, {"apple", 1, 1}});
    EXPECT_EQ(reset.count(), 1);
    catalog.insertSorted("caf\xE9", 2, 2);
    ASSERT_EQ(inserted.count(), 1);
    // Argument 1 of rowsInserted is the first new row: the word sorts between apple and phone, so
    // it lands at row 1.
    EXPECT_EQ(inserted[0][1].toInt(), 1);
    EXPECT_EQ(shown(model), (QStringList{"apple", QString::fromUtf8("caf\xC3\xA9"), "phone"}));

    // Replacing a keyword keeps its row: zebra stays at row 0, ahead of a word that sorts before
    // it.
    catalog.replaceKeyword(0, "zebra");
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), 0);
    catalog.remove(2);
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(shown(model), (QStringList{"zebra", QString::fromUtf8("caf\xC3\xA9")}));
}

TEST(CatalogModel, AListBoxSelectsOneRowAndForgetsItWhenCleared) {
    KeyCatalog catalog;
    catalog.assign({{"a", 1, 0}, {"b", 2, 1}, {"c", 3, 2}});
    CatalogModel model(catalog);
    ListBox list(15);
    list.setModel(&model);
    EXPECT_EQ(list.selectedRow(), -1);
    list.selectRow(2);
    EXPECT_EQ(list.selectedRow(), 2);
    list.selectRow(-1);
    EXPECT_EQ(list.selectedRow(), -1);
    EXPECT_EQ(list.sizeHintForRow(0), 15);
}

TEST(TiedListModel, TiesStayWithTheirLinesAsRowsMove) {
    TiedListModel lines;
    QAbstractItemModelTester tester(&lines, QAbstractItemModelTester::FailureReportingMode::Fatal);
    lines.append("work", 7);
    lines.append("home", 3);
    lines.append("play", 9);
    lines.removeAt(0);
    // Two rows remain, home with tie 3 and play with tie 9, so row 2 is one past the end and
    // throws, while looking up the lost tie 7 merely gives -1.
    EXPECT_EQ(lines.text(0), "home");
    EXPECT_EQ(lines.tie(0), 3);
    EXPECT_EQ(lines.rowOfTie(9), 1);
    EXPECT_EQ(lines.rowOfTie(7), -1);
    EXPECT_THROW(lines.removeAt(2), ListIndexError);
    EXPECT_THROW(lines.tie(-1), ListIndexError);
}

// A search can list thousands of hits: they arrive in one reset, not one insertion each.
TEST(TiedListModel, AssignReplacesEveryLineInOneReset) {
    TiedListModel lines;
    QAbstractItemModelTester tester(&lines, QAbstractItemModelTester::FailureReportingMode::Fatal);
    lines.append("old", 1);
    // The spies start after the append, so its insertion is not counted.
    QSignalSpy inserted(&lines, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&lines, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(&lines, &QAbstractItemModel::modelReset);

    lines.assign({{"john", 5}, {"smith", 5}, {"zulu", 6}});
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_EQ(removed.count(), 0);
    EXPECT_EQ(shown(lines), (QStringList{"john", "smith", "zulu"}));
    // Two lines may share tie 5, so a tie need not identify a single row.
    EXPECT_EQ(lines.tie(1), 5);
    EXPECT_EQ(lines.tie(2), 6);
    EXPECT_EQ(lines.rowOfTie(1), -1);

    lines.assign({});
    EXPECT_EQ(lines.rowCount(), 0);
    EXPECT_THROW(lines.tie(0), ListIndexError);
}

}  // namespace
}  // namespace korvani
