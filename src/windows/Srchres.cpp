#include "windows/Srchres.h"

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <utility>
#include <vector>

#include "catalogue/GlobalSearch.h"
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
#include "windows/PressedCaptions.h"
#include "windows/View.h"
#include "windows/WindowSetUp.h"

namespace korvani {

namespace {

// The results list shows each hit's keyword, tied to the note it opens.
std::vector<TiedListModel::Line> resultLines(const std::vector<SearchHit>& hits) {
    std::vector<TiedListModel::Line> lines;
    lines.reserve(hits.size());
    for (const SearchHit& hit : hits) {
        // The lines keep the order of the hits, so a row number means the same in both; goClick()
        // relies on this when it selects result.selected.
        lines.push_back({CodePage::toQString(hit.Keyword), hit.NoteNumber});
    }
    return lines;
}

}  // namespace

TSearchForm::TSearchForm(RunState& state, KeyCatalog& catalog, QWidget* parent)
    : QDialog(parent), state_(state), catalog_(catalog) {
    setUpWindow(this, "SearchForm", "Search Results");
    buildControls();
    placeControls();
    wireEvents();
}

void TSearchForm::buildControls() {
    Inst1 = makeLabel("Search for:", "Inst1", this);
    SearchWord = named(new QLineEdit(this), "SearchWord");
    labelControl(Inst1, SearchWord);
    go = makeCaptionButton("search", "go", QStringLiteral("go"), this);
    go->setToolTip(QStringLiteral("To search through all text files"));
    Label1 = makeLabel("Results:  (Listed by associated keyword)", "Label1", this);

    HiddenFiles = new TiedListModel(this);
    ResultsList = named(new ListBox(14, this), "ResultsList");
    ResultsList->setModel(HiddenFiles);
    labelControl(Label1, ResultsList);

    Shape1 = named(new Band(Colours::DarkTeal, this), "Shape1");
    hideFromAssistiveTechnology(Shape1);
    Quit = makeCaptionButton("search", "Quit", QStringLiteral("quit"), this);

    setTabChain({SearchWord, go, ResultsList, Quit});
    SearchWord->setFocus();
}

void TSearchForm::placeControls() {
    // On a screen too small for it, the list of results is made shorter (it scrolls); the
    // band and Quit keep to the bottom.
    const Edges below{Keep::Start, Keep::End};
    const Placer p(this, QSize(355, 506) + Placer::FrameAllowance, {Face::Arial, 13, true},
                   Sizing::Fixed, QSize(355, 297) + Placer::FrameAllowance);
    p.putAutoSized(Inst1, {20, 8, 68, 17}, {Face::Garamond, 15, true});
    p.put(SearchWord, {20, 36, 137, 24}, {Face::System, 13, true}, Fill::TealField);
    p.put(go, {232, 36, 89, 25});
    p.putAutoSized(Label1, {20, 88, 251, 16}, {Face::Arial, 13, true});
    p.put(ResultsList, {24, 112, 177, 309}, {Face::Arial, 11}, Fill::TealField,
          {Keep::Start, Keep::Stretch});
    p.put(Shape1, {0, 448, 353, 57}, below);
    p.put(Quit, {136, 464, 81, 25}, below);
    Shape1->lower();
    p.fitToScreen();
}

void TSearchForm::wireEvents() {
    connect(go, &QPushButton::clicked, this, &TSearchForm::goClick);
    connect(Quit, &QPushButton::clicked, this, &TSearchForm::quitClick);
    // Double click and Enter in the list share one slot, so both open a hit the same way.
    connect(ResultsList, &ListBox::doubleClickedAnywhere, this, &TSearchForm::resultsListDblClick);
    SearchWord->installEventFilter(this);
    ResultsList->installEventFilter(this);
}

bool TSearchForm::eventFilter(QObject* watched, QEvent* event) {
    // As in the main window, Down goes from the box to the list below it.
    if (event->type() == QEvent::KeyPress && watched == SearchWord &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Down) {
        ResultsList->setFocus(Qt::OtherFocusReason);
        return true;
    }
    if (event->type() == QEvent::KeyPress && isEnter(static_cast<QKeyEvent*>(event))) {
        if (watched == SearchWord) {
            goClick();
            return true;  // the box never sees it, so it does not beep
        }
        if (watched == ResultsList) {
            resultsListDblClick();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

std::int32_t TSearchForm::hiddenFile(int row) const {
    return HiddenFiles->tie(row);
}

void TSearchForm::goClick() {
    if (searching_) {
        return;  // the window repaints during a search, but one search at a time
    }
    searching_ = true;
    HiddenFiles->clear();
    guarded(this, [this] {
        const BusyCursor busy;
        // Repaints and window-system events only: no key or click starts anything meanwhile.
        const auto keepPainting = [](std::size_t, std::size_t) {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        };
        searched_ = CodePage::fromQString(SearchWord->text());
        SearchResult result = GlobalSearch(state_, catalog_, searched_, keepPainting);
        HiddenFiles->assign(resultLines(result.rows));
        ResultsList->selectRow(result.selected);
        if (result.error) {
            dialogs_.tell(MessageKind::Error, *result.error);
        }
    });
    searching_ = false;
    if (closeAsked_) {
        QDialog::done(closeResult_);
    }
}

// Quit and the close box both arrive here, since QDialog turns a close into reject() and that into
// done(). Closing at once in mid-search would hide the window while goClick() is still working for
// it, so only the result is noted; if asked twice, the later result counts.
void TSearchForm::done(int result) {
    if (searching_) {
        closeAsked_ = true;
        closeResult_ = result;
        return;
    }
    QDialog::done(result);
}

void TSearchForm::resultsListDblClick() {
    guarded(this, [this] { openSelectedHit(); });
}

void TSearchForm::openSelectedHit() {
    const int row = ResultsList->selectedRow();
    std::string note = std::to_string(HiddenFiles->tie(row));
    // A note without keywords is listed under a label, which names no keyword.
    const std::string shown = CodePage::fromQString(HiddenFiles->text(row));
    std::string openedBy = catalog_.containsExact(shown) ? shown : std::string();
    // Over this window; the results stay as they are when it closes.
    TViewrec viewrec(state_, catalog_, std::move(note), std::move(openedBy), this);
    viewrec.showSearchText(searched_);
    viewrec.exec();
}

void TSearchForm::quitClick() {
    close();
}

}  // namespace korvani
