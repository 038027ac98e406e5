#include "storage/LocaleCodePage.h"

#include <cctype>
#include <cstdlib>

#include "storage/TextEncoding.h"

namespace korvani {
namespace {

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

}  // namespace

int codePageForLocale(std::string_view locale) {
    const std::size_t end = locale.find_first_of("_.@");
    std::string language;
    for (const char c : locale.substr(0, end)) {
        language.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    for (const LanguageCodePage& l : Languages) {
        if (language == l.language) {
            return l.codePage;
        }
    }
    return TextEncoding::Default;  // C, POSIX, none, and the Western languages
}

std::string characterLocaleOfEnvironment() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            return value;
        }
    }
    return "";
}

}  // namespace korvani
