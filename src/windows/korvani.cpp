#include "windows/korvani.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <memory>
#include <utility>
#include <vector>

#include "catalogue/KeywordOperations.h"
#include "catalogue/Recovery.h"
#include "catalogue/StartUp.h"
#include "catalogue/SyncConflicts.h"
#include "catalogue/TypeAhead.h"
#include "platform/Accessibility.h"
#include "platform/CaptionButton.h"
#include "platform/CodePage.h"
#include "platform/Controls.h"
#include "platform/EventGuard.h"
#include "platform/KeyEvents.h"
#include "platform/ListBox.h"
#include "platform/Placer.h"
#include "windows/PressedCaptions.h"
#include "windows/Rename.h"
#include "windows/Srchres.h"
#include "windows/View.h"
#include "windows/WindowSetUp.h"

namespace korvani {

TMainForm::TMainForm(RunState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setUpWindow(this, "MainForm", "Korvani 1.1");
    buildControls();
    placeControls();
    // Wired before the catalogue is loaded, so the handlers are in place for whatever the model
    // signals during start-up; formCreate() then selects the starting row last.
    wireEvents();
    formCreate();
}

void TMainForm::buildControls() {
    Inst1 = makeLabel("Keyword", "Inst1", this);
    Keyword = makeKeywordBox("Keyword", this);
    labelControl(Inst1, Keyword);
    Keyword->setToolTip(QStringLiteral("Type a keyword or select one from the list below"));
    CreateNew = makeCaptionButton("main", "CreateNew", QStringLiteral("create-new"), this);
    Label1 = makeLabel("Keyword List", "Label1", this);

    KeyList = named(new ListBox(15, this), "KeyList");
    KeyList->setModel(&model_);
    labelControl(Label1, KeyList);
    KeyList->setToolTip(
        QStringLiteral("Double click on the keyword or press enter to view the file."));

    DelKey = makeCaptionButton("main", "DelKey", QStringLiteral("delete"), this);
    RenameKey = makeCaptionButton("main", "RenameKey", QStringLiteral("rename"), this);
    Shape1 = named(new Band(Colours::DarkTeal, this), "Shape1");
    hideFromAssistiveTechnology(Shape1);
    GlobSrch = makeCaptionButton("main", "GlobSrch", QStringLiteral("global-search"), this);
    GlobSrch->setToolTip(QStringLiteral("To search through all text files"));
    Quit = makeCaptionButton("main", "Quit", QStringLiteral("quit"), this);

    setTabChain({Keyword, CreateNew, KeyList, DelKey, RenameKey, GlobSrch, Quit});
    Keyword->setFocus();
}

void TMainForm::placeControls() {
    const FontSpec labelFont{Face::Arial, 13, true, true};
    const FontSpec buttonFont{Face::Arial, 11};
    // The keyword box and the list take what the window grows by; the buttons beside them keep
    // to the right edge, those in the band to the bottom.
    const Edges growsAcross{Keep::Stretch, Keep::Start};
    const Edges right{Keep::End, Keep::Start};
    const Edges band{Keep::Stretch, Keep::End};
    const Edges inBand{Keep::Spread, Keep::End};
    // Smallest: the list still as tall as the buttons beside it, its keywords still readable.
    const Placer p(this, {301, 508}, {Face::Arial, 14, true}, Sizing::Resizable, {261, 368});
    p.putAutoSized(Inst1, {19, 8, 54, 16}, labelFont);
    p.put(Keyword, {19, 30, 161, 24}, {Face::BookAntiqua, 11, true}, Fill::TealField, growsAcross);
    p.put(CreateNew, {200, 30, 86, 24}, buttonFont, Fill::Window, right);
    p.putAutoSized(Label1, {19, 84, 80, 16}, labelFont);
    p.put(KeyList, {19, 107, 168, 290}, {Face::Arial, 12}, Fill::TealField,
          {Keep::Stretch, Keep::Stretch});
    p.put(DelKey, {208, 183, 78, 23}, buttonFont, Fill::Window, right);
    p.put(RenameKey, {208, 232, 78, 24}, buttonFont, Fill::Window, right);
    p.put(Shape1, {0, 427, 298, 54}, band);
    p.put(GlobSrch, {34, 442, 95, 24}, buttonFont, Fill::Window, inBand);
    p.put(Quit, {168, 442, 89, 24}, buttonFont, Fill::Window, inBand);
    Shape1->lower();
    p.fitToScreen(keptWindowSize(QStringLiteral("main")));
    keepWindowSize(this, QStringLiteral("main"));
}

void TMainForm::wireEvents() {
    connect(Keyword, &QLineEdit::textChanged, this, &TMainForm::keywordChange);
    connect(KeyList, &ListBox::doubleClickedAnywhere, this, &TMainForm::keyListDblClick);
    connect(CreateNew, &QPushButton::clicked, this, &TMainForm::createNewClick);
    connect(DelKey, &QPushButton::clicked, this, &TMainForm::delKeyClick);
    connect(RenameKey, &QPushButton::clicked, this, &TMainForm::renameKeyClick);
    connect(GlobSrch, &QPushButton::clicked, this, &TMainForm::globSrchClick);
    connect(Quit, &QPushButton::clicked, this, &TMainForm::quitClick);
    // The keys other programs use for these.
    onKey(this, Qt::CTRL | Qt::Key_Q, [this] { quitClick(); });
    onKey(this, Qt::CTRL | Qt::Key_N, [this] { createNewClick(); });
    onKey(this, Qt::CTRL | Qt::Key_F, [this] { globSrchClick(); });
    // After a deletion nothing is selected, wherever it was made: here, or in a note window
    // opened from here or from the search window.
    connect(&model_, &QAbstractItemModel::rowsRemoved, this, [this] { KeyList->selectRow(-1); });
    // A catalogue loaded again (another program changed the index) keeps the selected keyword
    // selected where it still exists.
    connect(&model_, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        const int row = KeyList->selectedRow();
        keptSelection_ = row < 0 ? std::nullopt : std::optional(std::string(catalog_.keyword(row)));
    });
    connect(&model_, &QAbstractItemModel::modelReset, this, [this] {
        int row = -1;
        for (int r = 0; keptSelection_ && r < catalog_.count(); ++r) {
            if (catalog_.keyword(r) == *keptSelection_) {
                row = r;
                break;
            }
        }
        KeyList->selectRow(row);
        keptSelection_.reset();
    });
    for (QWidget* w : std::initializer_list<QWidget*>{Keyword, KeyList, CreateNew, DelKey,
                                                      RenameKey, GlobSrch, Quit}) {
        w->installEventFilter(this);
    }
}

