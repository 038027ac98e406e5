/*
 * Loads the catalogue, collects the matching rows, prints them and turns the outcome into an exit
 * status. Exceptions from loading or searching end it before anything is printed, while an error
 * carried in the result is reported after its rows.
 */
#include "catalogue/CommandLineSearch.h"

#include <exception>
#include <string>

#include "catalogue/GlobalSearch.h"
#include "catalogue/KeyCatalog.h"
#include "catalogue/RunState.h"
#include "catalogue/StartUp.h"

namespace korvani {
namespace {

void say(std::FILE* err, const std::string& message) {
    std::fprintf(err, "korvani: %s\n", message.c_str());
}

bool printRows(const KeyCatalog& catalog, const SearchRows& found, std::FILE* out) {
    for (const int row : found.rows) {
        const std::string_view keyword = catalog.keyword(row);
        std::fwrite(keyword.data(), 1, keyword.size(), out);
        std::fprintf(out, "\t%d.dbs\n", static_cast<int>(catalog.noteNumber(row)));
    }
    // Output is buffered, so a full disk may show only at the flush; ferror catches writes that
    // failed earlier.
    return std::fflush(out) == 0 && !std::ferror(out);
}

}  // namespace

int SearchFromCommandLine(std::string_view word, std::FILE* out, std::FILE* err) {
    RunState state;
    KeyCatalog catalog;
    SearchRows result;
    try {
        if (!LoadForReading(state, catalog)) {
            say(err, "no collection here: " + state.indexPath() + " does not exist");
            return SearchNotFound;
        }
        result = SearchCatalogueRows(state, catalog, word);
    } catch (const std::exception& e) {
        say(err, e.what());
        return SearchFailed;
    }
    // Printing comes before the error check so that hits found before a failing note still reach
    // out.
    if (!printRows(catalog, result, out)) {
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
