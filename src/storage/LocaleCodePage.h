#pragma once

#include <string>
#include <string_view>

namespace korvani {

// The code page Windows pairs with the language of a locale name such as "ru_RU.UTF-8"; the C
// and POSIX locales (C.UTF-8 too), an empty name and a Western language keep Windows-1252, and
// a language without a single-byte code page (zh, ja, ko, hi, ...) gets UTF-8.
int codePageForLocale(std::string_view locale);
// The locale the environment names for characters: LC_ALL, LC_CTYPE, then LANG.
std::string characterLocaleOfEnvironment();

}  // namespace korvani
