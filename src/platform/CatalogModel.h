#pragma once

#include <QAbstractListModel>

#include "keywords/KeyCatalog.h"

namespace korvani {

// The keyword column of a KeyCatalog as a list model. It holds no copy: rows are read from the
// catalogue when the view paints them, and the catalogue's changes arrive as model signals.
class CatalogModel : public QAbstractListModel, private CatalogObserver {
    Q_OBJECT
public:
    explicit CatalogModel(KeyCatalog& catalog, QObject* parent = nullptr);
    ~CatalogModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    KeyCatalog& catalog() { return catalog_; }

private:
    void aboutToInsert(int row) override;
    void inserted(int row) override;
    void aboutToRemove(int row) override;
    void removed(int row) override;
    void keywordReplaced(int row) override;
    void aboutToReset() override;
    void reset() override;

    KeyCatalog& catalog_;
};

}  // namespace korvani
