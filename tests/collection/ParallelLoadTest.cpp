/*
 * Loads two large generated catalogues and compares them row by row with a plain std::stable_sort
 * over the same data. The generator builds keywords that often collate equal, so a sort that
 * merges its parts wrongly shows as a swapped pair. One test hands the entries straight to the
 * catalogue; the other writes them as an index file and reads it through start-up, with deleted
 * slots mixed in.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "collection/RunState.h"
#include "collection/StartUp.h"
#include "keywords/Collation.h"
#include "keywords/KeyCatalog.h"
#include "support/IndexRecords.h"
#include "support/TempDir.h"

namespace korvani {
namespace {

namespace fs = std::filesystem;

// Keywords that collate equal in many ways: case, accents, the same text again, and long
// shared beginnings that the packed prefixes cannot settle.
std::string variantKeyword(std::mt19937& rng) {
    // The bytes above 0x7F are single-byte accented letters. One literal is split after \xDF
    // because the following e is itself a hex digit and would be read as part of the escape.
    static const std::vector<std::string> stems = {"phone",
                                                   "Phone",
                                                   "PHONE",
                                                   "ph\xF4ne",
                                                   "PH\xD4NE",
                                                   "caf\xE9",
                                                   "CAF\xC9",
                                                   "cafe",
                                                   "smith",
                                                   "\x8Aoup",
                                                   "\x9Aoup",
                                                   "soup",
                                                   "stra\xDF"
                                                   "e",
                                                   "strasse",
                                                   "",
                                                   "a"};
    std::string k = stems[rng() % stems.size()];
    if (rng() % 3 == 0) {
        k = "a long shared beginning " + k;
    }
    if (rng() % 5 == 0) {
        k += static_cast<char>('0' + rng() % 3);
    }
    // The longest result is 24 characters of shared beginning, 7 of "strasse" and one digit,
    // exactly 32, so the cut leaves the present stems whole and only guards longer ones.
    return k.substr(0, 32);
}

TEST(ParallelLoad, ALargeCatalogueKeepsTheOrderOfOneStableSort) {
    std::mt19937 rng(7);
    std::vector<KeyCatalog::Entry> entries;
    for (int i = 0; i < 200000; ++i) {
        // The last field is the loop counter and so differs in every entry; two entries with the
        // same keyword that change places are therefore noticed.
        entries.push_back({variantKeyword(rng), i % 977, i});
    }
    // The copy has to be taken before assign() below, which receives the entries by move.
    std::vector<KeyCatalog::Entry> expected = entries;
    std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) {
        return collateLess(a.keyword, b.keyword);
    });

    KeyCatalog catalog;
    catalog.assign(std::move(entries));
    ASSERT_EQ(catalog.count(), static_cast<int>(expected.size()));
    for (int row = 0; row < catalog.count(); ++row) {
        const auto& e = expected[static_cast<std::size_t>(row)];
        ASSERT_EQ(catalog.position(row), e.position) << "row " << row;
        ASSERT_EQ(catalog.keyword(row), e.keyword) << "row " << row;
        ASSERT_EQ(catalog.noteNumber(row), e.noteNumber) << "row " << row;
    }
    EXPECT_TRUE(catalog.inOrder());
}

TEST(ParallelLoad, StartUpReadsALargeIndexInPartsAsOne) {
    test::TempDir tmp;
    const fs::path dir = fs::canonical(tmp.path());
    std::mt19937 rng(11);
    std::string index;
    std::vector<std::pair<std::string, std::int32_t>> live;  // keyword, position
    std::int32_t lastDeleted = -1;
    for (std::int32_t p = 0; p < 150000; ++p) {
        if (rng() % 50 == 0) {
            // About one record in fifty is a deleted slot. It still takes up a position, so the
            // live records after it keep p as theirs.
            index += test::recordBytes(0, "xxxxx");
            lastDeleted = p;
            continue;
        }
        std::string k = variantKeyword(rng);
        index += test::recordBytes(p + 1, k, -1, static_cast<char>(rng() % 2 ? '#' : '\0'));
        live.emplace_back(std::move(k), p);
    }
    // The temporary stream closes at the end of this statement, so the whole index is on disk
    // before start-up reads it.
    std::ofstream(dir / "dbase.dat", std::ios::binary) << index;
    std::stable_sort(live.begin(), live.end(),
                     [](const auto& a, const auto& b) { return collateLess(a.first, b.first); });

    // Start-up works on the current directory, so the test enters the folder and goes back before
    // the checks, which may return early.
    const fs::path before = fs::current_path();
    fs::current_path(dir);
    RunState state;
    KeyCatalog catalog;
    const int selected = startUp(state, catalog);
    fs::current_path(before);

    EXPECT_EQ(selected, 0);
    EXPECT_EQ(catalog.cache().freeSlot, lastDeleted);
    ASSERT_EQ(catalog.count(), static_cast<int>(live.size()));
    for (int row = 0; row < catalog.count(); ++row) {
        const auto& [keyword, position] = live[static_cast<std::size_t>(row)];
        ASSERT_EQ(catalog.position(row), position) << "row " << row;
        ASSERT_EQ(catalog.keyword(row), keyword) << "row " << row;
        ASSERT_EQ(catalog.noteNumber(row), position + 1) << "row " << row;
    }
}

}  // namespace
}  // namespace korvani
