/*
 * Splits a conflict copy's file name into the name it was copied from, a dashed date and a device
 * code; a name that fits no accepted form gives nullopt.
 */
#include "catalogue/SyncConflicts.h"

#include <regex>

namespace korvani {

// Placeholder until the full recogniser lands: Syncthing's names only.
std::optional<ConflictName> parseConflictName(std::string_view fileName) {
    static const std::regex syncthing(
        R"(^(dbase|korvani|-?(?:0|[1-9][0-9]*))\.sync-conflict-([0-9]{4})([0-9]{2})([0-9]{2})-[0-9]{6}-([A-Z0-9]{7})\.(dat|ini|dbs)$)");
    std::cmatch m;
    const std::string name(fileName);
    if (!std::regex_match(name.c_str(), m, syncthing)) {
        return std::nullopt;
    }
    ConflictName c;
    c.original = m[1].str() + "." + m[6].str();
    // The pattern pairs any stem with any extension, so dbase.ini or 12.dat still has to be
    // refused here.
    if (c.original != "dbase.dat" && c.original != "korvani.ini" &&
        (m[6].str() != "dbs" || m[1].str() == "dbase" || m[1].str() == "korvani")) {
        return std::nullopt;
    }
    c.date = m[2].str() + "-" + m[3].str() + "-" + m[4].str();
    c.device = m[5].str();
    return c;
}

}  // namespace korvani