void TMainForm::formCreate() {
    afterFirstPaint(this, [this] { painted_ = true; });
    if (guarded(this, [this] { KeyList->selectRow(StartUp(state_, catalog_)); })) {
        // Once the window is on screen: listing a folder of many notes is no part of opening
        // it.
        afterFirstPaint(this, [this] {
            // What this tells comes unasked, as the user may be typing a keyword already.
            const QtUserDialogs::Unasked unasked;
            // A note half written when an earlier run ended is whole again before a conflict
            // copy is held against it.
            finishInterruptedSaves();
            fileSyncConflicts();
            sweepLeftoverSaves();
        });
    }
}

namespace {

// Entries of the collection folder read per step of the sweep: a millisecond or so of work.
constexpr std::size_t SweepStep = 4096;

}  // namespace

// What saves killed half-way left goes on the idle loop once the window is up, a step between
// the user's actions, never again in this window's life. Saves run on this thread too, so none
// falls between a step's look at a file and its removal; and were the two ever to meet, a
// save's temporary is made anew (exclusive create, a name no file holds), so it is never a day
// old and never one the sweep removes.
void TMainForm::sweepLeftoverSaves() {
    auto sweep = std::make_shared<LeftoverSweep>(state_);
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this, timer, sweep] {
        bool done = true;
        try {
            done = sweep->step(SweepStep);
            if (done) {
                // The same listing finds the notes no keyword points to, for the searches.
                NoteUnfiledNotes(catalog_, sweep->notesOnDisk());
            }
        } catch (const std::exception&) {
            // Housekeeping: what was not removed now is removed by a later start.
        }
        if (done) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(0);
}

