#include "catalogue/Collation.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include <unicode/ucol.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include "catalogue/CollectionCodePage.h"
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
    const std::string locale = CharacterLocaleOfEnvironment();
    if (CodePageForLocale(locale) == code.number()) {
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
