#include "collection/CollectionCodePage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "collection/StartUp.h"
#include "keywords/Collation.h"
#include "keywords/KeyCatalog.h"
#include "keywords/TypeAhead.h"
#include "note/FindNext.h"
#include "storage/Errors.h"
#include "support/CodePageScope.h"
#include "support/IndexRecords.h"
#include "support/TempDir.h"

namespace korvani {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::recordBytes;
using test::writeFile;

TEST(CollectionCodePage, FollowsTheLocalesLanguage) {
    const std::pair<const char*, int> cases[] = {
        {"ru_RU.UTF-8", 1251},
        {"uk_UA.UTF-8", 1251},
        {"pl_PL.UTF-8", 1250},
        {"cs_CZ", 1250},
        {"el_GR.UTF-8", 1253},
        {"tr_TR.UTF-8", 1254},
        {"he_IL.UTF-8", 1255},
        {"ar_EG.UTF-8", 1256},
        {"lt_LT.UTF-8", 1257},
        {"vi_VN", 1258},
        {"th_TH.UTF-8", 874},
        {"ja_JP.UTF-8", 65001},
        {"zh_CN.GB18030", 65001},
        {"hi_IN", 65001},
        {"de_DE.UTF-8", 1252},
        {"en_US.UTF-8", 1252},
        {"C", 1252},
        {"POSIX", 1252},
        {"C.UTF-8", 1252},
        {"", 1252},
        {"sr_RS@latin", 1251},
    };
    for (const auto& [locale, codePage] : cases) {
        EXPECT_EQ(codePageForLocale(locale), codePage) << locale;
    }
}

TEST(CollectionCodePage, ReadsTheNamesAUserGivesIt) {
    EXPECT_EQ(parseCodePage("1251"), 1251);
    EXPECT_EQ(parseCodePage("cp1250"), 1250);
    EXPECT_EQ(parseCodePage("Windows-1253"), 1253);
    EXPECT_EQ(parseCodePage("utf-8"), 65001);
    EXPECT_EQ(parseCodePage("65001"), 65001);
    EXPECT_EQ(parseCodePage("874"), 874);
    for (const char* refused : {"932", "cp936", "1259", "", "12511", "-1251", "utf-16"}) {
        EXPECT_FALSE(parseCodePage(refused)) << refused;
    }
}

class CodePageStartUp : public ::testing::Test {
protected:
    ~CodePageStartUp() override { useCollectionEncoding(TextEncoding::windows1252()); }

    void start(int ofLocale, int asked = 0) {
        state = RunState{};
        catalog = KeyCatalog{};
        state.codePageOfLocale = ofLocale;
        state.codePageAsked = asked;
        startUp(state, catalog);
    }
    std::string ini(const std::string& more = "") const {
        return "[defaults]\r\ndatadir=" + dir_.string() + "\r\nfilecount=0\r\n" + more;
    }
    fs::path at(const std::string& name) const { return dir_ / name; }
    std::vector<std::string> keywords() const {
        std::vector<std::string> out;
        for (int i = 0; i < catalog.count(); ++i) {
            out.emplace_back(catalog.keyword(i));
        }
        return out;
    }

