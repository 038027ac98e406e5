#include "windows/MainWindow.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <memory>
#include <utility>
#include <vector>

#include "collection/KeywordOperations.h"
#include "collection/StartUp.h"
#include "collection/SyncConflicts.h"
#include "keywords/TypeAhead.h"
#include "note/Recovery.h"
#include "platform/Accessibility.h"
#include "platform/CaptionButton.h"
#include "platform/CodePage.h"
#include "platform/Controls.h"
#include "platform/EventGuard.h"
#include "platform/KeyEvents.h"
#include "platform/ListBox.h"
#include "platform/Placer.h"
#include "windows/NoteWindow.h"
#include "windows/PressedCaptions.h"
#include "windows/RenameDialog.h"
#include "windows/SearchWindow.h"
#include "windows/WindowSetUp.h"

namespace korvani {

MainWindow::MainWindow(RunState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setUpWindow(this, "MainForm", "Korvani 1.1");
    buildControls();
    placeControls();
    wireEvents();
    openCollection();
}

void MainWindow::buildControls() {
    keywordCaption_ = makeLabel("Keyword", "Inst1", this);
    keywordBox_ = makeKeywordBox("Keyword", this);
    labelControl(keywordCaption_, keywordBox_);
    keywordBox_->setToolTip(QStringLiteral("Type a keyword or select one from the list below"));
    createNewButton_ = makeCaptionButton("main", "CreateNew", QStringLiteral("create-new"), this);
    listCaption_ = makeLabel("Keyword List", "Label1", this);

    keywordList_ = named(new ListBox(15, this), "KeyList");
    keywordList_->setModel(&model_);
    labelControl(listCaption_, keywordList_);
    keywordList_->setToolTip(
        QStringLiteral("Double click on the keyword or press enter to view the file."));

    deleteButton_ = makeCaptionButton("main", "DelKey", QStringLiteral("delete"), this);
    renameButton_ = makeCaptionButton("main", "RenameKey", QStringLiteral("rename"), this);
    decorBand_ = named(new Band(Colours::DarkTeal, this), "Shape1");
    hideFromAssistiveTechnology(decorBand_);
    globalSearchButton_ =
        makeCaptionButton("main", "GlobSrch", QStringLiteral("global-search"), this);
    globalSearchButton_->setToolTip(QStringLiteral("To search through all text files"));
    quitButton_ = makeCaptionButton("main", "Quit", QStringLiteral("quit"), this);

    setTabChain({keywordBox_, createNewButton_, keywordList_, deleteButton_, renameButton_,
                 globalSearchButton_, quitButton_});
    keywordBox_->setFocus();
}

void MainWindow::placeControls() {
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
    p.putAutoSized(keywordCaption_, {19, 8, 54, 16}, labelFont);
    p.put(keywordBox_, {19, 30, 161, 24}, {Face::BookAntiqua, 11, true}, Fill::TealField,
          growsAcross);
    p.put(createNewButton_, {200, 30, 86, 24}, buttonFont, Fill::Window, right);
    p.putAutoSized(listCaption_, {19, 84, 80, 16}, labelFont);
    p.put(keywordList_, {19, 107, 168, 290}, {Face::Arial, 12}, Fill::TealField,
          {Keep::Stretch, Keep::Stretch});
    p.put(deleteButton_, {208, 183, 78, 23}, buttonFont, Fill::Window, right);
    p.put(renameButton_, {208, 232, 78, 24}, buttonFont, Fill::Window, right);
    p.put(decorBand_, {0, 427, 298, 54}, band);
    p.put(globalSearchButton_, {34, 442, 95, 24}, buttonFont, Fill::Window, inBand);
    p.put(quitButton_, {168, 442, 89, 24}, buttonFont, Fill::Window, inBand);
    decorBand_->lower();
    p.fitToScreen(keptWindowSize(QStringLiteral("main")));
    keepWindowSize(this, QStringLiteral("main"));
}

void MainWindow::wireEvents() {
    connect(keywordBox_, &QLineEdit::textChanged, this, &MainWindow::keywordEdited);
    connect(keywordList_, &ListBox::doubleClickedAnywhere, this, &MainWindow::listDoubleClicked);
    connect(createNewButton_, &QPushButton::clicked, this, &MainWindow::createNewPressed);
    connect(deleteButton_, &QPushButton::clicked, this, &MainWindow::deletePressed);
    connect(renameButton_, &QPushButton::clicked, this, &MainWindow::renamePressed);
    connect(globalSearchButton_, &QPushButton::clicked, this, &MainWindow::globalSearchPressed);
    connect(quitButton_, &QPushButton::clicked, this, &MainWindow::quitPressed);
    // The keys other programs use for these.
    onKey(this, Qt::CTRL | Qt::Key_Q, [this] { quitPressed(); });
    onKey(this, Qt::CTRL | Qt::Key_N, [this] { createNewPressed(); });
    onKey(this, Qt::CTRL | Qt::Key_F, [this] { globalSearchPressed(); });
    // After a deletion nothing is selected, wherever it was made: here, or in a note window
    // opened from here or from the search window.
    connect(&model_, &QAbstractItemModel::rowsRemoved, this,
            [this] { keywordList_->selectRow(-1); });
    // A catalogue loaded again (another program changed the index) keeps the selected keyword
    // selected where it still exists.
    connect(&model_, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        const int row = keywordList_->selectedRow();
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
        keywordList_->selectRow(row);
        keptSelection_.reset();
    });
    for (QWidget* w :
         std::initializer_list<QWidget*>{keywordBox_, keywordList_, createNewButton_, deleteButton_,
                                         renameButton_, globalSearchButton_, quitButton_}) {
        w->installEventFilter(this);
    }
}

