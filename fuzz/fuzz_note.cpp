// Arbitrary bytes as a note file: the load (line breaks, NUL, size limit) and the two
// searches of a note, against plain std::string_view::find on the loaded text.
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "collection/RunState.h"
#include "keywords/KeyCatalog.h"
#include "note/FindNext.h"
#include "search/GlobalSearch.h"
#include "storage/Errors.h"
#include "storage/NoteFile.h"

namespace {

using namespace korvani;

// Every line break as one LF, by a different road than the loader's: pairs first, then the
// lone CRs; LFs are already LFs.
std::string asLf(std::string_view text) {
    std::string pairs;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        }
        pairs += text[i];
    }
    for (char& c : pairs) {
        if (c == '\r') {
            c = '\n';
        }
    }
    return pairs;
}

void checkNormalized(std::string_view raw, const std::string& text) {
    FUZZ_CHECK(text.find('\0') == std::string::npos);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            FUZZ_CHECK(i + 1 < text.size() && text[i + 1] == '\n');
        } else if (text[i] == '\n') {
            FUZZ_CHECK(i > 0 && text[i - 1] == '\r');
        }
    }
    // Nothing but the line breaks changed, and nothing after the first NUL survived.
    FUZZ_CHECK(asLf(text) == asLf(raw.substr(0, raw.find('\0'))));
}

// A word for the searches, cut from the input itself so it is often there to be found.
std::string wordFrom(std::string_view bytes) {
    if (bytes.size() < 2) {
        return std::string(bytes);
    }
    const std::size_t length = static_cast<unsigned char>(bytes[0]) % 12;
    const std::size_t at = (static_cast<unsigned char>(bytes[1]) * 131u) % bytes.size();
    return std::string(bytes.substr(at, length));
}

void checkSearches(const std::string* text, const std::string& word) {
    RunState state;
    state.startDir = fuzz::workDir();
    KeyCatalog catalog;
    const std::string keyword = "note";
    catalog.insertSorted(keyword, 1, 0);
    const SearchResult result = globalSearch(state, catalog, word);

    const bool keywordHit = !word.empty() && keyword.starts_with(word);
    if (text == nullptr && !keywordHit) {
        // The note cannot be loaded, so the search stops at it.
        FUZZ_CHECK(result.error && *result.error == "Text greater than 32K");
        FUZZ_CHECK(result.rows.empty() && result.selected == -1);
        return;
    }
    const bool hit = keywordHit || (!word.empty() && text->find(word) != std::string::npos);
    FUZZ_CHECK(!result.error);
    FUZZ_CHECK(result.rows.size() == (hit ? 1u : 0u));
    FUZZ_CHECK(result.selected == (hit ? 0 : -1));
    if (hit) {
        FUZZ_CHECK(result.rows[0] == (SearchHit{keyword, 1}));
    }
}

void checkFindNext(const std::string& text, const std::string& word) {
    Selection at{0, 0};
    for (int step = 0; step < 3; ++step) {
        const std::size_t from = static_cast<std::size_t>(at.start + at.length);
        const std::size_t expected = word.empty() ? std::string::npos : text.find(word, from);
        const auto found = findNext(text, at, word);
        if (expected == std::string::npos) {
            FUZZ_CHECK(!found);
            return;
        }
        FUZZ_CHECK(found && found->start == static_cast<std::int64_t>(expected) &&
                   found->length == static_cast<std::int64_t>(word.size()));
        at = *found;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view raw = fuzz::bytesOf(data, size);
    const std::string path = fuzz::inWorkDir(NoteFile::fileName(1));
    fuzz::writeBytes(path, data, size);
    const std::string word = wordFrom(raw);

    // A lone LF: no loaded text can look like this, so every successful load changes it.
    const std::string untouched = "what the buffer held\n";
    std::string buffer = untouched;
    if (size > NoteFile::MaxLoadBytes) {
        bool refused = false;
        try {
            NoteFile::load(path, buffer);
        } catch (const PlatformError& e) {
            FUZZ_CHECK(std::string(e.what()) == "Text greater than 32K");
            refused = true;
        }
        FUZZ_CHECK(refused);
        FUZZ_CHECK(buffer == untouched);
        checkSearches(nullptr, word);
        return 0;
    }

    FUZZ_CHECK(NoteFile::readRaw(path) == raw);
    FUZZ_CHECK(NoteFile::load(path, buffer));
    checkNormalized(raw, buffer);
    // The same file again is no change.
    const std::string loaded = buffer;
    FUZZ_CHECK(!NoteFile::load(path, buffer));
    FUZZ_CHECK(buffer == loaded);

    checkSearches(&buffer, word);
    checkFindNext(buffer, word);
    return 0;
}
