#include "keywords/Collation.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/ucoleitr.h>
#include <unicode/uloc.h>
#include <unicode/unorm2.h>
#include <unicode/uset.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include "storage/LocaleCodePage.h"
#include "storage/TextEncoding.h"

namespace korvani {
namespace {

using Table = std::array<unsigned char, 256>;

// Windows-1252 letters to lower case; everything else stays as it is.
constexpr Table makeCaseFold() {
    Table t{};
    for (int c = 0; c < 256; ++c) {
        t[c] = static_cast<unsigned char>(c);
    }
    for (int c = 'A'; c <= 'Z'; ++c) {
        t[c] = static_cast<unsigned char>(c + 32);
    }
    for (int c = 0xC0; c <= 0xDE; ++c) {
        if (c != 0xD7) {  // the multiplication sign has no lower case
            t[c] = static_cast<unsigned char>(c + 32);
        }
    }
    t[0x8A] = 0x9A;  // S caron
    t[0x8C] = 0x9C;  // OE
    t[0x8E] = 0x9E;  // Z caron
    t[0x9F] = 0xFF;  // Y diaeresis
    return t;
}

// Lower-case Windows-1252 letters to the plain letter they are written on.
constexpr unsigned char baseLetter(unsigned char c) {
    if (c >= 0xE0 && c <= 0xE6) {
        return 'a';  // a with accents, and ae
    }
    if (c >= 0xE8 && c <= 0xEB) {
        return 'e';
    }
    if (c >= 0xEC && c <= 0xEF) {
        return 'i';
    }
    if ((c >= 0xF2 && c <= 0xF6) || c == 0xF8 || c == 0x9C) {
        return 'o';  // o with accents, o slash, oe
    }
    if (c >= 0xF9 && c <= 0xFC) {
        return 'u';
    }
    switch (c) {
        case 0xE7:
            return 'c';
        case 0xF0:
            return 'd';  // eth
        case 0xF1:
            return 'n';
        case 0xFD:
        case 0xFF:
            return 'y';
        case 0xFE:
            return 't';  // thorn
        case 0xDF:
            return 's';  // sharp s
        case 0x9A:
            return 's';
        case 0x9E:
            return 'z';
        default:
            return c;
    }
}

constexpr Table makeBaseFold() {
    constexpr Table lower = makeCaseFold();
    Table t{};
    for (int c = 0; c < 256; ++c) {
        t[c] = baseLetter(lower[c]);
    }
    return t;
}

constexpr Table CaseFold = makeCaseFold();
constexpr Table BaseFold = makeBaseFold();

static_assert(BaseFold['A'] == 'a' && BaseFold[0xC9] == 'e' && BaseFold[0x8A] == 's');
static_assert(CaseFold[0xC9] == 0xE9 && CaseFold[0xD7] == 0xD7 && CaseFold[0x9F] == 0xFF);

// The language whose order a code page's text sorts in: the locale's own when it is one the
// code page is for (Czech and Polish share 1250), else the code page's main language; ICU's
// root order, which puts each script in its alphabetical order, where there is none.
std::string collationLanguage(const TextEncoding& code) {
    const std::string locale = characterLocaleOfEnvironment();
    if (codePageForLocale(locale) == code.number()) {
        return locale.substr(0, locale.find_first_of(".@"));
    }
    switch (code.number()) {
        case 1251:
            return "ru";
        case 1253:
            return "el";
        case 1254:
            return "tr";
        case 1255:
            return "he";
        case 1256:
            return "ar";
        case 1258:
            return "vi";
        case 874:
            return "th";
        default:
            return "";
    }
}

struct IcuCollator {
    IcuCollator(const TextEncoding* c, UCollator* opened) : code(c), collator(opened) {}
    ~IcuCollator() { ucol_close(collator); }
    IcuCollator(const IcuCollator&) = delete;
    IcuCollator& operator=(const IcuCollator&) = delete;

