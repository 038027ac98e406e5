#include "catalogue/CollectionCodePage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "catalogue/Collation.h"
#include "catalogue/FindNext.h"
#include "catalogue/StartUp.h"
#include "catalogue/TypeAhead.h"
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
        EXPECT_EQ(CodePageForLocale(locale), codePage) << locale;
    }
}

TEST(CollectionCodePage, ReadsTheNamesAUserGivesIt) {
    EXPECT_EQ(ParseCodePage("1251"), 1251);
    EXPECT_EQ(ParseCodePage("cp1250"), 1250);
    EXPECT_EQ(ParseCodePage("Windows-1253"), 1253);
    EXPECT_EQ(ParseCodePage("utf-8"), 65001);
    EXPECT_EQ(ParseCodePage("65001"), 65001);
    EXPECT_EQ(ParseCodePage("874"), 874);
    for (const char* refused : {"932", "cp936", "1259", "", "12511", "-1251", "utf-16"}) {
        EXPECT_FALSE(ParseCodePage(refused)) << refused;
    }
}

class CodePageStartUp : public ::testing::Test {
protected:
    ~CodePageStartUp() override { useCollectionEncoding(TextEncoding::windows1252()); }

    void start(int ofLocale, int asked = 0) {
        state = RunState{};
        catalog = KeyCatalog{};
        state.CodePageOfLocale = ofLocale;
        state.CodePageAsked = asked;
        StartUp(state, catalog);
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
    EXPECT_EQ(SelectByPrefix(catalog, "\xE6\xF3"), 5);
    EXPECT_EQ(SelectByPrefix(catalog, "\xC1\xC0"), 0);
    EXPECT_EQ(SelectByPrefix(catalog, "\xE1\xC0"), -1);  // type-ahead keeps to letter case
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
        const auto next = FindNext(text, {}, "\x9F");
        ASSERT_TRUE(next);
        EXPECT_EQ(next->start, 5);
        const auto previous = FindPrevious(text, {5, 0}, "\x9F");
        EXPECT_FALSE(previous);
        EXPECT_EQ(FindNext(text, {}, "\xD0\x9F")->start, 0);
    }
    const test::CodePageScope scope(1251);
    EXPECT_EQ(FindNext(text, {}, "\x9F")->start, 1);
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
