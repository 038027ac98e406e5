#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "storage/LocaleCodePage.h"
#include "storage/ProfileFile.h"
#include "storage/TextEncoding.h"

namespace korvani {

// The code page a collection keeps its text in is the [defaults] codepage key of korvani.ini;
// none means Windows-1252, and a Windows-1252 collection never writes the key.
inline constexpr const char* CodePageKey = "codepage";

// A code page as a user names it: "1251", "cp1251", "windows-1251", "65001", "utf-8", "utf8".
// Nothing for a name of none a collection may have.
std::optional<int> parseCodePage(std::string_view name);

// The code page the settings give. Throws PlatformError naming the value when it is none a
// collection may have (a double-byte code page, say), so no text is read in the wrong one.
const TextEncoding& codePageOfSettings(const ProfileFile& settings);

// What a korvani.ini that is already there says against a code page asked for on the command
// line: empty when they agree or the file has none (then the asked one is written, unless it
// is Windows-1252), else the message refusing to open the collection.
std::string codePageConflict(const ProfileFile& settings, int asked);

}  // namespace korvani
