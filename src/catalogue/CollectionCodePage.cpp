/*
 * Decides which code page a collection's text is kept in, from three sources: the locale's
 * language, a name typed by the user, and the number stored in the settings. The locale route
 * always yields an answer, a typed name may yield none, and an unusable stored number throws. The
 * conflict check builds on the settings route and sets its result against the number asked for.
 * Nothing here keeps state between calls.
 */
#include "catalogue/CollectionCodePage.h"

#include <cctype>
#include <cstdlib>

#include "storage/Errors.h"

namespace korvani {
namespace {

// The language must be in lower case, because the lookup lowers the locale's part and then
// compares exactly.
struct LanguageCodePage {
    const char* language;
    int codePage;
};

// As Windows pairs languages with code pages; a language not listed keeps Windows-1252 when it
// is written in Latin letters Windows-1252 holds, and gets UTF-8 otherwise (listed as 65001).
constexpr LanguageCodePage Languages[] = {
    {"ru", 1251},  {"uk", 1251},  {"bg", 1251},  {"sr", 1251},  {"be", 1251},  {"mk", 1251},
    {"pl", 1250},  {"cs", 1250},  {"sk", 1250},  {"hu", 1250},  {"hr", 1250},  {"sl", 1250},
    {"ro", 1250},  {"bs", 1250},  {"sq", 1250},  {"el", 1253},  {"tr", 1254},  {"az", 1254},
    {"he", 1255},  {"yi", 1255},  {"ar", 1256},  {"fa", 1256},  {"ur", 1256},  {"lt", 1257},
    {"lv", 1257},  {"et", 1257},  {"vi", 1258},  {"th", 874},   {"zh", 65001}, {"ja", 65001},
    {"ko", 65001}, {"hi", 65001}, {"bn", 65001}, {"ta", 65001}, {"te", 65001}, {"mr", 65001},
    {"gu", 65001}, {"kn", 65001}, {"ml", 65001}, {"pa", 65001}, {"ka", 65001}, {"hy", 65001},
    {"am", 65001}, {"km", 65001}, {"lo", 65001}, {"my", 65001}, {"si", 65001}, {"ne", 65001},
    {"kk", 65001}, {"ky", 65001}, {"mn", 65001}, {"tg", 65001}, {"uz", 65001}, {"ps", 65001},
};

std::string lower(std::string_view s) {
    std::string out;
    for (const char c : s) {
        // Passing a negative char to tolower is undefined, hence the cast for bytes above 0x7F.
        out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    return out;
}

std::string supported() {
    return "874, 1250 to 1258, or 65001 for UTF-8";
}

}  // namespace

int CodePageForLocale(std::string_view locale) {
    // The charset suffix has no say: pl_PL.UTF-8 is cut to "pl" and gives 1250. With no separator
    // the whole string is the language.
    const std::size_t end = locale.find_first_of("_.@");
    const std::string language = lower(locale.substr(0, end));
    for (const LanguageCodePage& l : Languages) {
        if (language == l.language) {
            return l.codePage;
        }
    }
    return TextEncoding::Default;  // C, POSIX, none, and the Western languages
}

std::string CharacterLocaleOfEnvironment() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        // A variable set to nothing counts as unset, so an empty LC_ALL still lets LANG decide.
        if (value != nullptr && *value != '\0') {
            return value;
        }
    }
    return "";
}

std::optional<int> ParseCodePage(std::string_view name) {
    std::string n = lower(name);
    if (n == "utf-8" || n == "utf8") {
        return TextEncoding::Utf8;
    }
    // At most one prefix comes off: cp1251 becomes 1251, while windows-cp1251 keeps its letters
    // and is refused below.
    for (const char* prefix : {"windows-", "cp"}) {
        if (n.starts_with(prefix)) {
            n = n.substr(std::string_view(prefix).size());
            break;
        }
    }
    // Five digits at most keep atoi within int; a bare "cp" ends up empty here.
    if (n.empty() || n.size() > 5 || n.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const int number = std::atoi(n.c_str());
    if (TextEncoding::find(number) == nullptr) {
        return std::nullopt;
    }
    return number;
}

const TextEncoding& CodePageOfSettings(const ProfileFile& settings) {
    bool cut = false;
    const std::string value = settings.readString("defaults", CodePageKey, "", cut);
    if (value.empty()) {
        return TextEncoding::windows1252();
    }
    const TextEncoding* found = nullptr;
    // Only plain digits pass, so a stored "cp1251" is refused although ParseCodePage would take
    // it.
    if (!cut && value.find_first_not_of("0123456789") == std::string::npos && value.size() <= 5) {
        found = TextEncoding::find(std::atoi(value.c_str()));
    }
    if (found == nullptr) {
        throw PlatformError("korvani.ini gives the code page " + value +
                            ", which Korvani cannot keep text in: it keeps " + supported() +
                            ". Double-byte code pages (932, 936, 949, 950) are not kept. " +
                            "Nothing in the collection was read or changed.");
    }
    return *found;
}

// An empty result means no conflict. An unusable stored value throws from CodePageOfSettings, and
// asked must be a number TextEncoding::find knows, since its result is dereferenced.
std::string CodePageConflict(const ProfileFile& settings, int asked) {
    const TextEncoding& kept = CodePageOfSettings(settings);
    bool cut = false;
    // A missing key also reads as 1252, so the key is checked separately: with none, asking for
    // 1251 is no conflict, but with codepage=1252 it is.
    const bool hasKey = !settings.readString("defaults", CodePageKey, "", cut).empty();
    if (!hasKey || kept.number() == asked) {
        return "";
    }
    return "This collection keeps its text in " + kept.name() +
           " (codepage=" + std::to_string(kept.number()) +
           " in korvani.ini), so it is not opened as " + TextEncoding::find(asked)->name() +
           ": its notes would read as other letters. Nothing was changed.";
}

}  // namespace korvani
