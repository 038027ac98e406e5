#pragma once

#include <QWidget>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "catalogue/KeyCatalog.h"
#include "catalogue/Recovery.h"
#include "catalogue/RunState.h"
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
class TMainForm : public QWidget {
    Q_OBJECT
public:
    explicit TMainForm(RunState& state, QWidget* parent = nullptr);

    KeyCatalog& catalog() { return catalog_; }

    // Offers back, one by one, the unsaved changes an earlier run left in recovery copies.
    void offerRecoveredNotes();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private slots:
    void keywordChange();
    void keyListDblClick();
    void createNewClick();
    void delKeyClick();
    void renameKeyClick();
    void globSrchClick();
    void quitClick();

private:
    void buildControls();
    void placeControls();
    void wireEvents();
    void formCreate();
    void fileSyncConflicts();
    void sweepLeftoverSaves();
    void finishInterruptedSaves();
    std::vector<RecoveryCopy> recoveryCopies();
    void offerAsNewNote(const RecoveryCopy& copy);
    void letCopyGo(const RecoveryCopy& copy);
    // The one key handler of the window, its list and its buttons; true when it took the key.
    bool formKeyDown(const QKeyEvent* event);
    bool keywordKeyDown(const QKeyEvent* event);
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

    QLabel* Inst1 = nullptr;
    QLineEdit* Keyword = nullptr;
    CaptionButton* CreateNew = nullptr;
    QLabel* Label1 = nullptr;
    ListBox* KeyList = nullptr;
    CaptionButton* DelKey = nullptr;
    CaptionButton* RenameKey = nullptr;
    Band* Shape1 = nullptr;
    CaptionButton* GlobSrch = nullptr;
    CaptionButton* Quit = nullptr;
};

}  // namespace korvani
