// Works on a collection through the catalogue's own flows, one step per run, so that a shell
// test can change a collection as the program would and look at the result.
//
//   collection-tool seed DIR COUNTER       settings naming DIR itself ("."), the counter at COUNTER
//   collection-tool create DIR KEYWORD     Create New; prints the new note's number
//   collection-tool add DIR NOTE KEYWORD   adds KEYWORD to note NOTE
//   collection-tool save DIR NOTE TEXT     saves TEXT as note NOTE
//   collection-tool file DIR               files a sync service's conflict copies; prints what
//                                          the program would show
//   collection-tool list DIR               KEYWORD<TAB>NOTE<TAB>TEXT for every listed keyword,
//                                          line breaks in TEXT as \r \n
//
// seed writes "." for the index's folder because a synced settings file travels: an absolute
// folder would name the other side's copy. Every message the flows show goes to standard error, and
// any question is answered No and fails the run: the steps here never expect one.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>

#include "collection/KeywordOperations.h"
#include "collection/RunState.h"
#include "collection/StartUp.h"
#include "collection/SyncConflicts.h"
#include "collection/UserDialogs.h"
#include "keywords/KeyCatalog.h"
#include "note/OpenNote.h"
#include "storage/Errors.h"
#include "storage/ProfileFile.h"

namespace {

using namespace korvani;

class StderrDialogs : public UserDialogs {
public:
    void tell(MessageKind, const std::string& text) override {
        std::cerr << "told: " << text << "\n";
        if (text != "Data Saved")
            surprised = true;
    }
    bool ask(MessageKind, const std::string& text, AskStyle) override {
        std::cerr << "asked, answered No: " << text << "\n";
        surprised = true;
        return false;
    }
    bool surprised = false;
};

int usage() {
    std::cerr << "usage: collection-tool seed|create|add|save|file|list DIR [ARGS...]\n";
    return 2;
}

std::string noteText(RunState& state, KeyCatalog& catalog, const std::string& note) {
    StderrDialogs quiet;
    OpenNote open(state, catalog, quiet, note);
    std::string shown;
    for (char c : open.open()) {
        // One line per keyword, whatever the note holds.
        shown += c == '\r'   ? std::string("\\r")
                 : c == '\n' ? std::string("\\n")
                             : std::string(1, c);
    }
    return shown;
}

int run(int argc, char** argv) {
    if (argc < 3)
        return usage();
    const std::string_view command = argv[1];
    if (::chdir(argv[2]) != 0) {
        std::perror(argv[2]);
        return 1;
    }
    const auto arg = [&](int i) { return i < argc ? std::string(argv[i]) : std::string(); };

    if (command == "seed") {
        if (argc != 4)
            return usage();
        ProfileFile settings(SettingsFileName);
        settings.writeString("defaults", "datadir", ".");
        settings.writeString("defaults", "filecount", arg(3));
        return 0;
    }

    RunState state;
    KeyCatalog catalog;
    StderrDialogs dialogs;
    startUp(state, catalog);

    if (command == "create" && argc == 4) {
        const auto row = createNote(state, catalog, dialogs, arg(3));
        if (!row)
            return 1;
        std::cout << catalog.noteText(*row) << "\n";
    } else if (command == "add" && argc == 5) {
        if (!addKeywordToNote(state, catalog, dialogs, arg(3), arg(4)))
            return 1;
    } else if (command == "save" && argc == 5) {
        OpenNote note(state, catalog, dialogs, arg(3));
        note.open();
        note.textChanged();
        if (!note.save(arg(4)))
            return 1;
    } else if (command == "file" && argc == 3) {
        std::cout << fileConflictCopies(state, catalog) << "\n";
    } else if (command == "list" && argc == 3) {
        for (int row = 0; row < catalog.count(); ++row) {
            const std::string note = catalog.noteText(row);
            std::cout << catalog.keyword(row) << "\t" << note << "\t"
                      << noteText(state, catalog, note) << "\n";
        }
    } else {
        return usage();
    }
    return dialogs.surprised ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "collection-tool: " << e.what() << "\n";
        return 1;
    }
}
