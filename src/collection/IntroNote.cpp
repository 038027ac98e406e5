/*
 * Holds the introduction shown to a user as a table of lines fixed at compile time and joins them
 * into one string with CR LF line ends. The table is private to this source file; callers reach
 * the text through introductionText, which has it built on the first call and hands out the same
 * string afterwards. Nothing here reads a file or a setting, so the wording changes only by
 * editing the table. The entries are plain ASCII, whose bytes are the same in Windows-1252 and
 * UTF-8, and no conversion is done on the way out.
 */
#include <string>
#include <string_view>

#include "collection/StartUp.h"

namespace korvani {
namespace {

// One entry per line; the line breaks are added when the text is built.
// clang-format off
constexpr std::string_view IntroLines[] = {
    "Welcome to Korvani!",
    "",
    "This introduction is divided into the following sections:",
    "",
    "      III.   What does this program do?",
    "      IV.  A Quick Example",
    "      V.  Sample Applications",
    "      VI.  Advanced Tips",
    "",
    "",
    "III.  What does this program do?",
    "",
    "Korvani keeps all the little pieces of information you would otherwise",
    "forget, and gives them back to you in a moment. It also makes a handy",
    "simple database.",
    "",
    "Filing random information in files and directories is too much effort:",
    "you have to think up a name and a place for it, and remember both when",
    "you need it again.",
    "",
    "Korvani stores all your information by keyword, so you can forget",
    "about where you put all your information.",
    "",
    "",
    "",
    "IV.  Quick Example",
    "",
    "Say you want to keep your phone numbers. Choose the keyword \"phone\",",
    "type it in the keyword box of the opening screen and press Create New.",
    "",
    "The note editor opens. Type in the names and numbers, as many as you",
    "like. When you press Quit, Korvani reminds you to save your changes.",
    "",
    "Later, start typing \"phone\" in the keyword box. After the first few",
    "letters the keyword is already selected: press Enter, or double click",
    "it, and your list appears.",
    "",
    "What if you only remember a person's name, say Smith? There are two",
    "ways to get to the list. The slower one is Global Search: type the name",
    "in the \"Search for\" box and press the \"Go\" button, and every note that",
    "holds it is listed by its keyword.",
    "",
    "The quicker one is to give the note more keywords. Add \"smith\",",
    "\"maxwell\" and \"john\" to your phone note, and typing any of them takes",
    "you straight to the same information: several keywords can point to",
    "one note.",
    "",
    "",
    "V.  Sample Applications",
    "      ",
    "      A.  Miscellaneous notes",
    "            Random notes of any kind: ideas, reminders, the name of that",
    "            restaurant, where the spare key is hidden.",
    "      B.  A place to store information from the Internet       ",
    "            Copy text in your web browser and paste it into a note, so it",
    "            is still there when the page has gone.",
    "      C.  Doctor's patient database          ",
    "            Keep a note for each patient, filed under the last name.",
    "            Write the date of every visit into the note; a search for",
    "            \"3/97\" then finds everyone seen in March 1997.",
    "      D.  Auto Parts database             ",
    "            File each part under its part number, such as \"234255-4\",",
    "            and describe it, its price and its supplier in the note.",
    "      E.  Customer database                ",
    "            Keep one note per customer, filed under the last name.",
    "            Search for \"good\" or \"great\" to find your best customers.",
    "",
    "",
    "VI.  Advanced Tips",
    "     A.  Cut and Paste         ",
    "           Copy text from almost any program with CTRL-C and paste it",
    "           into the note editor with CTRL-V.",
    "     B.  Xmas list example #1 - Explanation by example",
    "           Write the word \"xmas\" into every note about someone you send",
    "           a card to. In December a Global Search for \"xmas\" lists them",
    "           all.",
    "     C.  Xmas list example #2 - Explanation by example",
    "           Or start the keywords themselves with \"xmas\": \"xmasJohn\",",
    "           \"xmasSusan\" and so on. Typing \"xmas\" in the keyword box then",
    "           shows them all together, in alphabetical order.",
    "     D.  Recover program",
    "           Should your disk ever crash, a separate recovery program (not",
    "           part of this system) can restore your data.",
    "     E.  Mutliple copies in different directories",
    "           Copy korvani.exe (on Linux: korvani DIRECTORY) to another folder",
    "           and start it from there: it keeps a second collection of its",
    "           own, for example one for business and one for personal notes.",
    "     F.  Miscellaneous notes",
    "           1)  There is no set maximum number of keywords, it depends on how much RAM you have.",
    "                Realistcally,  about 15,000 is about as much as you want to have for speed reasons",
    "           2)  Each note can be about 15 pages (17 lines/page).",
    "           3)  Keyword names are free-form: even a whole phrase is a valid keyword.",
};
// clang-format on

std::string buildIntroduction() {
    // Starts empty and grows as lines are appended; the cost of regrowing is paid once, since the
    // one caller keeps the result.
    std::string text;
    // Table order is text order. The views point at string literals, which live as long as the
    // program, so copying a view per turn is cheap and cannot dangle.
    for (std::string_view line : IntroLines) {
        // Copied by the view's length, so leading indents and trailing blanks in an entry reach
        // the text unchanged.
        text.append(line);
        // An empty entry adds just these two bytes and so becomes a blank line: "Welcome to
        // Korvani!" takes 19 + 2 = 21 bytes, the "" after it 2 more, and the third entry starts at
        // offset 23. An entry must not carry its own line break, or the text gains an extra one.
        text.append("\r\n");
    }
    // The last entry is ended like the others, so the text finishes with CR LF and not in the
    // middle of a line.
    return text;
}

}  // namespace

const std::string& introductionText() {
    // Initialised when control first gets here, and by the language's rule only once even if
    // several threads arrive together. If building throws, for example for lack of memory, the
    // string stays uninitialised and the next call tries again.
    static const std::string text = buildIntroduction();
    // The reference stays good until static objects are destroyed at program exit, so a caller may
    // keep it without copying, but not use it from a destructor that runs later than that.
    return text;
}

}  // namespace korvani
