#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "storage/ProfileFile.h"
#include "storage/TextEncoding.h"

namespace korvani {

// The code page a collection keeps its text in is the [defaults] codepage key of korvani.ini;
// none means Windows-1252, and a Windows-1252 collection never writes the key.
inline constexpr const char* CodePageKey = "codepage";

// The code page Windows pairs with the language of a locale name such as "ru_RU.UTF-8"; the C
// and POSIX locales (C.UTF-8 too), an empty name and a Western language keep Windows-1252, and
// a language without a single-byte code page (zh, ja, ko, hi, ...) gets UTF-8.
int CodePageForLocale(std::string_view locale);
// The locale the environment names for characters: LC_ALL, LC_CTYPE, then LANG.
std::string CharacterLocaleOfEnvironment();

// A code page as a user names it: "1251", "cp1251", "windows-1251", "65001", "utf-8", "utf8".
// Nothing for a name of none a collection may have.
std::optional<int> ParseCodePage(std::string_view name);

// The code page the settings give. Throws PlatformError naming the value when it is none a
// collection may have (a double-byte code page, say), so no text is read in the wrong one.
const TextEncoding& CodePageOfSettings(const ProfileFile& settings);

// What a korvani.ini that is already there says against a code page asked for on the command
// line: empty when they agree or the file has none (then the asked one is written, unless it
// is Windows-1252), else the message refusing to open the collection.
std::string CodePageConflict(const ProfileFile& settings, int asked);

}  // namespace korvani
