#pragma once

#include <QWidget>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "collection/RunState.h"
#include "keywords/KeyCatalog.h"
#include "note/Recovery.h"
#include "platform/CatalogModel.h"
#include "platform/QtUserDialogs.h"

class QKeyEvent;
class QLabel;
class QLineEdit;

namespace korvani {

class Band;
class CaptionButton;
class ListBox;

// The opening screen: the keyword box, the keyword list and the buttons around them. Holds the
// keyword catalogue for the whole run.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(RunState& state, QWidget* parent = nullptr);

    KeyCatalog& catalog() { return catalog_; }

    // Offers back, one by one, the unsaved changes an earlier run left in recovery copies.
    void offerRecoveredNotes();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private slots:
    void keywordEdited();
    void listDoubleClicked();
    void createNewPressed();
    void deletePressed();
    void renamePressed();
    void globalSearchPressed();
    void quitPressed();

private:
    void buildControls();
    void placeControls();
    void wireEvents();
    void openCollection();
    void fileSyncConflicts();
    void sweepLeftoverSaves();
    void finishInterruptedSaves();
    std::vector<RecoveryCopy> recoveryCopies();
    void offerAsNewNote(const RecoveryCopy& copy);
    void letCopyGo(const RecoveryCopy& copy);
    // The one key handler of the window, its list and its buttons; true when it took the key.
    bool windowKeyPressed(const QKeyEvent* event);
    bool keywordBoxKeyPressed(const QKeyEvent* event);
    void openSelectedNote();

    RunState& state_;
    KeyCatalog catalog_;
    // After the catalogue, so it goes first: it reads the catalogue and watches its changes.
    CatalogModel model_{catalog_};
    QtUserDialogs dialogs_{this};
    std::optional<std::string> keptSelection_;  // across a reload of the catalogue
    bool filing_ = false;
    bool painted_ = false;  // once: nothing that lists the folder comes before it
    bool interruptedSavesFinished_ = false;
    std::set<std::string> overtakenSaves_;  // copies of saves in place overtaken by other text
    std::string lastFilingFailure_;

    QLabel* keywordCaption_ = nullptr;
    QLineEdit* keywordBox_ = nullptr;
    CaptionButton* createNewButton_ = nullptr;
    QLabel* listCaption_ = nullptr;
    ListBox* keywordList_ = nullptr;
    CaptionButton* deleteButton_ = nullptr;
    CaptionButton* renameButton_ = nullptr;
    Band* decorBand_ = nullptr;
    CaptionButton* globalSearchButton_ = nullptr;
    CaptionButton* quitButton_ = nullptr;
};

}  // namespace korvani