    const TextEncoding* code;
    UCollator* collator;
    // Every contraction and context, as code points; read on first use, which takes ICU
    // milliseconds, so once.
    std::once_flag contractionsRead;
    std::vector<std::u32string> contractions;
};

// One collator per code page, opened on first use; each thread takes its own clone of it.
const IcuCollator& sharedCollator(const TextEncoding& code) {
    static std::mutex lock;
    static std::vector<std::unique_ptr<IcuCollator>> opened;
    const std::lock_guard<std::mutex> held(lock);
    for (const auto& c : opened) {
        if (c->code == &code) {
            return *c;
        }
    }
    UErrorCode status = U_ZERO_ERROR;
    UCollator* collator = ucol_open(collationLanguage(code).c_str(), &status);
    if (U_FAILURE(status)) {
        status = U_ZERO_ERROR;
        collator = ucol_open("", &status);
    }
    if (U_FAILURE(status)) {
        throw std::runtime_error(std::string("no collation for ") + code.name() + ": " +
                                 u_errorName(status));
    }
    // Accents count, letter case never does.
    ucol_setStrength(collator, UCOL_SECONDARY);
    opened.push_back(std::make_unique<IcuCollator>(&code, collator));
    return *opened.back();
}

struct ThreadCollator {
    const TextEncoding* code = nullptr;
    UCollator* collator = nullptr;
    ~ThreadCollator() {
        if (collator != nullptr) {
            ucol_close(collator);
        }
    }
};

UCollator* collatorFor(const TextEncoding& code) {
    thread_local ThreadCollator mine;
    if (mine.code != &code) {
        UErrorCode status = U_ZERO_ERROR;
        UCollator* clone = ucol_clone(sharedCollator(code).collator, &status);
        if (U_FAILURE(status)) {
            throw std::runtime_error(std::string("no collation for ") + code.name());
        }
        if (mine.collator != nullptr) {
            ucol_close(mine.collator);
        }
        mine = {};
        mine.code = &code;
        mine.collator = clone;
    }
    return mine.collator;
}

const std::vector<std::u32string>& contractionsOf(const TextEncoding& code) {
    IcuCollator& shared = const_cast<IcuCollator&>(sharedCollator(code));
    std::call_once(shared.contractionsRead, [&] {
        UErrorCode status = U_ZERO_ERROR;
        USet* set = uset_openEmpty();
        ucol_getContractionsAndExpansions(shared.collator, set, nullptr, true, &status);
        const int32_t items = U_SUCCESS(status) ? uset_getItemCount(set) : 0;
        for (int32_t i = 0; i < items; ++i) {
            UChar32 start = 0;
            UChar32 end = 0;
            UChar text[64];
            UErrorCode itemStatus = U_ZERO_ERROR;
            const int32_t length = uset_getItem(set, i, &start, &end, text, 64, &itemStatus);
            std::u32string points;
            for (int32_t at = 0; U_SUCCESS(itemStatus) && at < length;) {
                UChar32 c = 0;
                U16_NEXT(text, at, length, c);
                points.push_back(static_cast<char32_t>(c));
            }
            // One too long to read is kept as a lone U+FFFF, which no contraction is: then
            // no table is used at all.
            shared.contractions.push_back(U_SUCCESS(itemStatus) ? points : U"\uFFFF");
        }
        if (U_FAILURE(status)) {
            shared.contractions.push_back(U"\uFFFF");
        }
        uset_close(set);
    });
    return shared.contractions;
}

// Code-page text as UTF-16; a keyword is short, so this is mostly the stack.
void toUtf16(const TextEncoding& code, std::string_view text, std::u16string& out) {
    out.clear();
    if (const char32_t* table = code.singleByteTable()) {
        out.resize(text.size());
        for (std::size_t i = 0; i < text.size(); ++i) {
            out[i] = static_cast<char16_t>(table[static_cast<unsigned char>(text[i])]);
        }
        return;
    }
    // UTF-8 through ICU's own converter; a byte that is no UTF-8 sorts as U+FFFD.
    out.resize(text.size());
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                         &length, text.data(), static_cast<int32_t>(text.size()), 0xFFFD, nullptr,
                         &status);
    if (U_SUCCESS(status)) {
        out.resize(static_cast<std::size_t>(length));
        return;
    }
    out.clear();
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = 0;
        i += code.decode(text, i, c);
        if (c >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
}

int icuCollate(const TextEncoding& code, std::string_view a, std::string_view b) {
    UCollator* collator = collatorFor(code);
    if (code.isUtf8()) {
        UErrorCode status = U_ZERO_ERROR;
        const UCollationResult r =
            ucol_strcollUTF8(collator, a.data(), static_cast<int32_t>(a.size()), b.data(),
                             static_cast<int32_t>(b.size()), &status);
        return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
    }
    thread_local std::u16string ua;
    thread_local std::u16string ub;
    toUtf16(code, a, ua);
    toUtf16(code, b, ub);
    const UCollationResult r = ucol_strcoll(collator, ua.data(), static_cast<int32_t>(ua.size()),
                                            ub.data(), static_cast<int32_t>(ub.size()));
    return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
}

int windows1252Collate(std::string_view a, std::string_view b);
std::uint64_t windows1252Prefix(std::string_view a);

}  // namespace

namespace {

struct Elements {
    std::uint32_t primary[4];
    std::uint16_t secondary[4];
    int count = 0;
};

// One character's collation elements, primary and secondary weights only, ignorable ones left
// out; false when it has more than the table keeps.
bool elementsOf(UCollationElements* iterator, char32_t c, Elements& out) {
    UChar units[2];
    int32_t length = 0;
    U16_APPEND_UNSAFE(units, length, static_cast<UChar32>(c));
    UErrorCode status = U_ZERO_ERROR;
    ucol_setText(iterator, units, length, &status);
    std::uint32_t raw[16];
    int n = 0;
    for (;;) {
        const int32_t e = ucol_next(iterator, &status);
        if (U_FAILURE(status) || n == 16) {
            return false;
        }
        if (e == UCOL_NULLORDER) {
            break;
        }
        raw[n++] = static_cast<std::uint32_t>(e);
    }
    // The old 32-bit form: a primary's high half, then a secondary's and a tertiary's high
    // bytes; a second half, marked 0xC0, brings the low half and the secondary's low byte.
    out.count = 0;
    for (int i = 0; i < n; ++i) {
        std::uint32_t p = raw[i] & 0xFFFF0000u;
        std::uint32_t s = raw[i] & 0xFF00u;
        if (i + 1 < n && (raw[i + 1] & 0xC0u) == 0xC0u) {
            ++i;
            p |= raw[i] >> 16;
            s |= (raw[i] & 0xFF00u) >> 8;
        }
        if (p == 0 && s == 0) {
            continue;  // tertiary only, or nothing at all
        }
        if (out.count == 4) {
            return false;
        }
        out.primary[out.count] = p;
        out.secondary[out.count] = static_cast<std::uint16_t>(s);
        ++out.count;
    }
    return true;
}

}  // namespace

bool collatesWithIcu() {
    return !collectionEncoding().isWindows1252();
}

void appendSortKey(std::string_view text, std::string& out) {
    const TextEncoding& code = collectionEncoding();
    UCollator* collator = collatorFor(code);
    thread_local std::u16string units;
    toUtf16(code, text, units);
    const auto length = static_cast<int32_t>(units.size());
    std::uint8_t buffer[256];
    int32_t size = ucol_getSortKey(collator, units.data(), length, buffer, sizeof buffer);
    if (size <= static_cast<int32_t>(sizeof buffer)) {
        out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(size));
        return;
    }
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(size));
    size = ucol_getSortKey(collator, units.data(), length,
                           reinterpret_cast<std::uint8_t*>(out.data() + at), size);
    out.resize(at + static_cast<std::size_t>(size));
}

