/*
 * Settles which code page a collection's text is in, from a given name or from the settings. Both
 * routes look the number up with TextEncoding::find; an unknown one gives nullopt from the parser
 * but an exception from the settings, which the conflict check passes on.
 */
#include "collection/CollectionCodePage.h"

#include <cctype>
#include <cstdlib>

#include "storage/Errors.h"

namespace korvani {
namespace {

std::string lower(std::string_view s) {
    std::string out;
    for (const char c : s) {
        out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    return out;
}

std::string supported() {
    return "874, 1250 to 1258, or 65001 for UTF-8";
}

}  // namespace

std::optional<int> parseCodePage(std::string_view name) {
    std::string n = lower(name);
    if (n == "utf-8" || n == "utf8") {
        return TextEncoding::Utf8;
    }
    // One prefix at most is dropped: cp1252 becomes 1252, while windows-cp1252 keeps its cp and is
    // refused below.
    for (const char* prefix : {"windows-", "cp"}) {
        if (n.starts_with(prefix)) {
            n = n.substr(std::string_view(prefix).size());
            break;
        }
    }
    // Five digits at most keep atoi within int's range.
    if (n.empty() || n.size() > 5 || n.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const int number = std::atoi(n.c_str());
    if (TextEncoding::find(number) == nullptr) {
        return std::nullopt;
    }
    return number;
}

const TextEncoding& codePageOfSettings(const ProfileFile& settings) {
    bool cut = false;
    const std::string value = settings.readString("defaults", CodePageKey, "", cut);
    if (value.empty()) {
        return TextEncoding::windows1252();
    }
    // Stays null for a cut value too, since the digits left could name another page.
    const TextEncoding* found = nullptr;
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

// Returns an empty string when there is no conflict. The number asked must be one find knows, as
// parseCodePage returns, because the message dereferences the result.
std::string codePageConflict(const ProfileFile& settings, int asked) {
    const TextEncoding& kept = codePageOfSettings(settings);
    bool cut = false;
    // A missing key and codepage=1252 both give windows1252 above, so the key is read again:
    // without it, any page asked for is accepted.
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
