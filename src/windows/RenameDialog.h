#pragma once

#include <QDialog>

#include "keywords/KeyCatalog.h"

class QLabel;
class QLineEdit;

namespace korvani {

class Band;
class CaptionButton;

// The rename dialog: asks for a new name and puts it into the keyword of the given catalogue
// row, in place. It writes nothing; the rename flow around it does.
class RenameDialog : public QDialog {
    Q_OBJECT
public:
    RenameDialog(KeyCatalog& catalog, int row, QWidget* parent = nullptr);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void okPressed();
    void quitPressed();

private:
    void buildControls();
    void placeControls();
    void wireEvents();
    bool windowKeyPressed(const QKeyEvent* event);
    void replace();

    KeyCatalog& catalog_;
    int row_;
    QString shown_;  // the keyword as the box first showed it

    QLabel* caption_ = nullptr;
    QLineEdit* keywordBox_ = nullptr;
    Band* decorBand_ = nullptr;
    CaptionButton* okButton_ = nullptr;
    CaptionButton* quitButton_ = nullptr;
};

}  // namespace korvani