int collate(std::string_view a, std::string_view b) {
    const TextEncoding& code = collectionEncoding();
    return code.isWindows1252() ? windows1252Collate(a, b) : icuCollate(code, a, b);
}

std::uint64_t collationPrefix(std::string_view a) {
    if (!collatesWithIcu()) {
        return windows1252Prefix(a);
    }
    // The first eight bytes of the sort key, big-endian, missing ones as 0.
    thread_local std::string key;
    key.clear();
    appendSortKey(a, key);
    std::uint64_t prefix = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        prefix = prefix << 8 | (i < key.size() ? static_cast<unsigned char>(key[i]) : 0u);
    }
    return prefix;
}

void QuickSortKeys::markUsed(std::string_view text, Used& used) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    if (!collectionEncoding().isUtf8()) {
        for (std::size_t i = 0; i < n; ++i) {
            used[p[i]] = true;
        }
        return;
    }
    for (std::size_t i = 0; i < n;) {
        if (p[i] < 0x80) {
            used[p[i++]] = true;
        } else if (p[i] >= 0xC2 && p[i] <= 0xDF && i + 1 < n && (p[i + 1] & 0xC0) == 0x80) {
            used[static_cast<std::size_t>(p[i] & 0x1F) << 6 | (p[i + 1] & 0x3F)] = true;
            i += 2;
        } else {
            ++i;
        }
    }
}

