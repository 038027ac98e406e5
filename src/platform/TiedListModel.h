#pragma once

#include <QAbstractListModel>
#include <QString>
#include <cstdint>
#include <vector>

namespace korvani {

// An unsorted list whose every line is tied to a number that stays with it (the entry it
// stands for), whatever rows the lines move to.
class TiedListModel : public QAbstractListModel {
    Q_OBJECT
public:
    struct Line {
        QString text;
        std::int32_t tie;
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    void append(const QString& text, std::int32_t tie);
    void removeAt(int row);  // throws ListIndexError for a row it does not have
    void clear();
    // Every line at once, in one reset: quicker than appending for a long list.
    void assign(std::vector<Line> lines);

    QString text(int row) const;
    std::int32_t tie(int row) const;       // throws ListIndexError
    int rowOfTie(std::int32_t tie) const;  // -1 when none

private:
    const Line& at(int row) const;
    std::vector<Line> lines_;
};

}  // namespace korvani
