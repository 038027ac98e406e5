#include "search/CommandLineSearch.h"

#include <exception>
#include <string>
#include <vector>

#include "collection/CollectionCodePage.h"
#include "collection/RunState.h"
#include "collection/StartUp.h"
#include "parallel/Crew.h"
#include "parallel/NoteBatch.h"
#include "parallel/SearchPool.h"
#include "search/GlobalSearch.h"
#include "storage/Errors.h"
#include "storage/MappedBytes.h"
#include "storage/Paths.h"
#include "storage/ProfileFile.h"
#include "storage/ReadOnlyFile.h"

namespace korvani {
namespace {

void say(std::FILE* err, const std::string& message) {
    std::fprintf(err, "korvani: %s\n", message.c_str());
}

// Every line in one buffer, written at once; the notes no keyword points to come last.
bool printRows(const RecordSearch& found, const std::vector<std::int32_t>& unfiled,
               TerminalText& terminal, std::FILE* out) {
    std::string lines;
    for (int row = 0; row < found.shown; ++row) {
        lines += terminal.fromCodePage(found.hits.keyword(row));
        lines += '\t';
        lines += std::to_string(found.hits.noteNumber(row));
        lines += ".dbs\n";
    }
    for (const std::int32_t note : unfiled) {
        lines += "(no keyword)\t" + std::to_string(note) + ".dbs\n";
    }
    return std::fwrite(lines.data(), 1, lines.size(), out) == lines.size() &&
           std::fflush(out) == 0 && !std::ferror(out);
}

// The threads that will read the notes start while the index is read, as many as its records
// could need.
void startReaders(std::size_t records) {
    if (Crew* crew = Crew::forThisProcess()) {
        crew->grow(SearchPool::workersFor(records) - 1, prepareNoteReading);
    }
}

// The index is mapped while it is searched: another program cutting it short meanwhile, or a
// disk that cannot give a page of it, ends the search with a message rather than a crash.
class MappedIndexGuard {
public:
    void arm(const std::string& indexPath) {
        guardMappedReads("korvani: " + indexPath +
                             ": the index was cut short or could not be read while it was "
                             "searched\n",
                         SearchFailed);
        armed_ = true;
    }
    ~MappedIndexGuard() {
        if (armed_) {
            unguardMappedReads();
        }
    }

private:
    bool armed_ = false;
};

// A settings file that is there but cannot be read would send the search to the data folder
// its default names and report no collection where there is one.
void requireReadableSettings(RunState& state) {
    const ReadOnlyFile settings(*state.fs, state.settingsPath());
    if (!settings.isOpen() && !settings.missing()) {
        settings.throwFailure();
    }
}

// The number of the last note made, or -1 where the settings do not say.
std::int64_t counterOf(const RunState& state) {
    try {
        if (pathExists(*state.fs, state.settingsPath())) {
            return ProfileFile(state.settingsPath(), *state.fs)
                .readInteger("defaults", "filecount", -1);
        }
    } catch (const std::exception&) {
    }
    return -1;
}

}  // namespace

int searchFromCommandLine(std::string_view terminalWord, TerminalText& terminal, std::FILE* out,
                          std::FILE* err, int codePageAsked) {
    // Platform messages are code-page text; the file names put before them are the system's.
    const auto failed = [&](const std::string& file, const std::exception& e) {
        say(err, (file.empty() ? "" : file + ": ") + terminal.fromCodePage(e.what()));
        return SearchFailed;
    };
    RunState state;
    MappedIndexGuard guard;  // outlives the index
    SearchableIndex index;
    try {
        state.startDir = currentDirectory();
    } catch (const std::exception& e) {
        return failed("", e);
    }
    try {
        requireReadableSettings(state);
    } catch (const std::exception& e) {
        return failed(state.settingsPath(), e);
    }
    try {
        const auto sized = [&](std::size_t records) {
            guard.arm(state.indexPath());
            startReaders(records);
        };
        if (!readIndexForSearch(state, index, sized)) {
            say(err, "no collection here. " + noIndexAdvice(state));
            return SearchNotFound;
        }
    } catch (const std::exception& e) {
        return failed(state.dataDir.empty() ? "" : state.indexPath(), e);
    }
    if (codePageAsked != 0) {
        try {
            const ProfileFile settings(state.settingsPath(), *state.fs);
            const std::string conflict = codePageConflict(settings, codePageAsked);
            if (!conflict.empty()) {
                say(err, terminal.fromCodePage(conflict));
                return SearchFailed;
            }
            useCollectionEncoding(*TextEncoding::find(codePageAsked));
        } catch (const std::exception& e) {
            return failed(state.settingsPath(), e);
        }
    }
    // The collection's code page is known only now.
    std::string problem;
    const auto converted = terminal.toCodePage(terminalWord, problem);
    if (!converted) {
        say(err, "WORD " + problem);
        return SearchFailed;
    }
    const std::string_view word = *converted;
    RecordSearch result;
    std::vector<std::int32_t> unfiled;
    try {
        result = searchIndexRecords(state, index.records(), word);
        if (!result.error && !word.empty()) {
            unfiled = searchUnfiledNotesOfRecords(
                state, index.records(), word,
                noteFilesBesideRecords(state, index.records(), counterOf(state)));
        }
    } catch (const std::exception& e) {
        return failed("", e);
    }
    index = {};
    if (!printRows(result, unfiled, terminal, out)) {
        say(err, "cannot write the results");
        return SearchFailed;
    }
    if (result.error) {
        say(err, terminal.fromCodePage(*result.error));
        return SearchFailed;
    }
    return result.shown == 0 && unfiled.empty() ? SearchNotFound : SearchFound;
}

}  // namespace korvani
