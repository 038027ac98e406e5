#include "catalogue/SyncConflicts.h"

namespace korvani {

std::optional<ConflictName> parseConflictName(std::string_view) {
    return std::nullopt;
}

std::string FileSyncConflicts(RunState&, KeyCatalog&) {
    return {};
}

}  // namespace korvani