QuickSortKeys::QuickSortKeys(const Used& used) {
    const TextEncoding& code = collectionEncoding();
    utf8_ = code.isUtf8();
    units_.resize(utf8_ ? Units : 256);
    UCollator* collator = collatorFor(code);
    UErrorCode status = U_ZERO_ERROR;
    const auto is = [&](UColAttribute a, UColAttributeValue v) {
        return ucol_getAttribute(collator, a, &status) == v;
    };
    // Backwards accents, variable characters shifted out, a case level or digits as numbers
    // all make a text's key more than its characters' keys laid end to end.
    if (!is(UCOL_STRENGTH, UCOL_SECONDARY) || !is(UCOL_FRENCH_COLLATION, UCOL_OFF) ||
        !is(UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE) || !is(UCOL_CASE_LEVEL, UCOL_OFF) ||
        !is(UCOL_NUMERIC_COLLATION, UCOL_OFF) || U_FAILURE(status)) {
        return;
    }

    // A character that continues a contraction (Czech "ch") or follows a context sorts by its
    // neighbour, so it is not taken here, nor one whose decomposition begins with it. Only
    // contractions that can begin in the text count: with a character used or part of one.
    const char32_t* table = code.singleByteTable();
    const UNormalizer2* nfd = unorm2_getNFDInstance(&status);
    const auto decomposed = [&](char32_t c, UChar(&parts)[32]) {
        UErrorCode partsStatus = U_ZERO_ERROR;
        const int32_t length =
            unorm2_getDecomposition(nfd, static_cast<UChar32>(c), parts, 32, &partsStatus);
        // 0 for none, -1 for one that does not fit
        return U_FAILURE(partsStatus) ? -1 : std::max(length, 0);
    };
    USet* present = uset_openEmpty();
    for (std::size_t u = 0; u < units_.size() && U_SUCCESS(status); ++u) {
        if (used.test(u)) {
            const char32_t c = table != nullptr ? table[u] : static_cast<char32_t>(u);
            uset_add(present, static_cast<UChar32>(c));
            UChar parts[32];
            const int32_t length = decomposed(c, parts);
            for (int32_t at = 0; at < length;) {
                UChar32 part = 0;
                U16_NEXT(parts, at, length, part);
                uset_add(present, part);
            }
        }
    }
    USet* continuing = uset_openEmpty();
    for (const std::u32string& contraction : contractionsOf(code)) {
        if (contraction == U"\uFFFF") {
            uset_close(present);
            uset_close(continuing);
            return;
        }
        if (contraction.size() > 1 &&
            uset_contains(present, static_cast<UChar32>(contraction[0]))) {
            for (std::size_t i = 1; i < contraction.size(); ++i) {
                uset_add(continuing, static_cast<UChar32>(contraction[i]));
            }
        }
    }
    uset_close(present);
    UCollationElements* iterator = ucol_openElements(collator, nullptr, 0, &status);
    UCollator* primaryOnly = ucol_clone(collator, &status);
    if (U_FAILURE(status)) {
        uset_close(continuing);
        ucol_closeElements(iterator);
        ucol_close(primaryOnly);
        return;
    }
    ucol_setStrength(primaryOnly, UCOL_PRIMARY);

    struct Found {
        std::size_t unit;
        char32_t c;
        Elements elements;
    };
    std::vector<Found> found;
    for (std::size_t u = 0; u < units_.size(); ++u) {
        if (!used.test(u)) {
            continue;
        }
        const char32_t c = table != nullptr ? table[u] : static_cast<char32_t>(u);
        if (u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_LEAD_CANONICAL_COMBINING_CLASS) !=
                0 ||
            uset_contains(continuing, static_cast<UChar32>(c))) {
            continue;
        }
        UChar parts[32];
        const int32_t length = decomposed(c, parts);
        UChar32 lead = 0;
        if (length > 0) {
            int32_t at = 0;
            U16_NEXT(parts, at, length, lead);
        }
        const bool continues = length < 0 || (length > 0 && uset_contains(continuing, lead));
        Found f{u, c, {}};
        if (continues || !elementsOf(iterator, c, f.elements)) {
            continue;
        }
        // At most one letter's weight, the rest accents: each weighted element has an accent.
        int primaries = 0;
        bool plain = true;
        for (int i = 0; i < f.elements.count; ++i) {
            primaries += f.elements.primary[i] != 0 ? 1 : 0;
            plain = plain && f.elements.secondary[i] != 0;
        }
        if (plain && primaries <= 1 && f.elements.count <= 3) {
            found.push_back(f);
        }
    }
    uset_close(continuing);
    ucol_closeElements(iterator);

    // Letters ranked by ICU itself, which knows the language's order of scripts.
    const auto collateOne = [&](char32_t a, char32_t b) {
        UChar ua[2];
        UChar ub[2];
        int32_t la = 0;
        int32_t lb = 0;
        U16_APPEND_UNSAFE(ua, la, static_cast<UChar32>(a));
        U16_APPEND_UNSAFE(ub, lb, static_cast<UChar32>(b));
        return ucol_strcoll(primaryOnly, ua, la, ub, lb);
    };
    const auto primaryOf = [](const Found& f) {
        for (int i = 0; i < f.elements.count; ++i) {
            if (f.elements.primary[i] != 0) {
                return f.elements.primary[i];
            }
        }
        return 0u;
    };
    std::vector<const Found*> letters;
    std::vector<std::uint16_t> secondaries;
    for (const Found& f : found) {
        if (primaryOf(f) != 0) {
            letters.push_back(&f);
        }
        secondaries.insert(secondaries.end(), f.elements.secondary,
                           f.elements.secondary + f.elements.count);
    }
    std::stable_sort(letters.begin(), letters.end(),
                     [&](const Found* a, const Found* b) { return collateOne(a->c, b->c) < 0; });
    std::vector<std::uint16_t> rankOf(found.size(), 0);
    std::uint16_t rank = 0;
    for (std::size_t i = 0; i < letters.size(); ++i) {
        const bool same = i > 0 && collateOne(letters[i - 1]->c, letters[i]->c) == 0;
        // ICU's ranking and the weights have to agree, or this table is no model of ICU.
        if (i > 0 && same != (primaryOf(*letters[i - 1]) == primaryOf(*letters[i]))) {
            ucol_close(primaryOnly);
            return;
        }
        rank = static_cast<std::uint16_t>(rank + (same ? 0 : 1));
        rankOf[static_cast<std::size_t>(letters[i] - found.data())] = rank;
    }
    ucol_close(primaryOnly);
    std::sort(secondaries.begin(), secondaries.end());
    secondaries.erase(std::unique(secondaries.begin(), secondaries.end()), secondaries.end());
    const bool widePrimaries = rank > 0xFF;
    wideSecondaries_ = secondaries.size() > 0xFF;
    for (std::size_t i = 0; i < found.size(); ++i) {
        const Found& f = found[i];
        Unit& unit = units_[f.unit];
        unit.quick = true;
        if (rankOf[i] != 0 && widePrimaries) {
            const unsigned v = rankOf[i] + 0x100u;  // never a 0 byte, which ends the letters
            unit.primary[0] = static_cast<char>(v >> 8);
            unit.primary[1] = static_cast<char>(v & 0xFF);
            unit.primaryLength = 2;
        } else if (rankOf[i] != 0) {
            unit.primary[0] = static_cast<char>(rankOf[i]);
            unit.primaryLength = 1;
        }
        for (int e = 0; e < f.elements.count; ++e) {
            const auto s = static_cast<unsigned>(
                std::lower_bound(secondaries.begin(), secondaries.end(), f.elements.secondary[e]) -
                secondaries.begin() + 1);
            if (wideSecondaries_) {
                unit.secondary[unit.secondaryLength++] = static_cast<char>(s >> 8);
            }
            unit.secondary[unit.secondaryLength++] = static_cast<char>(s & 0xFF);
            unit.lowestAccents = unit.lowestAccents && s == 1;
            if (f.elements.primary[e] == 0 && s == 1) {
                trimSecondaries_ = false;
            }
        }
    }
    usable_ = true;
}