void MainWindow::openCollection() {
    afterFirstPaint(this, [this] { painted_ = true; });
    if (guarded(this, [this] { keywordList_->selectRow(startUp(state_, catalog_)); })) {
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
void MainWindow::sweepLeftoverSaves() {
    auto sweep = std::make_shared<LeftoverSweep>(state_);
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this, timer, sweep] {
        bool done = true;
        try {
            done = sweep->step(SweepStep);
            if (done) {
                // The same listing finds the notes no keyword points to, for the searches.
                recordUnfiledNotes(catalog_, sweep->notesOnDisk());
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
void MainWindow::fileSyncConflicts() {
    if (filing_) {
        return;
    }
    filing_ = true;
    std::string message;
    std::string failure;
    try {
        message = fileConflictCopies(state_, catalog_);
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
void MainWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange || !isActiveWindow()) {
        return;
    }
    try {
        state_.followFolder();  // renamed meanwhile: its files are read where it is now
        if (indexChangedOnDisk(state_, catalog_)) {
            refreshCatalogue(state_, catalog_);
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

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        return watched == keywordBox_ ? keywordBoxKeyPressed(key) : windowKeyPressed(key);
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    if (!windowKeyPressed(event)) {
        QWidget::keyPressEvent(event);
    }
}

bool MainWindow::windowKeyPressed(const QKeyEvent* event) {
    if (isEnter(event) && heldModifiers(event) == Qt::AltModifier) {
        createNewPressed();
        return true;
    }
    if (event->key() == Qt::Key_Delete) {
        deletePressed();
        return true;
    }
    // The Rename button's pressed caption names this key; with Shift or Ctrl it pastes or
    // copies, as everywhere.
    if (event->key() == Qt::Key_Insert && heldModifiers(event) == Qt::NoModifier) {
        renamePressed();
        return true;
    }
    if (isEnter(event)) {
        listDoubleClicked();
        return true;
    }
    return false;
}

bool MainWindow::keywordBoxKeyPressed(const QKeyEvent* event) {
    if (event->key() == Qt::Key_Down) {
        keywordList_->setFocus(Qt::OtherFocusReason);
        windowKeyPressed(event);
        return true;
    }
    // Enter never reaches the box itself.
    return windowKeyPressed(event) || isEnter(event);
}

void MainWindow::keywordEdited() {
    const int row = selectByPrefix(catalog_, CodePage::fromQString(keywordBox_->text()));
    if (row >= 0) {
        keywordList_->selectRow(row);
    }
}

void MainWindow::listDoubleClicked() {
    guarded(this, [this] { openSelectedNote(); });
}

std::vector<RecoveryCopy> MainWindow::recoveryCopies() {
    if (state_.recoveryDir.empty()) {
        return {};
    }
    try {
        return Recovery::copiesOf(state_.recoveryDir, Recovery::identify(state_));
    } catch (const Recovery::RefusedFolder& refused) {
        Recovery::tellRefusedOnce(refused, dialogs_);
    } catch (const std::exception&) {
    }
    return {};  // no collection to match them with
}

void MainWindow::finishInterruptedSaves() {
    if (std::exchange(interruptedSavesFinished_, true)) {
        return;
    }
    for (const RecoveryCopy& copy :
         Recovery::completeInterruptedSaves(recoveryCopies(), state_, catalog_, dialogs_)
             .overtaken) {
        overtakenSaves_.insert(copy.file);
    }
}

void MainWindow::offerRecoveredNotes() {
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
                    NoteWindow viewrec(state_, catalog_, copy.note, copy.keyword, nullptr, &copy);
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
void MainWindow::letCopyGo(const RecoveryCopy& copy) {
    try {
        Recovery::remove(copy.file);
    } catch (const std::exception& e) {
        Recovery::reportFailureOnce(e.what());
    }
}

// Text whose note is no longer the one it was typed into is never put into that note.
void MainWindow::offerAsNewNote(const RecoveryCopy& copy) {
    switch (
        dialogs_.choose(MessageKind::Information, "Korvani", Recovery::unmatchedQuestion(copy))) {
        case Choice::Yes:
            guarded(this, [this, &copy] {
                int row = -1;
                const std::string keyword = Recovery::keepAsNewNote(copy, state_, catalog_, &row);
                keywordList_->selectRow(row);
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

void MainWindow::openSelectedNote() {
    const int row = keywordList_->selectedRow();
    NoteWindow viewrec(state_, catalog_, catalog_.noteText(row),
                       std::string(catalog_.keyword(row)));
    hide();
    viewrec.exec();
    show();
    activateWindow();
}

void MainWindow::createNewPressed() {
    guarded(this, [this] {
        const auto row =
            createNote(state_, catalog_, dialogs_, CodePage::fromQString(keywordBox_->text()));
        if (!row) {
            return;
        }
        keywordList_->selectRow(*row);
        openSelectedNote();
        keywordBox_->clear();
    });
}

void MainWindow::deletePressed() {
    guarded(this,
            [this] { deleteKeyword(state_, catalog_, dialogs_, keywordList_->selectedRow()); });
}

void MainWindow::renamePressed() {
    guarded(this, [this] {
        const int row = renameKeyword(state_, catalog_, dialogs_, keywordList_->selectedRow(),
                                      [this](int selected) {
                                          RenameDialog renameDlg(catalog_, selected, this);
                                          renameDlg.exec();
                                      });
        keywordList_->selectRow(row);
    });
}

void MainWindow::globalSearchPressed() {
    SearchWindow searchForm(state_, catalog_, this);
    searchForm.exec();
}

void MainWindow::quitPressed() {
    if (state_.settings) {
        state_.settings->release();
    }
    close();
    QApplication::quit();
}

}  // namespace korvani
