#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "collection/RunState.h"
#include "keywords/KeyCatalog.h"

namespace korvani {

// What a file-sync service's conflict copy says of itself in its name.
struct ConflictName {
    enum class Service { Syncthing, Nextcloud, Dropbox };
    Service service = Service::Syncthing;
    std::string original;  // the name of the file it is a copy of: "dbase.dat", "12.dbs"
    std::string date;      // when the conflict was found, as YYYY-MM-DD
    std::string device;    // Syncthing's short device ID, else empty
};

// The conflict copy fileName names, when it is one of dbase.dat, korvani.ini or a note
// ("N.dbs"), in the names Syncthing, Nextcloud/ownCloud and Dropbox give; nothing otherwise.
std::optional<ConflictName> parseConflictName(std::string_view fileName);

// The keyword under which the other of two texts is filed beside keyword: "phone (conflict
// 2026-12-25)", the keyword part shortened so the whole twin fits an index record.
std::string conflictTwin(std::string_view keyword, const std::string& date);

// Finds every conflict copy of the collection's files (in the start folder and the index's
// folder) and files what it holds into the live files: index records added, note texts kept as
// notes of their own under twin keywords, the larger note counter. Each copy is removed once
// what it held is safely written. Returns the one message to show, or an empty text when there
// was nothing to file. A copy that cannot be filed (a link, no regular file of the user's, too
// large, a counter that cannot grow) stops only itself: it stays where it is and the message
// names it, once. A failure of the whole look throws the platform's message.
std::string fileConflictCopies(RunState& state, KeyCatalog& catalog);

}  // namespace korvani
