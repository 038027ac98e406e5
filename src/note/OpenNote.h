#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "collection/RunState.h"
#include "collection/UserDialogs.h"
#include "keywords/KeyCatalog.h"
#include "note/Recovery.h"
#include "storage/FileStamp.h"

namespace korvani {

// The note a note window edits: which file it is, whether it loaded, the keywords tied to it
// (by Position, which survives rows moving), and the rules of loading, reading in, saving and
// closing. The window holds the text and shows the ties; every decision is made here, and
// every failure is told through the dialogs.
class OpenNote {
public:
    // The note numbered note, opened by the keyword openedBy when known (its recovery copy
    // names the note by it).
    OpenNote(RunState& state, KeyCatalog& catalog, UserDialogs& dialogs, std::string note,
             std::string openedBy = {});

    const std::string& number() const { return number_; }
    const std::string& path() const { return path_; }
    const std::string& openedBy() const { return openedAs_; }
    bool loaded() const { return loaded_; }
    bool modified() const { return modified_; }

    // Loads the note and ties every catalogue entry of that note, in catalogue order. A note
    // that cannot be loaded is reported and opens empty; when its file is there all the same,
    // it is never saved over. Returns the text for the editor.
    std::string open();

    // The editor's text changed.
    void textChanged() { modified_ = true; }

    // Before the note is opened: each copy of it that an earlier run kept and nobody has
    // answered for yet (Cancel at an offer) is asked about through dialogs. Yes returns the
    // copy, to open the note with (openRecovered); No lets it go, and says so; Cancel leaves
    // it as it is, and this note's own copies are then written beside it, never over it. Text
    // whose note is no longer the one it was typed into is offered as a new note, as at start.
    std::optional<RecoveryCopy> askAboutKeptCopies(UserDialogs& dialogs);

    // Opens the note with the text a recovery copy kept: shown as changed, and the stamp kept
    // with it is what the changed-elsewhere check holds the file to. A note file that is gone
    // opens without a word, and a save writes it anew.
    std::string openRecovered(const RecoveryCopy& copy);

    // Keeps text in the note's recovery copy, or removes the copy when text is the saved text
    // again; nothing once the close check has let the window go. A copy that cannot be written is
    // said once on standard error, never in a box.
    // Marked as saving in place, the copy is the write the next start finishes. True when the
    // copy was written.
    bool keepCopy(std::string_view text, bool savingInPlace = false);
    // Removes the recovery copy, if there is one.
    void dropCopy();
    // Whether text is what was loaded or last saved.
    bool isSavedText(std::string_view text) const { return text == savedText_; }

    // Loads the file at path into text, in place of the whole text, leaving the note's own
    // file alone until a save: Read in a File, and a file dropped on the editor. A UTF-8 or
    // UTF-16 file is held to the code page, and what it could not keep is told. True when the
    // text changed (the note is then modified); a file that cannot be loaded is reported and
    // text stays as it was.
    bool readIn(const std::string& path, std::string& text);

    // Save, with "Data Saved" when it worked. False when it failed (reported) or the user chose
    // not to replace a file another program changed meanwhile; the note then stays modified,
    // so closing still asks.
    bool save(std::string_view text);

    // After a save that kept both texts (the file's, changed elsewhere, and this window's, saved
    // as a note of its own): the file's text, which the window shows instead, once.
    std::optional<std::string> takeTextToShow();
    // The window shows the note's text as it is on disk: nothing is changed.
    void textShown();

    // Runs when the window closes: asks "Save Changes ?" for a modified note and saves on Yes.
    // False when that save did not happen, so the window stays open with its text.
    bool closeCheck(std::string_view text);

    // Adds the typed keyword to this note; returns the line its tie was appended at.
    std::optional<int> addKeyword(std::string_view typed);
    // Deletes the keyword tied to line after asking; true when it is gone (the line with it).
    bool deleteKeyword(int line);

    const std::vector<std::int32_t>& ties() const { return ties_; }
    // Changes when the ties were built afresh (the catalogue was loaded again under them), so
    // a window shows them anew instead of following one line.
    std::uint64_t tiesVersion() const { return tiesVersion_; }
    std::string_view keywordOf(int line) const;

    // Where the read-in chooser starts browsing: the folder the program started in, or home
    // when that one cannot be listed now (removed, no longer a folder, not readable), or else
    // the root.
    static std::string readInStartFolder(const RunState& state, std::string_view home);
    // What the chooser delivers: the folder shown, one separator, and the name in its box; a
    // name that begins with "/" is that path, and one that begins with "~/" is in home.
    // Whether that can be opened is for readIn to find out.
    static std::string readInPath(std::string_view folder, std::string_view name,
                                  std::string_view home);

    // What saving refuses with when the note's file exists but could not be loaded.
    static std::string protectedNoteMessage(const std::string& path);
    // What a save asks first when the file is no longer the one loaded or last saved.
    static std::string changedElsewhereQuestion(const std::string& path);
    // What opening or saving says when the collection folder is gone from under the window.
    static std::string folderGoneMessage(const std::string& folder);

private:
    bool write(std::string_view text);
    bool folderGone();
    bool writeCopy(std::string_view text, bool savingInPlace, const FileStamp& stamp,
                   std::optional<std::string> base);
    void tieKeywords();
    void followReload();
    bool unchangedOnDisk();
    void keepBoth(std::string_view text);

    RunState& state_;
    KeyCatalog& catalog_;
    UserDialogs& dialogs_;
    std::string number_;
    std::string path_;
    bool loaded_ = false;
    bool modified_ = false;
    bool protected_ = false;   // the file exists but could not be loaded
    FileStamp stamp_;          // the file as loaded or last saved here, from that descriptor
    std::string onDisk_;       // and its bytes
    bool onDiskKnown_ = true;  // false when only the stamp is known (a recovered note)
    std::string savedText_;    // the text those bytes show
    std::string copyFile_;     // the recovery copy written or taken up, if any
    std::string openedAs_;     // the keyword the note was opened by, when known
    bool closed_ = false;      // the close check let the window go: nothing more to keep
    std::optional<std::string> toShow_;
    std::vector<std::int32_t> ties_;
    std::uint64_t catalogueGeneration_ = 0;
    std::uint64_t tiesVersion_ = 0;
};

}  // namespace korvani