    test::TempDir tmp_;
    fs::path dir_ = fs::canonical(tmp_.path());
    test::ScopedChdir into_{dir_.string()};
    RunState state;
    KeyCatalog catalog;
};

// A first start writes the code page the locale's language asks for, or the one asked for;
// Windows-1252 writes no key, so those files stay as they always were.
TEST_F(CodePageStartUp, AFirstStartWritesTheCodePageOnlyWhenItIsNotWindows1252) {
    start(1251);
    EXPECT_EQ(readFile(at("korvani.ini")), ini("codepage=1251\r\n"));
    EXPECT_EQ(collectionEncoding().number(), 1251);
    fs::remove(at("korvani.ini"));
    start(1251, 65001);
    EXPECT_EQ(readFile(at("korvani.ini")), ini("codepage=65001\r\n"));
    fs::remove(at("korvani.ini"));
    start(1252);
    EXPECT_EQ(readFile(at("korvani.ini")), ini());
    EXPECT_EQ(collectionEncoding().number(), 1252);
    // Another locale later changes nothing: the collection keeps what it has.
    start(1253);
    EXPECT_EQ(readFile(at("korvani.ini")), ini());
    EXPECT_EQ(collectionEncoding().number(), 1252);
}

// A collection made elsewhere, without the key, takes the one the command line names; one that
// names another, or one this program cannot keep, is refused with nothing written.
TEST_F(CodePageStartUp, TheCommandLineNamesACodePageOnlyWhereTheSettingsNameNone) {
    writeFile(at("korvani.ini"), ini());
    writeFile(at("dbase.dat"), recordBytes(0, "\xD2\xE5\xEB\xE5\xF4\xEE\xED"));
    start(1252, 1251);
    EXPECT_EQ(readFile(at("korvani.ini")), ini("codepage=1251\r\n"));
    EXPECT_EQ(keywords(), std::vector<std::string>{"\xD2\xE5\xEB\xE5\xF4\xEE\xED"});

    try {
        start(1252, 1250);
        FAIL() << "opened as Windows-1250";
    } catch (const PlatformError& e) {
        EXPECT_STREQ(e.what(),
                     "This collection keeps its text in Windows-1251 (codepage=1251 in "
                     "korvani.ini), so it is not opened as Windows-1250: its notes would read as "
                     "other letters. Nothing was changed.");
    }
    writeFile(at("korvani.ini"), ini("codepage=932\r\n"));
    try {
        start(1252);
        FAIL() << "opened in a double-byte code page";
    } catch (const PlatformError& e) {
        EXPECT_STREQ(e.what(),
                     "korvani.ini gives the code page 932, which Korvani cannot keep text in: it "
                     "keeps 874, 1250 to 1258, or 65001 for UTF-8. Double-byte code pages (932, "
                     "936, 949, 950) are not kept. Nothing in the collection was read or "
                     "changed.");
    }
    EXPECT_EQ(readFile(at("korvani.ini")), ini("codepage=932\r\n"));
}

// The list of a Windows-1251 collection is in Russian order, not the bytes' nor Windows-1252's,
// loaded or inserted; type-ahead finds a keyword by its first letters.
TEST_F(CodePageStartUp, A1251CollectionSortsAsRussianDoes) {
    const std::string apple = "\xFF\xE1\xEB\xEE\xEA\xEE";  // яблоко
    const std::string tree = "\xA8\xEB\xEA\xE0";           // Ёлка
    const std::string spruce = "\xE5\xEB\xEA\xE0";         // елка
    const std::string banana = "\xE1\xE0\xED\xE0\xED";     // банан
    const std::string beetle = "\xE6\xF3\xEA";             // жук
    const std::string Banana = "\xC1\xC0\xCD\xC0\xCD";     // БАНАН
    writeFile(at("korvani.ini"), ini("codepage=1251\r\n"));
    writeFile(at("dbase.dat"), recordBytes(0, "Double click here for an intro") +
                                   recordBytes(1, apple) + recordBytes(2, tree) +
                                   recordBytes(3, Banana) + recordBytes(4, beetle) +
                                   recordBytes(5, banana) + recordBytes(6, spruce));
    start(1252);
    // Case aside, equal keys keep their order in the index; ё follows е as an accent does.
    EXPECT_EQ(keywords(), (std::vector<std::string>{Banana, banana, spruce, tree, beetle, apple,
                                                    "Double click here for an intro"}));
    const std::string hedgehog = "\xE5\xE6";  // еж
    EXPECT_EQ(catalog.insertSorted(hedgehog, 7, 7), 2);
    EXPECT_EQ(selectByPrefix(catalog, "\xE6\xF3"), 5);
    EXPECT_EQ(selectByPrefix(catalog, "\xC1\xC0"), 0);
    EXPECT_EQ(selectByPrefix(catalog, "\xE1\xC0"), -1);  // type-ahead keeps to letter case
}

// In UTF-8 a keyword longer than a record is cut at a character's end, never inside one.
TEST_F(CodePageStartUp, AUtf8KeywordIsCutAtACharactersEnd) {
    const test::CodePageScope scope(65001);
    std::string seventeen;
    for (int i = 0; i < 17; ++i) {
        seventeen += "Ж";  // two bytes each
    }
    const auto record = TKeyRecord{1, seventeen}.encode();
    EXPECT_EQ(record[4], 32);
    std::string bytes32(reinterpret_cast<const char*>(record.data()) + 5, 32);
    EXPECT_EQ(bytes32, seventeen.substr(0, 32));
    const auto odd = TKeyRecord{1, "a" + seventeen}.encode();
    EXPECT_EQ(odd[4], 31);  // the sixteenth Ж would end at byte 33
}

// In UTF-8 a byte of a character is no match, forwards or back; a single-byte code page
// finds any byte.
TEST(CollectionCodePage, FindsNoMatchInsideAUtf8Character) {
    const std::string text = "\xD0\x9F\xD1\x80 \x9F";  // "Пр " and a stray byte
    {
        const test::CodePageScope scope(65001);
        const auto next = findNext(text, {}, "\x9F");
        ASSERT_TRUE(next);
        EXPECT_EQ(next->start, 5);
        const auto previous = findPrevious(text, {5, 0}, "\x9F");
        EXPECT_FALSE(previous);
        EXPECT_EQ(findNext(text, {}, "\xD0\x9F")->start, 0);
    }
    const test::CodePageScope scope(1251);
    EXPECT_EQ(findNext(text, {}, "\x9F")->start, 1);
}

// Keywords that trip a sort key made from each character's own: case pairs, accents and
// letters with them, digits, punctuation and spaces, letters that are two (æ, ß) or sort as
// two (Czech ch, Vietnamese ă), combining marks, control bytes, mixed scripts, a cut keyword.
const char* const Tricky[] = {
    "",
    " ",
    "  a",
    "a",
    "A",
    "a b",
    "ab",
    "a-b",
    "a.b",
    "a'b",
    "a1",
    "a10",
    "a2",
    "1",
    "10",
    "9",
    "0x",
    "#1",
    "&",
    "+",
    "~",
    "\x01",
    "a\x01"
    "b",
    "\x7F",
    "abc",
    "ABC",
    "Abc",
    "aBc",
    "résumé",
    "resume",
    "Résumé",
    "rèsume",
    "cote",
    "côte",
    "coté",
    "côté",
    "Müller",
    "Muller",
    "Mueller",
    "mull",
    "æble",
    "aeble",
    "Ærø",
    "straße",
    "strasse",
    "STRASSE",
    "łódź",
    "lodz",
    "Łódź",
    "chata",
    "cesta",
    "hrad",
    "ch",
    "h",
    "cz",
    "İstanbul",
    "istanbul",
    "ıstanbul",
    "Işık",
    "ışık",
    "Привет",
    "привет",
    "ПРИВЕТ",
    "Прибой",
    "ёлка",
    "Ёлка",
    "елка",
    "ель",
    "йод",
    "иод",
    "йогурт",
    "Ж",
    "ж1",
    "жук",
    "Καλημέρα",
    "καλημερα",
    "ΚΑΛΗΜΕΡΑ",
    "Κάλυμμα",
    "άλφα",
    "αλφα",
    "ωμέγα",
    "שָׁלוֹם",
    "שלום",
    "שלט",
    "مرحبا",
    "مرحب",
    "سلام",
    "ข้าว",
    "เขา",
    "ไก่",
    "กา",
    "Việt",
    "Viet",
    "ăn",
    "an",
    "az",
    "đi",
    "di",
    "a\xCC\x81",
    "á",
    "e\xCC\x80",
    "ü1",
    "u1",
    "ÿ",
    "y",
    "Œuvre",
    "oeuvre",
    "™",
    "€5",
    "日本語",
    "😀",
    "Ab Привет",
    "Привет Ab",
    "Project Apollo meeting notes Jan",
    "Project Apollo meeting notes Ja",
    "ЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖ",
    "ЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖ",
    "жжжжжжжжжжжжжжжЁ",
    "жжжжжжжжжжжжжжже",
};

// Every table key against every other, for each code page ICU sorts: the table's order is
// ICU's own, keyword for keyword. Returns how many keywords the table took.
std::size_t expectQuickKeysOrderAsIcu(int codePage) {
    const test::CodePageScope scope(codePage);
    const TextEncoding& code = collectionEncoding();
    std::vector<std::string> words;
    std::vector<std::string> characters;
    for (const char* w : Tricky) {
        words.push_back(code.fromUtf8(w));
        const std::string& bytes = words.back();
        for (std::size_t i = 0; i < bytes.size();) {
            std::size_t n = 1;
            if (code.isUtf8()) {
                char32_t c = 0;
                n = code.decode(bytes, i, c);
            }
            characters.push_back(bytes.substr(i, n));
            i += n;
        }
    }
    // And short words of those characters at random, the same every run.
    std::mt19937 random(static_cast<unsigned>(codePage));
    for (int w = 0; w < 600; ++w) {
        std::string word;
        for (int n = static_cast<int>(random() % 6); n > 0; --n) {
            word += characters[random() % characters.size()];
        }
        words.push_back(word);
    }
    QuickSortKeys::Used used;
    for (const std::string& w : words) {
        QuickSortKeys::markUsed(w, used);
    }
    const QuickSortKeys quick(used);
    std::vector<std::string> quickKeys;
    std::vector<std::string> icuKeys;
    std::vector<const std::string*> quickWords;
    for (const std::string& w : words) {
        std::string key;
        if (quick.append(w, key)) {
            quickKeys.push_back(key);
            icuKeys.emplace_back();
            appendSortKey(w, icuKeys.back());
            quickWords.push_back(&w);
        } else {
            EXPECT_TRUE(key.empty());
        }
    }
    int wrong = 0;
    for (std::size_t a = 0; a < quickKeys.size(); ++a) {
        for (std::size_t b = 0; b < quickKeys.size(); ++b) {
            const int byTable = quickKeys[a].compare(quickKeys[b]);
            const int byIcu = icuKeys[a].compare(icuKeys[b]);
            if ((byTable > 0) - (byTable < 0) != (byIcu > 0) - (byIcu < 0) && ++wrong <= 5) {
                ADD_FAILURE() << codePage << ": \"" << code.toUtf8(*quickWords[a]) << "\" vs \""
                              << code.toUtf8(*quickWords[b]) << "\" by the table " << byTable
                              << ", by ICU " << byIcu;
            }
        }
    }
    EXPECT_EQ(wrong, 0) << codePage;
    return quickKeys.size();
}

TEST(CollectionCodePage, QuickSortKeysOrderAsIcuDoes) {
    for (const int n : {874, 1250, 1251, 1253, 1254, 1255, 1256, 1257, 1258, 65001}) {
        const std::size_t taken = expectQuickKeysOrderAsIcu(n);
        // Most of the random words are plain letters; Thai shifts punctuation out of the
        // letters' way, which leaves all its keys to ICU.
        if (n != 874) {
            EXPECT_GT(taken, 300u) << n;
        }
    }
    const test::CodePageScope scope(65001);
    QuickSortKeys::Used used;
    for (const char* w : {"Привет", "a\xCC\x81", "æble", "日本語", "\xD0"}) {
        QuickSortKeys::markUsed(w, used);
    }
    const QuickSortKeys quick(used);
    std::string key;
    EXPECT_TRUE(quick.append("Привет", key));
    // A combining mark, a letter that expands, a character past U+07FF, a cut character.
    for (const char* w : {"a\xCC\x81", "æble", "日本語", "\xD0"}) {
        EXPECT_FALSE(quick.append(w, key)) << w;
    }
}

// Czech sorts "ch" as a letter after "h": neither the c nor the h of it can be taken alone.
TEST(CollectionCodePage, QuickSortKeysLeaveContractionsToIcu) {
    // A fresh process: this one may have opened its 1250 collator for another language.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::setenv("LC_ALL", "cs_CZ.UTF-8", 1);
            const test::CodePageScope scope(1250);
            QuickSortKeys::Used used;
            for (const char* w : {"chata", "hrad", "cesta"}) {
                QuickSortKeys::markUsed(w, used);
            }
            const QuickSortKeys quick(used);
            std::string key;
            const bool ok = quick.usable() && !quick.append("chata", key) &&
                            !quick.append("hrad", key) && quick.append("cesta", key) &&
                            collate("hrad", "chata") < 0 && collate("chata", "cesta") > 0;
            std::exit(ok && expectQuickKeysOrderAsIcu(1250) > 100 && !::testing::Test::HasFailure()
                          ? 0
                          : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// A load large enough for the table, its keywords mostly plain letters with a few that ICU
// keys, sorts as ICU does, equal keywords in the order of the index; so does one with many of
// those few.
TEST(CollectionCodePage, ALoadOfTableAndIcuKeysSortsAsIcuDoes) {
    const test::CodePageScope scope(65001);
    const char* const letters[] = {"а", "Б", "в", "ё", "е", "Е", "й", "и", "ж", " ", "1", "z"};
    const char* const others[] = {"æble", "日本語", "е\xCC\x88лка", "ß", "\xD0"};
    constexpr int Count = 20000;
    for (const int every : {400, 3}) {
        std::mt19937 random(7);
        std::vector<KeyCatalog::Entry> entries;
        std::vector<std::pair<std::string, int>> expected;
        for (int i = 0; i < Count; ++i) {
            std::string w;
            if (i % every == 0) {
                w = others[random() % std::size(others)];
            }
            for (int n = 1 + static_cast<int>(random() % 4); n > 0; --n) {
                w += letters[random() % std::size(letters)];
            }
            entries.push_back({w, i, i});
            expected.emplace_back();
            appendSortKey(w, expected.back().first);
            expected.back().second = i;
        }
        std::stable_sort(expected.begin(), expected.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        KeyCatalog catalog;
        catalog.assign(entries);
        ASSERT_EQ(catalog.count(), Count);
        for (int row = 0; row < Count; ++row) {
            ASSERT_EQ(catalog.position(row), expected[static_cast<std::size_t>(row)].second)
                << every << " row " << row << ": " << catalog.keyword(row);
        }
    }
}

// Sort keys order as collate does, in each code page ICU sorts.
TEST(CollectionCodePage, SortKeysAgreeWithTheComparison) {
    for (const int n : {1251, 1253, 65001}) {
        const test::CodePageScope scope(n);
        const TextEncoding& code = collectionEncoding();
        std::vector<std::string> words;
        for (const char* w : {"Καλημέρα", "καλημερα", "Привет", "привет", "Müller", "muller",
                              "日本語", "abc", "ABC", "ёлка", "елка", "Ж"}) {
            words.push_back(code.fromUtf8(w));
        }
        for (const auto& a : words) {
            for (const auto& b : words) {
                std::string ka;
                std::string kb;
                appendSortKey(a, ka);
                appendSortKey(b, kb);
                const int byKey = ka < kb ? -1 : ka > kb ? 1 : 0;
                const int byCollate = collate(a, b);
                EXPECT_EQ(byKey, (byCollate > 0) - (byCollate < 0)) << n << ": " << a << " " << b;
            }
        }
    }
}

}  // namespace
}  // namespace korvani
