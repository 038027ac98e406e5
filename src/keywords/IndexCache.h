#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "storage/FileStamp.h"

namespace korvani {

// What the catalogue knows of its index and its folders beyond its rows: kept with the
// catalogue, so only the flows that read or write the index change it.
struct IndexCache {
    // A record the last deletion freed, where the next new keyword goes; -1 for none.
    std::int32_t freeSlot = -1;
    // Notes on disk that no keyword points to, as far as this run knows (the folder is listed
    // once the window is up, and the flows that leave a note without keywords add it): the
    // searches still find them.
    std::set<std::int32_t> unfiledNotes;
    // The index as this program last read or wrote it; "absent" until start-up has read it.
    FileStamp stamp;
    // Rows, by Position, whose place a load of the index would not give back: a renamed row
    // stays where its old keyword sorted until the next start. Loading the index again puts
    // them back as long as their records still hold them.
    struct KeptRow {
        std::string sortedAs;
        std::string text;
    };
    std::unordered_map<std::int32_t, KeptRow> keptRows;
    // The collection's folders as they were when last looked through for a sync service's
    // conflict copies; empty when they must be looked through again.
    std::vector<FileStamp> copyFoldersSeen;
    // The copies the last look left where they were, with why, as it told them: a look that
    // finds only those says nothing again.
    std::set<std::string> copiesLeftTold;
};

}  // namespace korvani
