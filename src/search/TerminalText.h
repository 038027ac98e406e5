#pragma once

#include <iconv.h>

#include <optional>
#include <string>
#include <string_view>

namespace korvani {

// Text between a terminal's character set and the notes' code page, the collection's. A terminal
// set to ASCII (the C locale) or to the code page itself passes every byte unchanged both ways,
// as grep treats bytes there, so LC_ALL=C gives a script the notes' own bytes.
class TerminalText {
public:
    // codeset is a character set's name as nl_langinfo(CODESET) gives it. Throws
    // std::runtime_error when the system cannot convert it.
    explicit TerminalText(std::string codeset);
    ~TerminalText();
    TerminalText(const TerminalText&) = delete;
    TerminalText& operator=(const TerminalText&) = delete;

    // The character set of the locale the environment names (LC_ALL, LC_CTYPE, LANG); the
    // process's own locale is left as it was, so no other reading of bytes changes with it.
    static std::string localeCodeset();

    const std::string& codeset() const { return codeset_; }
    // ASCII, or the collection's code page itself.
    bool passesBytes() const;

    // The code page's bytes for text, or nothing with what is wrong in problem, worded to
    // follow the name of the text: "holds ..." or "is not valid ...".
    std::optional<std::string> toCodePage(std::string_view text, std::string& problem);
    // The code page's bytes as the terminal shows them; a character it has none for is "?".
    std::string fromCodePage(std::string_view bytes);

private:
    std::string codeset_;
    iconv_t toUnicode_ = nullptr;    // terminal -> UTF-32LE
    iconv_t fromUnicode_ = nullptr;  // UTF-32LE -> terminal
};

}  // namespace korvani
