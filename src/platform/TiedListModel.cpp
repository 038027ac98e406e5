/*
 * Keeps rows of text, each with a number, in one vector and shows the text to Qt views. Changes to
 * the vector sit between a begin and an end call of the base model, so attached views can follow
 * them. text() and tie() share the bounds check in at(), while data() answers a bad index with an
 * empty QVariant.
 */
#include "platform/TiedListModel.h"

#include "storage/Errors.h"

namespace korvani {

int TiedListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(lines_.size());
}

QVariant TiedListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || role != Qt::DisplayRole) {
        return {};
    }
    return lines_[static_cast<std::size_t>(index.row())].text;
}

const TiedListModel::Line& TiedListModel::at(int row) const {
    if (row < 0 || row >= rowCount()) {
        throw ListIndexError();
    }
    return lines_[static_cast<std::size_t>(row)];
}

void TiedListModel::append(const QString& text, std::int32_t tie) {
    const int row = rowCount();
    beginInsertRows(QModelIndex(), row, row);
    lines_.push_back({text, tie});
    endInsertRows();
}

void TiedListModel::removeAt(int row) {
    // Called for its throw alone: a bad row leaves before beginRemoveRows, which needs its
    // endRemoveRows.
    at(row);
    beginRemoveRows(QModelIndex(), row, row);
    lines_.erase(lines_.begin() + row);
    endRemoveRows();
}

void TiedListModel::clear() {
    beginResetModel();
    lines_.clear();
    endResetModel();
}

void TiedListModel::assign(std::vector<Line> lines) {
    beginResetModel();
    lines_ = std::move(lines);
    endResetModel();
}

QString TiedListModel::text(int row) const {
    return at(row).text;
}

std::int32_t TiedListModel::tie(int row) const {
    return at(row).tie;
}

int TiedListModel::rowOfTie(std::int32_t tie) const {
    // When lines share a tie, the lowest row wins.
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].tie == tie) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

}  // namespace korvani
