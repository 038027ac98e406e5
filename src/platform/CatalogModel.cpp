/*
 * Answers a view straight from the catalogue and turns the catalogue's before and after notices
 * into Qt's begin and end calls. Each pair must bracket the change itself, or views and persistent
 * indexes lose step with the rows.
 */
#include "platform/CatalogModel.h"

#include "platform/CodePage.h"

namespace korvani {

CatalogModel::CatalogModel(KeyCatalog& catalog, QObject* parent)
    : QAbstractListModel(parent), catalog_(catalog) {
    catalog_.setObserver(this);
}

CatalogModel::~CatalogModel() {
    // The catalogue must outlive the model, since it is still called here.
    catalog_.setObserver(nullptr);
}

int CatalogModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a row of this flat list, and rows have no children.
    return parent.isValid() ? 0 : catalog_.count();
}

QVariant CatalogModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= catalog_.count()) {
        return {};
    }
    if (role == Qt::DisplayRole) {
        return CodePage::toQString(catalog_.keyword(index.row()));
    }
    return {};
}

void CatalogModel::aboutToInsert(int row) {
    beginInsertRows(QModelIndex(), row, row);
}
void CatalogModel::inserted(int) {
    endInsertRows();
}
void CatalogModel::aboutToRemove(int row) {
    beginRemoveRows(QModelIndex(), row, row);
}
void CatalogModel::removed(int) {
    endRemoveRows();
}
void CatalogModel::keywordReplaced(int row) {
    const QModelIndex i = index(row);
    emit dataChanged(i, i, {Qt::DisplayRole});
}
void CatalogModel::aboutToReset() {
    beginResetModel();
}
void CatalogModel::reset() {
    endResetModel();
}

}  // namespace korvani