// A sync service's conflict copies are filed as soon as they are seen, then told once. A
// failure is told once too: the window becomes active again after every box.
void TMainForm::fileSyncConflicts() {
    if (filing_) {
        return;
    }
    filing_ = true;
    std::string message;
    std::string failure;
    try {
        message = FileSyncConflicts(state_, catalog_);
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (!message.empty()) {
        dialogs_.tell(QStringLiteral("Korvani"), message);
    }
    if (!failure.empty() && failure != lastFilingFailure_) {
        dialogs_.tell(MessageKind::Error, failure);
    }
    lastFilingFailure_ = failure;
    filing_ = false;
}

// Coming back to the window is when another program's change to the index is picked up, so
// the list never shows what is no longer there. Quietly: a failure here is met again, and
// reported, by the next change the user makes.
void TMainForm::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange || !isActiveWindow()) {
        return;
    }
    try {
        state_.followFolder();  // renamed meanwhile: its files are read where it is now
        if (IndexChangedOnDisk(state_, catalog_)) {
            RefreshCatalogue(state_, catalog_);
        }
    } catch (const std::exception&) {
    }
    // The window becomes active as it is shown, before its first paint, after which start-up
    // looks for copies anyway.
    if (catalog_.cache().stamp.exists && painted_) {
        const QtUserDialogs::Unasked unasked;
        fileSyncConflicts();
    }
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        return watched == Keyword ? keywordKeyDown(key) : formKeyDown(key);
    }
    return QWidget::eventFilter(watched, event);
}

void TMainForm::keyPressEvent(QKeyEvent* event) {
    if (!formKeyDown(event)) {
        QWidget::keyPressEvent(event);
    }
}

bool TMainForm::formKeyDown(const QKeyEvent* event) {
    if (isEnter(event) && heldModifiers(event) == Qt::AltModifier) {
        createNewClick();
        return true;
    }
    if (event->key() == Qt::Key_Delete) {
        delKeyClick();
        return true;
    }
    // The Rename button's pressed caption names this key; with Shift or Ctrl it pastes or
    // copies, as everywhere.
    if (event->key() == Qt::Key_Insert && heldModifiers(event) == Qt::NoModifier) {
        renameKeyClick();
        return true;
    }
    if (isEnter(event)) {
        keyListDblClick();
        return true;
    }
    return false;
}

// Down moves the focus from the box to the list and is used up by that: neither the box nor the
// list receives this press.
bool TMainForm::keywordKeyDown(const QKeyEvent* event) {
    if (event->key() == Qt::Key_Down) {
        KeyList->setFocus(Qt::OtherFocusReason);
        formKeyDown(event);
        return true;
    }
    // Enter never reaches the box itself.
    return formKeyDown(event) || isEnter(event);
}

void TMainForm::keywordChange() {
    const int row = SelectByPrefix(catalog_, CodePage::fromQString(Keyword->text()));
    // A negative row leaves the selection as it was, so the actions still apply to the keyword
    // selected before. Clearing the box from code comes through here too, since textChanged does
    // not tell typing from clear().
    if (row >= 0) {
        KeyList->selectRow(row);
    }
}

void TMainForm::keyListDblClick() {
    guarded(this, [this] { openSelectedNote(); });
}

std::vector<RecoveryCopy> TMainForm::recoveryCopies() {
    if (state_.RecoveryDir.empty()) {
        return {};
    }
    try {
        return Recovery::copiesOf(state_.RecoveryDir, Recovery::identify(state_));
    } catch (const Recovery::RefusedFolder& refused) {
        Recovery::tellRefusedOnce(refused, dialogs_);
    } catch (const std::exception&) {
    }
    return {};  // no collection to match them with
}

void TMainForm::finishInterruptedSaves() {
    if (std::exchange(interruptedSavesFinished_, true)) {
        return;
    }
    for (const RecoveryCopy& copy :
         Recovery::completeInterruptedSaves(recoveryCopies(), state_, catalog_, dialogs_)
             .overtaken) {
        overtakenSaves_.insert(copy.file);
    }
}

