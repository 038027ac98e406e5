#include "windows/SearchWindow.h"

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <utility>
#include <vector>

#include "platform/Accessibility.h"
#include "platform/BusyCursor.h"
#include "platform/CaptionButton.h"
#include "platform/CodePage.h"
#include "platform/Controls.h"
#include "platform/EventGuard.h"
#include "platform/KeyEvents.h"
#include "platform/ListBox.h"
#include "platform/Placer.h"
#include "platform/TiedListModel.h"
#include "search/GlobalSearch.h"
#include "windows/NoteWindow.h"
#include "windows/PressedCaptions.h"
#include "windows/WindowSetUp.h"

namespace korvani {

namespace {

// The results list shows each hit's keyword, tied to the note it opens.
std::vector<TiedListModel::Line> resultLines(const std::vector<SearchHit>& hits) {
    std::vector<TiedListModel::Line> lines;
    lines.reserve(hits.size());
    for (const SearchHit& hit : hits) {
        lines.push_back({CodePage::toQString(hit.keyword), hit.noteNumber});
    }
    return lines;
}

}  // namespace

SearchWindow::SearchWindow(RunState& state, KeyCatalog& catalog, QWidget* parent)
    : QDialog(parent), state_(state), catalog_(catalog) {
    setUpWindow(this, "SearchForm", "Search Results");
    buildControls();
    placeControls();
    wireEvents();
}

void SearchWindow::buildControls() {
    searchCaption_ = makeLabel("Search for:", "Inst1", this);
    searchBox_ = named(new QLineEdit(this), "SearchWord");
    labelControl(searchCaption_, searchBox_);
    goButton_ = makeCaptionButton("search", "go", QStringLiteral("go"), this);
    goButton_->setToolTip(QStringLiteral("To search through all text files"));
    resultsCaption_ = makeLabel("Results:  (Listed by associated keyword)", "Label1", this);

    hiddenNotes_ = new TiedListModel(this);
    resultsList_ = named(new ListBox(14, this), "ResultsList");
    resultsList_->setModel(hiddenNotes_);
    labelControl(resultsCaption_, resultsList_);

    decorBand_ = named(new Band(Colours::DarkTeal, this), "Shape1");
    hideFromAssistiveTechnology(decorBand_);
    quitButton_ = makeCaptionButton("search", "Quit", QStringLiteral("quit"), this);

    setTabChain({searchBox_, goButton_, resultsList_, quitButton_});
    searchBox_->setFocus();
}

void SearchWindow::placeControls() {
    // On a screen too small for it, the list of results is made shorter (it scrolls); the
    // band and Quit keep to the bottom.
    const Edges below{Keep::Start, Keep::End};
    const Placer p(this, QSize(355, 506) + Placer::FrameAllowance, {Face::Arial, 13, true},
                   Sizing::Fixed, QSize(355, 297) + Placer::FrameAllowance);
    p.putAutoSized(searchCaption_, {20, 8, 68, 17}, {Face::Garamond, 15, true});
    p.put(searchBox_, {20, 36, 137, 24}, {Face::System, 13, true}, Fill::TealField);
    p.put(goButton_, {232, 36, 89, 25});
    p.putAutoSized(resultsCaption_, {20, 88, 251, 16}, {Face::Arial, 13, true});
    p.put(resultsList_, {24, 112, 177, 309}, {Face::Arial, 11}, Fill::TealField,
          {Keep::Start, Keep::Stretch});
    p.put(decorBand_, {0, 448, 353, 57}, below);
    p.put(quitButton_, {136, 464, 81, 25}, below);
    decorBand_->lower();
    p.fitToScreen();
}

void SearchWindow::wireEvents() {
    connect(goButton_, &QPushButton::clicked, this, &SearchWindow::goPressed);
    connect(quitButton_, &QPushButton::clicked, this, &SearchWindow::quitPressed);
    connect(resultsList_, &ListBox::doubleClickedAnywhere, this,
            &SearchWindow::resultDoubleClicked);
    searchBox_->installEventFilter(this);
    resultsList_->installEventFilter(this);
}

bool SearchWindow::eventFilter(QObject* watched, QEvent* event) {
    // As in the main window, Down goes from the box to the list below it.
    if (event->type() == QEvent::KeyPress && watched == searchBox_ &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Down) {
        resultsList_->setFocus(Qt::OtherFocusReason);
        return true;
    }
    if (event->type() == QEvent::KeyPress && isEnter(static_cast<QKeyEvent*>(event))) {
        if (watched == searchBox_) {
            goPressed();
            return true;  // the box never sees it, so it does not beep
        }
        if (watched == resultsList_) {
            resultDoubleClicked();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

std::int32_t SearchWindow::hiddenFile(int row) const {
    return hiddenNotes_->tie(row);
}

void SearchWindow::goPressed() {
    if (searching_) {
        return;  // the window repaints during a search, but one search at a time
    }
    searching_ = true;
    hiddenNotes_->clear();
    guarded(this, [this] {
        const BusyCursor busy;
        // Repaints and window-system events only: no key or click starts anything meanwhile.
        const auto keepPainting = [](std::size_t, std::size_t) {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        };
        searched_ = CodePage::fromQString(searchBox_->text());
        SearchResult result = globalSearch(state_, catalog_, searched_, keepPainting);
        hiddenNotes_->assign(resultLines(result.rows));
        resultsList_->selectRow(result.selected);
        if (result.error) {
            dialogs_.tell(MessageKind::Error, *result.error);
        }
    });
    searching_ = false;
    if (closeAsked_) {
        QDialog::done(closeResult_);
    }
}

void SearchWindow::done(int result) {
    if (searching_) {
        closeAsked_ = true;
        closeResult_ = result;
        return;
    }
    QDialog::done(result);
}

void SearchWindow::resultDoubleClicked() {
    guarded(this, [this] { openSelectedHit(); });
}

void SearchWindow::openSelectedHit() {
    const int row = resultsList_->selectedRow();
    std::string note = std::to_string(hiddenNotes_->tie(row));
    // A note without keywords is listed under a label, which names no keyword.
    const std::string shown = CodePage::fromQString(hiddenNotes_->text(row));
    std::string openedBy = catalog_.containsExact(shown) ? shown : std::string();
    // Over this window; the results stay as they are when it closes.
    NoteWindow viewrec(state_, catalog_, std::move(note), std::move(openedBy), this);
    viewrec.showSearchText(searched_);
    viewrec.exec();
}

void SearchWindow::quitPressed() {
    close();
}

}  // namespace korvani
