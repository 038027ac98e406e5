#pragma once

#include <QDialog>

#include "collection/RunState.h"
#include "keywords/KeyCatalog.h"
#include "platform/QtUserDialogs.h"

class QLabel;
class QLineEdit;

namespace korvani {

class Band;
class CaptionButton;
class ListBox;
class TiedListModel;

// The search window: searches every note for a text and lists the hits by keyword; opening a
// hit shows its note over this window. Made afresh for each use and shown modally.
class SearchWindow : public QDialog {
    Q_OBJECT
public:
    SearchWindow(RunState& state, KeyCatalog& catalog, QWidget* parent = nullptr);

    // The noteNumber of each results row, row for row (HiddenFiles).
    std::int32_t hiddenFile(int row) const;
    bool searching() const { return searching_; }

    // A close asked for while a search runs waits for its end.
    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void goPressed();
    void resultDoubleClicked();
    void quitPressed();

private:
    void buildControls();
    void placeControls();
    void wireEvents();
    void openSelectedHit();

    RunState& state_;
    KeyCatalog& catalog_;
    QtUserDialogs dialogs_{this};
    bool searching_ = false;
    bool closeAsked_ = false;
    int closeResult_ = 0;
    std::string searched_;  // what the listed results were found by

    QLabel* searchCaption_ = nullptr;
    QLineEdit* searchBox_ = nullptr;
    CaptionButton* goButton_ = nullptr;
    QLabel* resultsCaption_ = nullptr;
    ListBox* resultsList_ = nullptr;
    TiedListModel* hiddenNotes_ = nullptr;  // the rows behind ResultsList, tied to NoteNumbers
    Band* decorBand_ = nullptr;
    CaptionButton* quitButton_ = nullptr;
};

}  // namespace korvani
