#include "catalogue/CommandLineSearch.h"

#include <exception>
#include <map>
#include <string>
#include <utility>

#include "catalogue/GlobalSearch.h"
#include "catalogue/KeyCatalog.h"
#include "catalogue/RunState.h"
#include "catalogue/StartUp.h"

namespace korvani {
namespace {

void say(std::FILE* err, const std::string& message) {
    std::fprintf(err, "korvani: %s\n", message.c_str());
}

// The hits come in the results list's sorted order; scripts get them in the catalogue's. Rows
// with the same keyword and note are alike in what a search finds and in what is printed, so
// taking each hit back at the first such row still free gives every hit its own row.
bool printInCatalogueOrder(const KeyCatalog& catalog, const SearchResult& result, std::FILE* out) {
    std::map<std::pair<std::string_view, std::int32_t>, std::size_t> left;
    for (const SearchHit& hit : result.rows) {
        ++left[{hit.Keyword, hit.NoteNumber}];
    }
    std::size_t toPrint = result.rows.size();
    for (int row = 0; row < catalog.count() && toPrint > 0; ++row) {
        const auto it = left.find({catalog.keyword(row), catalog.noteNumber(row)});
        if (it == left.end() || it->second == 0) {
            continue;
        }
        --it->second;
        --toPrint;
        const std::string_view keyword = catalog.keyword(row);
        std::fwrite(keyword.data(), 1, keyword.size(), out);
        std::fprintf(out, "\t%d.dbs\n", static_cast<int>(catalog.noteNumber(row)));
    }
    return std::fflush(out) == 0 && !std::ferror(out);
}

}  // namespace

int SearchFromCommandLine(std::string_view word, std::FILE* out, std::FILE* err) {
    RunState state;
    KeyCatalog catalog;
    SearchResult result;
    try {
        if (!LoadForReading(state, catalog)) {
            say(err, "no collection here: " + state.indexPath() + " does not exist");
            return SearchNotFound;
        }
        result = GlobalSearch(state, catalog, word);
    } catch (const std::exception& e) {
        say(err, e.what());
        return SearchFailed;
    }
    if (!printInCatalogueOrder(catalog, result, out)) {
        say(err, "cannot write the results");
        return SearchFailed;
    }
    if (result.error) {
        say(err, *result.error);
        return SearchFailed;
    }
    return result.rows.empty() ? SearchNotFound : SearchFound;
}

}  // namespace korvani
