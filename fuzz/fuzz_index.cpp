// Arbitrary bytes as dbase.dat, loaded by the real start-up into a KeyCatalog.
#include <unistd.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "collection/KeywordOperations.h"
#include "collection/RunState.h"
#include "collection/StartUp.h"
#include "keywords/Collation.h"
#include "keywords/KeyCatalog.h"
#include "keywords/TypeAhead.h"
#include "storage/Errors.h"
#include "storage/Paths.h"

namespace {

using namespace korvani;

// Start-up works in the current directory; libFuzzer's own paths may be relative to the one
// it was started in, so each run goes in and comes back out.
std::string startedIn;

class InWorkDir {
public:
    InWorkDir() { FUZZ_CHECK(::chdir(fuzz::workDir().c_str()) == 0); }
    ~InWorkDir() { FUZZ_CHECK(::chdir(startedIn.c_str()) == 0); }
    InWorkDir(const InWorkDir&) = delete;
    InWorkDir& operator=(const InWorkDir&) = delete;
};

int sign(int v) {
    return (v > 0) - (v < 0);
}

// What a record says, read straight from the bytes: the reference the catalogue must match.
struct Expected {
    std::int32_t note;
    std::string keyword;
    bool deleted;
};

Expected expectedAt(const std::uint8_t* r) {
    const auto n = static_cast<std::uint32_t>(r[0]) | static_cast<std::uint32_t>(r[1]) << 8 |
                   static_cast<std::uint32_t>(r[2]) << 16 | static_cast<std::uint32_t>(r[3]) << 24;
    const std::size_t length = r[4] > 32 ? 32 : r[4];
    std::string keyword(reinterpret_cast<const char*>(r + 5), length);
    const bool deleted = keyword == "xxxxx";
    return {static_cast<std::int32_t>(n), std::move(keyword), deleted};
}

// Type-ahead over the loaded catalogue finds the first row a plain scan finds.
void checkTypeAhead(const KeyCatalog& catalog, std::string_view text) {
    int expected = -1;
    for (int row = 0; row < catalog.count() && !text.empty(); ++row) {
        if (catalog.keyword(row).starts_with(text)) {
            expected = row;
            break;
        }
    }
    FUZZ_CHECK(selectByPrefix(catalog, text) == expected);
}

// A keyword from the input's bytes: up to 40 of them, so some are cut on disk.
std::string keywordFrom(const std::uint8_t* data, std::size_t size, std::minstd_rand& rng) {
    if (size == 0) {
        return "k";
    }
    const std::size_t from = rng() % size;
    const std::size_t length = std::min<std::size_t>(rng() % 41, size - from);
    std::string keyword(reinterpret_cast<const char*>(data + from), length);
    return keyword == "xxxxx" ? "xxxxy" : keyword;
}

// Adds, deletes and renames on the loaded catalogue, then holds the file against it: every
// live row's record says what the row says, every other record is the deleted marker, and
// the free slot (if any) is one of those.
void editAndCompare(RunState& state, KeyCatalog& catalog, const std::uint8_t* data,
                    std::size_t size) {
    std::uint32_t seed = 2166136261u;
    for (std::size_t i = 0; i < size; ++i) {
        seed = (seed ^ data[i]) * 16777619u;
    }
    std::minstd_rand rng(seed | 1u);
    try {
        InWorkDir inside;
        for (int step = 0, steps = static_cast<int>(rng() % 12); step < steps; ++step) {
            const int n = catalog.count();
            switch (rng() % 3) {
                case 0:
                    addKeywordEntry(state, catalog, keywordFrom(data, size, rng),
                                    std::to_string(static_cast<std::int32_t>(rng())));
                    break;
                case 1:
                    if (n > 0) {
                        deleteKeywordEntry(state, catalog, static_cast<int>(rng() % n));
                    }
                    break;
                default:
                    if (n > 0) {
                        const int row = static_cast<int>(rng() % n);
                        const std::string was(catalog.keyword(row));
                        catalog.replaceKeyword(row, keywordFrom(data, size, rng));
                        rewriteKeywordEntry(state, catalog, row, was);
                    }
                    break;
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "edit failed: %s\n", e.what());
        FUZZ_CHECK(false);
    }

    const std::string bytes = fuzz::readBytes(fuzz::inWorkDir(IndexFileName));
    const std::size_t records = bytes.size() / 37;
    FUZZ_CHECK(bytes.size() == 37 * records || records == size / 37);
    std::vector<int> rowAt(records, -1);
    for (int row = 0; row < catalog.count(); ++row) {
        const auto p = static_cast<std::size_t>(catalog.position(row));
        FUZZ_CHECK(p < records && rowAt[p] == -1);
        rowAt[p] = row;
    }
    const auto* raw = reinterpret_cast<const std::uint8_t*>(bytes.data());
    for (std::size_t p = 0; p < records; ++p) {
        const Expected onDisk = expectedAt(raw + 37 * p);
        if (rowAt[p] < 0) {
            FUZZ_CHECK(onDisk.deleted);  // not listed: marked deleted, now or before
            continue;
        }
        FUZZ_CHECK(onDisk.note == catalog.noteNumber(rowAt[p]));
        FUZZ_CHECK(onDisk.keyword == catalog.keyword(rowAt[p]).substr(0, 32));
    }
    if (catalog.cache().freeSlot != -1) {
        const auto p = static_cast<std::size_t>(catalog.cache().freeSlot);
        FUZZ_CHECK(p < records && rowAt[p] == -1);
        FUZZ_CHECK(expectedAt(raw + 37 * p).deleted);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A first start writes the settings file (datadir = the work directory) and the
    // introduction note, which every later run reuses.
    startedIn = currentDirectory();
    InWorkDir inside;
    RunState state;
    KeyCatalog catalog;
    FUZZ_CHECK(startUp(state, catalog) == 0);
    FUZZ_CHECK(catalog.count() == 1 && catalog.keyword(0) == IntroKeyword);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::writeBytes(fuzz::inWorkDir(IndexFileName), data, size);

    RunState state;
    KeyCatalog catalog;
    int selected = -2;
    bool fragmentReported = false;
    try {
        InWorkDir inside;
        selected = startUp(state, catalog);
    } catch (const InOutError& e) {
        FUZZ_CHECK(e.code() == InOutError::ReadBeyondEnd);
        FUZZ_CHECK(std::string(e.what()) == "Read beyond end of file");
        fragmentReported = true;
    }
    FUZZ_CHECK(fragmentReported == (size % 37 != 0));
    if (!fragmentReported) {
        FUZZ_CHECK(selected == (catalog.empty() ? -1 : 0));
    }

    // Every whole record counts, even when a fragment follows them.
    const std::size_t records = size / 37;
    std::vector<Expected> expected;
    std::int32_t freeSlot = -1;
    std::size_t live = 0;
    for (std::size_t p = 0; p < records; ++p) {
        expected.push_back(expectedAt(data + 37 * p));
        if (expected.back().deleted) {
            freeSlot = static_cast<std::int32_t>(p);
        } else {
            ++live;
        }
    }
    FUZZ_CHECK(catalog.cache().freeSlot == freeSlot);
    FUZZ_CHECK(static_cast<std::size_t>(catalog.count()) == live);

    std::vector<bool> seen(records, false);
    const int n = catalog.count();
    for (int i = 0; i < n; ++i) {
        const std::int32_t pos = catalog.position(i);
        FUZZ_CHECK(pos >= 0 && static_cast<std::size_t>(pos) < records);
        FUZZ_CHECK(!seen[static_cast<std::size_t>(pos)]);
        seen[static_cast<std::size_t>(pos)] = true;
        const Expected& e = expected[static_cast<std::size_t>(pos)];
        const std::string_view keyword = catalog.keyword(i);
        FUZZ_CHECK(!e.deleted && keyword != "xxxxx");
        FUZZ_CHECK(keyword.size() <= 32);
        FUZZ_CHECK(keyword == e.keyword);
        FUZZ_CHECK(catalog.noteNumber(i) == e.note);
        FUZZ_CHECK(catalog.noteText(i) == std::to_string(e.note));

        if (i > 0) {
            const std::string_view before = catalog.keyword(i - 1);
            const int c = collate(before, keyword);
            FUZZ_CHECK(c <= 0);
            FUZZ_CHECK(sign(collate(keyword, before)) == -sign(c));
            // Equal keys keep the order of their records.
            FUZZ_CHECK(c != 0 || catalog.position(i - 1) < pos);
        }
        FUZZ_CHECK(collate(keyword, keyword) == 0);

        // A keyword added now would go after every equal one and before the next greater.
        const int row = catalog.sortedRow(keyword);
        FUZZ_CHECK(row > i && row <= n);
        FUZZ_CHECK(collate(catalog.keyword(row - 1), keyword) == 0);
        FUZZ_CHECK(row == n || collate(keyword, catalog.keyword(row)) < 0);

        // Beginnings of the keywords themselves, and the same with the last letter's case
        // flipped, which must only ever match exactly.
        if (i < 16 && !keyword.empty()) {
            std::string text(keyword.substr(0, 1 + data[0] % keyword.size()));
            checkTypeAhead(catalog, text);
            text.back() = static_cast<char>(text.back() ^ 0x20);
            checkTypeAhead(catalog, text);
        }
    }
    checkTypeAhead(catalog, "");
    if (size > 0) {
        checkTypeAhead(catalog, fuzz::bytesOf(data + size / 2, size - size / 2 > 3 ? 3 : 1));
    }
    editAndCompare(state, catalog, data, size);
    return 0;
}
