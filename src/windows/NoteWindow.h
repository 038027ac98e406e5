#pragma once

#include <QDialog>
#include <QPointer>
#include <string>

#include "collection/RunState.h"
#include "keywords/KeyCatalog.h"
#include "note/OpenNote.h"
#include "platform/QtUserDialogs.h"

class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;

namespace korvani {

class Band;
class CaptionButton;
class FindDialog;
class ListBox;
class NoteEditor;
class NoteRecovery;
class TiedListModel;

// The note window: a view over the OpenNote of the note it was made for. It edits the text, lists
// and changes the note's keywords, saves, finds and prints. Made afresh for each opening and
// shown modally.
class NoteWindow : public QDialog {
    Q_OBJECT
public:
    // Opens the note numbered note, reached by the keyword openedBy when known. With recovered,
    // the note opens with the text its recovery copy kept, shown as changed.
    NoteWindow(RunState& state, KeyCatalog& catalog, std::string note, std::string openedBy = {},
               QWidget* parent = nullptr, const RecoveryCopy* recovered = nullptr);

    const OpenNote& note() const { return note_; }

    // Closing runs the close check; a save on closing that fails keeps the window open.
    void done(int result) override;

    // Marks where text occurs in the note and makes it what Find looks for first.
    void showSearchText(const std::string& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // No default button: Enter is the window's own. Escape closes through Quit, as a shortcut.
    void keyPressEvent(QKeyEvent* event) override;

private slots:
    void textEdited();
    void savePressed();
    void quitPressed();
    void findPressed();
    void findRequested(const QString& text);
    void printPressed();
    void readInPressed();
    void readInDropped(const QByteArray& path);
    void hiddenButtonPressed();

private:
    void buildControls();
    void placeControls();
    void wireEvents();
    void loadNote();
    void showTies();
    void addTypedKeyword();
    void deleteSelectedKeyword();
    void readIn(const std::string& path);
    void findAgain(bool backwards);
    void findFrom(const QString& text, bool backwards);

    RunState& state_;
    QtUserDialogs dialogs_{this};
    OpenNote note_;
    const RecoveryCopy* recovered_;  // while the window opens
    NoteRecovery* recovery_ = nullptr;
    std::uint64_t shownTies_ = 0;  // the ties' version the keyword list shows
    bool closed_ = false;

    QPushButton* hiddenButton_ = nullptr;
    NoteEditor* editor_ = nullptr;
    QLabel* addKeywordCaption_ = nullptr;
    QLineEdit* keywordBox_ = nullptr;
    QLabel* listCaption_ = nullptr;
    ListBox* keywordList_ = nullptr;
    TiedListModel* tiedKeywords_ = nullptr;
    Band* decorBand_ = nullptr;
    CaptionButton* findButton_ = nullptr;
    CaptionButton* readInButton_ = nullptr;
    CaptionButton* saveButton_ = nullptr;
    CaptionButton* printButton_ = nullptr;
    CaptionButton* quitButton_ = nullptr;
    QPointer<FindDialog> findDialog_;
    std::string searchText_;  // the search window's text, when it opened this note
};

}  // namespace korvani