void TMainForm::offerRecoveredNotes() {
    finishInterruptedSaves();
    std::vector<RecoveryCopy> copies = recoveryCopies();
    // A save that could not be finished was told as it failed; it is tried again next start.
    // One that other text overtook is offered.
    std::erase_if(copies, [this](const RecoveryCopy& copy) {
        return copy.savingInPlace && !overtakenSaves_.contains(copy.file);
    });
    Recovery::sortForOffer(copies, catalog_);
    for (const RecoveryCopy& copy : copies) {
        if (!Recovery::stillItsNote(copy, state_)) {
            offerAsNewNote(copy);
            continue;
        }
        const std::string name = Recovery::noteName(catalog_, copy);
        const std::string question =
            copy.savingInPlace ? Recovery::overtakenQuestion(name) : Recovery::offerQuestion(name);
        switch (dialogs_.choose(MessageKind::Information, "Korvani", question)) {
            case Choice::Yes:
                guarded(this, [this, &copy] {
                    TViewrec viewrec(state_, catalog_, copy.note, copy.keyword, nullptr, &copy);
                    hide();
                    viewrec.exec();
                    show();
                    activateWindow();
                });
                break;
            case Choice::No:
                letCopyGo(copy);
                break;
            case Choice::Cancel:
                break;  // asked again when the note is opened, and at the next start
        }
    }
}

// No at an offer: the kept text goes; a copy that cannot be removed is said once.
void TMainForm::letCopyGo(const RecoveryCopy& copy) {
    try {
        Recovery::remove(copy.file);
    } catch (const std::exception& e) {
        Recovery::reportFailureOnce(e.what());
    }
}

// Text whose note is no longer the one it was typed into is never put into that note.
void TMainForm::offerAsNewNote(const RecoveryCopy& copy) {
    switch (
        dialogs_.choose(MessageKind::Information, "Korvani", Recovery::unmatchedQuestion(copy))) {
        case Choice::Yes:
            guarded(this, [this, &copy] {
                int row = -1;
                const std::string keyword = Recovery::keepAsNewNote(copy, state_, catalog_, &row);
                KeyList->selectRow(row);
                dialogs_.tell(MessageKind::Information,
                              "The text was kept as a new note under \"" + keyword + "\".");
            });
            break;
        case Choice::No:
            letCopyGo(copy);
            break;
        case Choice::Cancel:
            break;
    }
}

void TMainForm::openSelectedNote() {
    const int row = KeyList->selectedRow();
    TViewrec viewrec(state_, catalog_, catalog_.noteText(row), std::string(catalog_.keyword(row)));
    hide();
    viewrec.exec();
    show();
    activateWindow();
}

void TMainForm::createNewClick() {
    guarded(this, [this] {
        const auto row =
            CreateNewClick(state_, catalog_, dialogs_, CodePage::fromQString(Keyword->text()));
        // No row means nothing was created or chosen to open, so the typed text stays in the box.
        if (!row) {
            return;
        }
        // openSelectedNote() reads the list's selection, so the row must be selected first. The
        // box is cleared only once the note window has closed.
        KeyList->selectRow(*row);
        openSelectedNote();
        Keyword->clear();
    });
}

void TMainForm::delKeyClick() {
    // No row is selected here afterwards: the rowsRemoved handler clears the selection when a
    // keyword goes.
    guarded(this, [this] { DelKeyClick(state_, catalog_, dialogs_, KeyList->selectedRow()); });
}

void TMainForm::renameKeyClick() {
    guarded(this, [this] {
        // The rename flow gets the dialog as a callback and passes it the row to edit. The result
        // of exec() is dropped, so the flow can learn of a new name only from the catalogue, which
        // the dialog changes in place. The row it returns is then selected.
        const int row = RenameKeyClick(state_, catalog_, dialogs_, KeyList->selectedRow(),
                                       [this](int selected) {
                                           TrenameDlg renameDlg(catalog_, selected, this);
                                           renameDlg.exec();
                                       });
        KeyList->selectRow(row);
    });
}

void TMainForm::globSrchClick() {
    // Unlike a note window opened from the list, the search window has this one as its parent and
    // leaves it showing behind.
    TSearchForm searchForm(state_, catalog_, this);
    searchForm.exec();
}

void TMainForm::quitClick() {
    // Settings can be empty, so it is tested before its release.
    if (state_.Settings) {
        state_.Settings->release();
    }
    close();
    QApplication::quit();
}

}  // namespace korvani