template <class Each>
bool QuickSortKeys::forEachUnit(std::string_view text, Each each) const {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    if (!utf8_) {
        for (std::size_t i = 0; i < n; ++i) {
            if (!each(units_[p[i]])) {
                return false;
            }
        }
        return true;
    }
    for (std::size_t i = 0; i < n;) {
        std::size_t u = 0;
        if (p[i] < 0x80) {
            u = p[i++];
        } else if (p[i] >= 0xC2 && p[i] <= 0xDF && i + 1 < n && (p[i + 1] & 0xC0) == 0x80) {
            u = static_cast<std::size_t>(p[i] & 0x1F) << 6 | (p[i + 1] & 0x3F);
            i += 2;
        } else {
            return false;
        }
        if (!each(units_[u])) {
            return false;
        }
    }
    return true;
}

// The letters' ranks, then (when any accent is above the lowest) a 0 and the accents' ranks:
// as ICU's key at secondary strength, letters first and shorter first, then accents. Writes
// at most 8 bytes a byte of text, and 8 more; false for text left to ICU.
bool QuickSortKeys::write(std::string_view text, char* key, std::size_t& length) const {
    char* w = key;
    bool lowest = trimSecondaries_;
    const bool letters = forEachUnit(text, [&](const Unit& unit) {
        std::memcpy(w, unit.primary, 2);
        w += unit.primaryLength;
        lowest = lowest && unit.lowestAccents;
        return unit.quick;
    });
    if (!letters) {
        return false;
    }
    if (lowest) {
        length = static_cast<std::size_t>(w - key);  // no accents to say
        return true;
    }
    char* const separator = w;
    *w++ = '\0';
    forEachUnit(text, [&](const Unit& unit) {
        std::memcpy(w, unit.secondary, 6);
        w += unit.secondaryLength;
        return true;
    });
    if (trimSecondaries_) {
        // Accents all the lowest to the end say nothing a shorter list does not.
        const std::ptrdiff_t width = wideSecondaries_ ? 2 : 1;
        while (w > separator + 1 && w[-1] == '\1' && (width == 1 || w[-2] == '\0')) {
            w -= width;
        }
        if (w == separator + 1) {
            w = separator;
        }
    }
    length = static_cast<std::size_t>(w - key);
    return true;
}

