#include "collection/SyncConflicts.h"

#include <charconv>
#include <cstdint>

namespace korvani {

namespace {

bool allDigits(std::string_view s) {
    if (s.empty())
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

int number(std::string_view digits) {
    int v = 0;
    for (char c : digits)
        v = v * 10 + (c - '0');
    return v;
}

// A note number as the program writes one: no plus, no leading zero, nothing past 32 bits.
bool isNoteNumber(std::string_view s) {
    std::string_view digits = s;
    if (!digits.empty() && digits.front() == '-')
        digits.remove_prefix(1);
    if (!allDigits(digits) || (digits.size() > 1 && digits.front() == '0'))
        return false;
    if (s == "-0")
        return false;
    std::int32_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc() && end == s.data() + s.size();
}

// The collection's own files only: its index, its settings, its notes.
bool isCollectionFile(std::string_view base, std::string_view ext) {
    if (ext == "dat")
        return base == "dbase";
    if (ext == "ini")
        return base == "korvani";
    if (ext == "dbs")
        return isNoteNumber(base);
    return false;
}

// Year, month and day as YYYY, MM, DD, and whether they name a possible day.
bool validDate(std::string_view y, std::string_view m, std::string_view d) {
    if (y.size() != 4 || m.size() != 2 || d.size() != 2)
        return false;
    if (!allDigits(y) || !allDigits(m) || !allDigits(d))
        return false;
    const int month = number(m);
    const int day = number(d);
    return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

bool validTime(std::string_view hhmmss) {
    if (hhmmss.size() != 6 || !allDigits(hhmmss))
        return false;
    return number(hhmmss.substr(0, 2)) <= 23 && number(hhmmss.substr(2, 2)) <= 59 &&
           number(hhmmss.substr(4, 2)) <= 59;
}

// YYYYMMDD, as YYYY-MM-DD.
std::optional<std::string> compactDate(std::string_view s) {
    if (s.size() != 8 || !validDate(s.substr(0, 4), s.substr(4, 2), s.substr(6, 2)))
        return std::nullopt;
    return std::string(s.substr(0, 4)) + "-" + std::string(s.substr(4, 2)) + "-" +
           std::string(s.substr(6, 2));
}

// YYYY-MM-DD as it stands.
bool dashedDate(std::string_view s) {
    return s.size() == 10 && s[4] == '-' && s[7] == '-' &&
           validDate(s.substr(0, 4), s.substr(5, 2), s.substr(8, 2));
}

bool takePrefix(std::string_view& s, std::string_view prefix) {
    if (s.substr(0, prefix.size()) != prefix)
        return false;
    s.remove_prefix(prefix.size());
    return true;
}

// The " (1)", " (2)" a service adds when a copy of that name is there already.
void dropCounter(std::string_view& s) {
    if (s.size() < 4 || s.back() != ')')
        return;
    const std::size_t open = s.rfind(" (");
    if (open == std::string_view::npos)
        return;
    const std::string_view digits = s.substr(open + 2, s.size() - open - 3);
    if (allDigits(digits) && digits.front() != '0')
        s = s.substr(0, open);
}

// A user or machine name inside the parentheses: the services keep parentheses and slashes
// out of it, so the tag's end stays findable.
bool plainName(std::string_view s) {
    return !s.empty() && s.find_first_of("()/") == std::string_view::npos;
}

// ".sync-conflict-YYYYMMDD-HHMMSS-DEVICE"
std::optional<ConflictName> syncthing(std::string_view tag) {
    if (!takePrefix(tag, ".sync-conflict-") || tag.size() != 8 + 1 + 6 + 1 + 7)
        return std::nullopt;
    auto date = compactDate(tag.substr(0, 8));
    if (!date || tag[8] != '-' || !validTime(tag.substr(9, 6)) || tag[15] != '-')
        return std::nullopt;
    const std::string_view device = tag.substr(16);
    for (char c : device)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return std::nullopt;
    return ConflictName{ConflictName::Service::Syncthing, {}, *date, std::string(device)};
}

// " (conflicted copy [USER ]YYYY-MM-DD HHMMSS)[ (N)]"
std::optional<ConflictName> nextcloud(std::string_view tag) {
    if (!takePrefix(tag, " (conflicted copy "))
        return std::nullopt;
    dropCounter(tag);
    constexpr std::size_t stamp = 10 + 1 + 6 + 1;  // "YYYY-MM-DD HHMMSS)"
    if (tag.size() < stamp || tag.back() != ')')
        return std::nullopt;
    const std::string_view user = tag.substr(0, tag.size() - stamp);
    const std::string_view when = tag.substr(tag.size() - stamp);
    if (!user.empty() && (user.back() != ' ' || !plainName(user.substr(0, user.size() - 1))))
        return std::nullopt;
    if (!dashedDate(when.substr(0, 10)) || when[10] != ' ' || !validTime(when.substr(11, 6)))
        return std::nullopt;
    return ConflictName{ConflictName::Service::Nextcloud, {}, std::string(when.substr(0, 10)), {}};
}

// "_conflict-YYYYMMDD-HHMMSS", the older clients' name
std::optional<ConflictName> olderNextcloud(std::string_view tag) {
    if (!takePrefix(tag, "_conflict-") || tag.size() != 8 + 1 + 6)
        return std::nullopt;
    auto date = compactDate(tag.substr(0, 8));
    if (!date || tag[8] != '-' || !validTime(tag.substr(9)))
        return std::nullopt;
    return ConflictName{ConflictName::Service::Nextcloud, {}, *date, {}};
}

// " (HOST's conflicted copy YYYY-MM-DD)[ (N)]"
std::optional<ConflictName> dropbox(std::string_view tag) {
    if (!takePrefix(tag, " ("))
        return std::nullopt;
    dropCounter(tag);
    constexpr std::string_view marker = "'s conflicted copy ";
    const std::size_t at = tag.rfind(marker);
    if (at == std::string_view::npos || !plainName(tag.substr(0, at)))
        return std::nullopt;
    const std::string_view when = tag.substr(at + marker.size());
    if (when.size() != 11 || when.back() != ')' || !dashedDate(when.substr(0, 10)))
        return std::nullopt;
    return ConflictName{ConflictName::Service::Dropbox, {}, std::string(when.substr(0, 10)), {}};
}

}  // namespace

std::optional<ConflictName> parseConflictName(std::string_view fileName) {
    // Every service puts its tag before the last dot, so the extension stays the file's own.
    const std::size_t dot = fileName.rfind('.');
    if (dot == std::string_view::npos)
        return std::nullopt;
    const std::string_view stem = fileName.substr(0, dot);
    const std::string_view ext = fileName.substr(dot + 1);
    // The collection's names hold none of the characters a tag starts with.
    const std::size_t tagAt = stem.find_first_of(" ._");
    if (tagAt == std::string_view::npos)
        return std::nullopt;
    const std::string_view base = stem.substr(0, tagAt);
    if (!isCollectionFile(base, ext))
        return std::nullopt;
    const std::string_view tag = stem.substr(tagAt);
    std::optional<ConflictName> found = syncthing(tag);
    if (!found)
        found = nextcloud(tag);
    if (!found)
        found = olderNextcloud(tag);
    if (!found)
        found = dropbox(tag);
    if (found)
        found->original = std::string(base) + "." + std::string(ext);
    return found;
}

}  // namespace korvani
