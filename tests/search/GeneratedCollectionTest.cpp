// The collection generator the benchmarks and the large-collection tests stand on: what it
// writes is a collection the program opens, and its planted words are where it says.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "collection/RunState.h"
#include "collection/StartUp.h"
#include "keywords/KeyCatalog.h"
#include "search/GlobalSearch.h"
#include "support/GeneratedCollection.h"
#include "support/TempDir.h"

namespace korvani {
namespace {

namespace fs = std::filesystem;
using test::readFile;

TEST(MakeCollection, ASmallCollectionOpensAndItsPlantedWordIsInExactlyItsNotes) {
    test::TempDir dir;
    std::string why;
    ASSERT_TRUE(test::generatedCollection(
        "--keywords 400 --seed 5 --plant zorblatt=7 --plant qwxnothere=0", dir.path(), why))
        << why;

    const test::ScopedChdir into(dir.path());
    RunState state;
    state.startDir = dir.path();
    KeyCatalog catalog;
    startUp(state, catalog);
    EXPECT_EQ(catalog.count(), 400);
    const std::string index = readFile(dir.file("dbase.dat"));
    EXPECT_EQ(index.size(), 408u * 37);  // 2% of the records deleted

    // Every note is Windows-1252 text in CR LF lines, within the size a note may have.
    std::set<std::int32_t> holding;
    bool eightBit = false;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        if (entry.path().extension() != ".dbs") {
            continue;
        }
        const std::string text = readFile(entry.path());
        SCOPED_TRACE(entry.path().filename().string());
        ASSERT_LE(text.size(), 32758u);
        for (std::size_t i = 0; i < text.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            ASSERT_FALSE(c == '\n' && (i == 0 || text[i - 1] != '\r')) << "a lone LF at " << i;
            ASSERT_FALSE(c == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))
                << "a lone CR at " << i;
            ASSERT_FALSE(c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D || c == 0)
                << "byte " << int(c) << " at " << i;
            eightBit = eightBit || c >= 0x80;
        }
        if (text.find("zorblatt") != std::string::npos) {
            holding.insert(std::stoi(entry.path().stem().string()));
        }
    }
    EXPECT_TRUE(eightBit);
    EXPECT_EQ(holding.size(), 7u);

    // The search finds the word in those notes and no others, and in no keyword.
    const SearchResult found = globalSearch(state, catalog, "zorblatt");
    ASSERT_FALSE(found.error) << *found.error;
    std::set<std::int32_t> listed;
    for (const SearchHit& hit : found.rows) {
        EXPECT_EQ(hit.keyword.find("zorblatt"), std::string::npos) << hit.keyword;
        listed.insert(hit.noteNumber);
    }
    EXPECT_EQ(listed, holding);
    EXPECT_TRUE(globalSearch(state, catalog, "qwxnothere").rows.empty());
}

// The benchmarks keep what they made and compare figures across runs: the same arguments must
// give the same collection, byte for byte.
TEST(MakeCollection, TheSameArgumentsGiveTheSameBytes) {
    test::TempDir first;
    test::TempDir second;
    for (const test::TempDir* into : {&first, &second}) {
        const std::string command = "'" + test::makeCollectionTool().string() + "' '" +
                                    into->path() +
                                    "' --keywords 300 --seed 9 --plant zorblatt=4 >/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    int notes = 0;
    for (const auto& entry : fs::directory_iterator(first.path())) {
        const std::string name = entry.path().filename().string();
        if (name == "korvani.ini") {
            continue;  // names its own folder
        }
        EXPECT_EQ(readFile(entry.path()), readFile(second.file(name))) << name;
        notes += entry.path().extension() == ".dbs";
    }
    EXPECT_EQ(notes, 231);  // 0.dbs and a note to about 1.3 keywords
}

}  // namespace
}  // namespace korvani
