#pragma once

#include <dirent.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "storage/FileOps.h"

namespace korvani {

// Removes, from dir, the temporary files writeFileAtomically leaves behind when it is killed:
// regular files of this user named ".<base>.<digits>.tmp" for a base that ownsBase accepts,
// not changed for minAgeSeconds. A folder of many files is read a part at a time, so the
// caller can do other work in between. Housekeeping only: a folder that cannot be read is
// done with at once, and a file that cannot be looked at or removed is left where it is.
class StaleTemporarySweep {
public:
    StaleTemporarySweep(FileOps& fs, std::string dir,
                        std::function<bool(std::string_view base)> ownsBase, long minAgeSeconds);
    ~StaleTemporarySweep();
    StaleTemporarySweep(const StaleTemporarySweep&) = delete;
    StaleTemporarySweep& operator=(const StaleTemporarySweep&) = delete;

    // Reads up to maxEntries more of the folder's entries (the first step opens it) and removes
    // the stale temporaries among them. True once the folder has been read to its end and
    // closed; every later step then does nothing.
    bool step(std::size_t maxEntries);
    // Hears the name of every entry read, for a caller that wants the folder's listing too.
    void onEveryEntry(std::function<void(std::string_view name)> seen) { seen_ = std::move(seen); }

private:
    std::function<void(std::string_view name)> seen_;
    FileOps& fs_;
    std::string dir_;
    std::function<bool(std::string_view base)> ownsBase_;
    long minAgeSeconds_;
    DIR* stream_ = nullptr;
    bool done_ = false;
};

}  // namespace korvani
