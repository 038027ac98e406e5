#pragma once

#include <QDialog>

#include "catalogue/KeyCatalog.h"

class QLabel;
class QLineEdit;

namespace korvani {

class Band;
class CaptionButton;

// The rename dialog: asks for a new name and puts it into the keyword of the given catalogue
// row, in place. It writes nothing; the rename flow around it does.
class TrenameDlg : public QDialog {
    Q_OBJECT
public:
    TrenameDlg(KeyCatalog& catalog, int row, QWidget* parent = nullptr);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void okBtnClick();
    void quitClick();

private:
    void buildControls();
    void placeControls();
    void wireEvents();
    bool formKeyDown(const QKeyEvent* event);
    void replace();

    KeyCatalog& catalog_;
    int row_;
    QString shown_;  // the keyword as the box first showed it

    QLabel* Label1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    Band* Shape1 = nullptr;
    CaptionButton* OKBtn = nullptr;
    CaptionButton* Quit = nullptr;
};

}  // namespace korvani