bool QuickSortKeys::append(std::string_view text, std::string& out) const {
    if (!usable_) {
        return false;
    }
    char small[8 * 32 + 8];
    std::vector<char> large;
    char* key = small;
    if (text.size() > 32) {
        large.resize(8 * text.size() + 8);
        key = large.data();
    }
    std::size_t length = 0;
    if (!write(text, key, length)) {
        return false;
    }
    out.append(key, length);
    return true;
}

namespace {

int windows1252Collate(std::string_view a, std::string_view b) {
    const auto* pa = reinterpret_cast<const unsigned char*>(a.data());
    const auto* pb = reinterpret_cast<const unsigned char*>(b.data());
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();

    // Sorted neighbours and duplicates share long runs of identical bytes: skip them a word
    // at a time.
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t x;
        std::uint64_t y;
        std::memcpy(&x, pa + i, 8);
        std::memcpy(&y, pb + i, 8);
        if (x != y) {
            break;
        }
    }
    std::size_t firstDifference = n;
    for (; i < n; ++i) {
        const unsigned char x = pa[i];
        const unsigned char y = pb[i];
        if (x != y) {
            const int d = BaseFold[x] - BaseFold[y];
            if (d != 0) {
                return d;
            }
            if (firstDifference == n) {
                firstDifference = i;
            }
        }
    }
    if (a.size() != b.size()) {
        return a.size() < b.size() ? -1 : 1;
    }
    // Same letters: accents break the tie, case never does.
    for (i = firstDifference; i < n; ++i) {
        const int d = CaseFold[pa[i]] - CaseFold[pb[i]];
        if (d != 0) {
            return d;
        }
    }
    return 0;
}

std::uint64_t windows1252Prefix(std::string_view a) {
    // Missing bytes count as 0, below every folded byte but NUL, so a shorter text sorts
    // first as collate has it; a NUL makes the prefixes equal and collate decides.
    std::uint64_t key = 0;
    const std::size_t n = a.size() < 8 ? a.size() : 8;
    for (std::size_t i = 0; i < n; ++i) {
        key |= static_cast<std::uint64_t>(BaseFold[static_cast<unsigned char>(a[i])])
               << (56 - 8 * i);
    }
    return key;
}

}  // namespace

}  // namespace korvani
