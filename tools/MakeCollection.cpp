// Writes a collection as people keep them, of any size, for benchmarks and tests: korvani.ini,
// dbase.dat (37-byte records, deleted ones among them, a few with stale bytes after the
// keyword, the same keyword entered more than once) and 0.dbs..N.dbs (Windows-1252 text, CR LF
// lines, some notes empty, some near the largest size a note may have, one exactly at it).
// The same arguments give the same bytes. --plant WORD=COUNT puts WORD into exactly COUNT notes
// a keyword points to and takes it out of every other note and keyword (COUNT 0: nowhere).
//
//   make-collection DIR [--keywords K] [--notes N] [--seed S] [--note-bytes-mean B]
//                   [--deleted-fraction F] [--max-note-bytes M] [--plant WORD=COUNT]...
//                   [--force]

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The first keyword made, so it fills record 0 and points to note 0. Planted words are taken out
// of it as they are out of the other keywords.
constexpr std::string_view IntroKeyword = "Double click here for an intro";
// A deleted record has these five bytes at the start of its keyword area and 5 as its length. A
// live keyword must therefore never be exactly this text, which Text::keyword sees to.
constexpr std::string_view Deleted = "xxxxx";
// A record is 4 bytes of note number, low byte first, then 1 byte of keyword length, then the
// 32-byte keyword area: 4 + 1 + 32 = 37. Changing either size means changing the offsets used in
// main as well.
constexpr std::size_t RecordSize = 37;
constexpr std::size_t KeywordArea = 32;

// Ends the whole process with status 1, whichever function or thread calls it. Callers rely on it
// not returning and carry no error value of their own.
[[noreturn]] void die(const std::string& why) {
    std::fprintf(stderr, "make-collection: %s\n", why.c_str());
    std::exit(1);
}

// splitmix64: small, quick and good enough for text; one stream per note keeps the notes the
// same however many threads write them.
struct Rng {
    // The whole state is this one number, so equal seeds give equal sequences. Each draw moves it
    // on, which makes the order and number of draws part of what decides the output.
    std::uint64_t state;
    explicit Rng(std::uint64_t seed) : state(seed) {}
    // Adds a fixed odd step to the state, then mixes a copy with shifts and multiplications. The
    // arithmetic is unsigned and meant to wrap at 64 bits.
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Keeps the top 53 bits, as many as a double holds exactly, and scales them by 2^-53. The
    // result is at least 0 and always below 1, which below() needs to stay under n.
    double unit() { return static_cast<double>(next() >> 11) * 0x1p-53; }
    // Gives 0 to n - 1; for n = 10, a unit() of 0.73 gives 7. An n of 0 gives 0, so callers that
    // use the result as an index must have at least one element.
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(unit() * double(n)); }
    // Both ends can come up: between(3, 15) is 3 plus below(13), which is 0 to 12. hi must not be
    // less than lo.
    int between(int lo, int hi) { return lo + static_cast<int>(below(std::size_t(hi - lo + 1))); }
    // Uses up one draw whatever p is, so changing a probability alone does not shift the draws
    // that follow directly. With p = 0 it is never true, with p = 1 always.
    bool chance(double p) { return unit() < p; }
    // Returns a reference into the list, which must not be empty and must outlive the use of the
    // result.
    template <typename T>
    const T& pick(const std::vector<T>& from) {
        return from[below(from.size())];
    }
    // The Box-Muller method: two uniform draws give one value with mean 0 and deviation 1. Taking
    // 1 - unit() moves the range to above 0 up to 1, because the logarithm of 0 would be infinite.
    double normal() {
        const double u = 1.0 - unit();
        return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * M_PI * unit());
    }
};

// Splits at spaces and line feeds; a run of them gives no empty words, so the lists can be laid
// out freely over lines. The closing NUL counts as a separator too, which is how the last word
// gets in before the return.
std::vector<std::string> split(const char* text) {
    std::vector<std::string> out;
    std::string word;
    for (const char* p = text;; ++p) {
        if (*p == ' ' || *p == '\n' || *p == '\0') {
            if (!word.empty()) {
                out.push_back(word);
            }
            word.clear();
            if (*p == '\0') {
                return out;
            }
        } else {
            word += *p;
        }
    }
}

// Words of a household's and a small office's notes.
const std::vector<std::string> Words = split(R"(
a about above after again all also always am an and any are around as ask at away back bad be
because been before began being below best better between big book both bought box boy bring
brought but buy by call called came can car card care carry case change check child children
city clean close cold come could country cut day days dear did different do does dog done door
down draw dry during each early eat end enough even every eye face fall family far fast father
feel few find fine first five floor food for found four free friend from front full gave get
girl give go going good got great green grow had half hand hard has have he head hear heard help
her here high him his hold home hot house how if in inside into is it its just keep kept kind
knew know large last late later learn leave left less let letter life light like line list
little live long look made make man many may me mean men might mind money month more morning
most mother much must my name near need never new next night no not nothing now number of off
often old on once one only open or order other our out over own page paper part pay people
place plan play please point put quick quite rain read ready real red rest right road room round
run said same saw say school sea second see seen send sent set she short should show side since
six small so some soon start still stop street such sure table take talk tell ten than that
the their them then there these they thing think this those three through time to today told
too took town tree try turn two under until up upon us use very wait walk want warm was wash
water way we week well went were what when where which while white who why will window with
without word work would write year yes yet you young your
account address appointment agenda allergy anniversary bank battery bill birthday boarding
brake budget cabinet calendar camera cancel carpet catalog ceiling charge claim clinic clutch
contract copier coupon credit deadline dealer delivery dentist deposit diagnosis diskette doctor
drawer driver estimate expense extension fax filter freezer furnace garage gasket grocery guest
heater hotel insurance interest invoice itinerary keyboard kitchen lawn lease license loan
lumber manual meeting memo mileage modem mortgage motor mower office oil package paint password
payment pension permit pharmacy plumber policy postage premium prescription printer receipt
refund registration rent repair reservation retirement roof salary schedule school serial
service shipment sink software statement storage subscription supplier tax teacher ticket tire
toner transfer tuition utility vacation valve warranty wiring
apple bread butter cake carrots cheese chicken coffee cookies eggs flour garlic honey lemons
lettuce milk noodles onions oranges pasta pepper potatoes rice salt soup sugar tea tomatoes
)");

const std::vector<std::string> FirstNames = split(R"(
Alan Alice Amy Andrew Angela Ann Anne Arthur Barbara Ben Betty Bill Bob Brenda Carl Carol
Catherine Charles Chris Cindy Dan Dave Debbie Diane Don Donna Doris Ed Elaine Ellen Eric Frank
Fred Gail Gary George Gloria Greg Helen Irene Jack Jan Jane Janet Jeff Jenny Jill Jim Joan Joe
John Joyce Judy Julie Karen Kathy Keith Ken Kim Larry Laura Linda Lisa Lois Lynn Margaret Maria
Mark Martha Mary Matt Mike Nancy Nick Pam Pat Paul Peggy Pete Phil Ray Rich Rita Rob Ron Rose
Ruth Sally Sam Sandy Sarah Sharon Steve Sue Ted Terry Tim Tom Tony Vicky Walt Wendy
)");

const std::vector<std::string> LastNames = split(R"(
Adams Allen Anderson Bailey Baker Barnes Bell Bennett Brooks Brown Bryant Butler Campbell Carter
Clark Cole Collins Cook Cooper Cox Davis Dixon Edwards Ellis Evans Fisher Foster Fox Garcia
Gibson Gordon Graham Gray Green Griffin Hall Hamilton Harris Hart Hayes Henderson Hill Holmes
Howard Hughes Hunt Jackson James Jenkins Johnson Jones Jordan Kelly Kennedy King Knight Lane Lee
Lewis Long Lopez Marshall Martin Mason Miller Mills Mitchell Moore Morgan Morris Murphy Murray
Nelson Olson Owens Palmer Parker Perry Peterson Phillips Porter Powell Price Reed Reynolds
Richards Roberts Robinson Rogers Ross Russell Ryan Sanders Scott Shaw Simmons Smith Spencer
Stewart Stone Sullivan Taylor Thomas Thompson Tucker Turner Walker Wallace Ward Warren Watson
Webb Wells West White Williams Wilson Wood Wright Young OConnor McBride VanHorn
)");

// Written out one by one instead of going through split, which would break these names at their
// spaces.
const std::vector<std::string> Companies = {
    "First National",  "City Water",      "Gas & Electric",   "County Clerk",
    "Post Office",     "Main St Garage",  "Corner Drug",      "Valley Hardware",
    "Tri-County Bank", "Union Mutual",    "Northside Dental", "Bell Telephone",
    "Sunrise Travel",  "Quick Print",     "Lakeview Clinic",  "Oak Lumber",
    "Central Library", "Red Cross",       "Rotary Club",      "Parks Dept",
    "Acorn Software",  "Blue Ridge Ins.", "Harbor Marine",    "Pine Motors",
    "Star Cleaners",   "Metro Transit",   "State DMV",        "IRS",
    "Golden Pharmacy", "Eastgate Mall"};

// Windows-1252 words, the letters above 127 written as their bytes.
const std::vector<std::string> EightBit = {"caf\xE9",
                                           "r\xE9sum\xE9",
                                           "na\xEFve",
                                           "M\xFCller",
                                           "Z\xFCrich",
                                           "se\xF1or",
                                           "fa\xE7"
                                           "ade",
                                           "d\xE9j\xE0 vu",
                                           "Gr\xFC\xDF"
                                           "e",
                                           "S\xE3o Paulo",
                                           "Jos\xE9",
                                           "Bj\xF6rn",
                                           "\xC5sa",
                                           "Fran\xE7ois",
                                           "pi\xF1"
                                           "ata",
                                           "\xA3"
                                           "40",
                                           "21\xB0"
                                           "C",
                                           "\x80"
                                           "15",
                                           "cr\xE8me",
                                           "K\xF6ln",
                                           "Ren\xE9"
                                           "e",
                                           "\xC9mile",
                                           "jalape\xF1o",
                                           "\x8A"
                                           "koda",
                                           "\x93ok\x94"};

const std::vector<std::string> Months = split("Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec");
const std::vector<std::string> Labels =
    split("Invoice Order PO Job Room Box Lot Case Ticket Claim Acct Check Policy Unit");
const std::vector<std::string> Phones = split("home work cell fax pager evenings office");

// Changes the first byte if it is an ASCII small letter. Digits, capitals and Windows-1252 letters
// stay as they are, so the length never changes.
std::string capitalized(std::string s) {
    if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') {
        s[0] = static_cast<char>(s[0] - 32);
    }
    return s;
}

// Only ASCII letters change: the byte 0xE9 in "caf\xE9" stays, giving "CAF\xE9". The locale plays
// no part, which keeps the output the same everywhere.
std::string upper(std::string s) {
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 32);
        }
    }
    return s;
}

// snprintf cuts the result at 127 characters. The formats used here stay far below that; a longer
// one would need a larger buffer. The arguments must match the format, as with printf.
std::string printed(const char* format, auto... values) {
    char text[128];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

// Makes the pieces of text for keywords and note lines. It keeps no state but a reference to the
// caller's generator, so its draws are interleaved with the caller's own, and the generator must
// outlive it.
struct Text {
    Rng& r;

    // Two digits, 84 to 99, so that date() can put "19" before them for a four-digit year.
    int year() { return r.between(84, 99); }
    // One draw picks the form by running totals: below 0.4 month and year ("3/91"), up to 0.75
    // with a day ("3/14/91"), up to 0.9 a month's name and day ("Mar 14"), otherwise the year
    // alone ("1991").
    std::string date() {
        const double k = r.unit();
        if (k < 0.4) {
            return printed("%d/%02d", r.between(1, 12), year());
        }
        if (k < 0.75) {
            return printed("%d/%d/%02d", r.between(1, 12), r.between(1, 30), year());
        }
        if (k < 0.9) {
            return r.pick(Months) + printed(" %d", r.between(1, 28));
        }
        return printed("19%02d", year());
    }
    std::string phone() {
        if (r.chance(0.6)) {
            return printed("555-%04d", r.between(0, 9999));
        }
        return printed("(%03d) 555-%04d", r.between(201, 989), r.between(0, 9999));
    }
    // Three forms: digits with a dash ("01234-07") in 45 of 100 cases, two letters and a number
    // ("QX-512") in 30, and a number sign, digits and one letter ("#48213B") in the other 25.
    std::string partNumber() {
        const double k = r.unit();
        if (k < 0.45) {
            return printed("%05d-%02d", r.between(0, 99999), r.between(0, 99));
        }
        if (k < 0.75) {
            return printed("%c%c-%d", 'A' + r.between(0, 25), 'A' + r.between(0, 25),
                           r.between(100, 9999));
        }
        return printed("#%d%c", r.between(1000, 999999), "ABCDX"[r.between(0, 4)]);
    }
    std::string money() { return printed("$%d.%02d", r.between(1, 999), r.between(0, 99)); }

    // The limits are running totals, so each share is the difference from the one before: 84%
    // plain words, 6% names, 2.5% phone numbers, 2% sums of money, down to 0.7% words with
    // Windows-1252 letters. A new kind has to take its share from a neighbour.
    std::string token() {
        const double k = r.unit();
        if (k < 0.84) {
            return r.pick(Words);
        }
        if (k < 0.9) {
            return r.chance(0.5) ? r.pick(FirstNames) : r.pick(LastNames);
        }
        if (k < 0.925) {
            return phone();
        }
        if (k < 0.945) {
            return money();
        }
        if (k < 0.96) {
            return date();
        }
        if (k < 0.972) {
            return partNumber();
        }
        if (k < 0.985) {
            return std::to_string(r.between(1, 500));
        }
        if (k < 0.993) {
            return r.pick(Companies);
        }
        return r.pick(EightBit);
    }

    // A line of prose, 40 to 90 characters.
    std::string proseLine(int& sentenceLeft) {
        // The length aimed at, drawn anew for each line so that line lengths vary.
        const std::size_t target = std::size_t(r.between(40, 90));
        std::string line;
        for (;;) {
            std::string t = token();
            // sentenceLeft counts the tokens left in the current sentence and belongs to the
            // caller, so a sentence can run on over several lines. Zero starts a new one of 3 to
            // 15 tokens, the first of them capitalized.
            if (sentenceLeft <= 0) {
                sentenceLeft = r.between(3, 15);
                t = capitalized(t);
            }
            if (--sentenceLeft == 0) {
                t += r.chance(0.88) ? "." : (r.chance(0.5) ? "?" : "!");
            } else if (r.chance(0.06)) {
                t += ",";
            }
            // The length the line would have with this token, counting the space before it unless
            // the line is empty.
            const std::size_t grown = line.size() + (line.empty() ? 0 : 1) + t.size();
            // The token that would pass the target is dropped, not carried to the next line. A
            // line under 40 characters takes it anyway: with a target of 40, a line of 38 and a
            // token of 5 grow to 44, and the next token ends the line.
            if (grown > target && line.size() >= 40) {
                return line;
            }
            if (grown > 90) {
                line.clear();  // a token too long for what is left; start the line again
                continue;
            }
            line += (line.empty() ? "" : " ") + t;
        }
    }

    // A line of a list: a phone list, a parts list, a diary.
    std::string listLine() {
        std::string s;
        const double k = r.unit();
        if (k < 0.45) {
            s = r.pick(LastNames) + ", " + r.pick(FirstNames);
            // Pads the name to a column 20 to 28 wide, but to at least two more than its own
            // length, so a long name still stands apart from the number. A name of 10 characters
            // and a width of 24 gives 14 spaces.
            s.resize(std::max<std::size_t>(s.size() + 2, std::size_t(r.between(20, 28))), ' ');
            s += phone();
            if (r.chance(0.5)) {
                s += "  " + r.pick(Phones);
            }
        } else if (k < 0.75) {
            s = partNumber();
            s.resize(std::max<std::size_t>(s.size() + 2, 12), ' ');
            s += r.pick(Words) + " " + r.pick(Words) + "  " + money() +
                 printed("  x%d", r.between(1, 12));
        } else {
            s = date();
            s.resize(std::max<std::size_t>(s.size() + 2, 10), ' ');
            s += capitalized(r.pick(Words)) + " " + r.pick(Words) + " " + r.pick(Words);
        }
        // Short entries are filled up with words to at least 40 characters, the same lower limit
        // as prose lines have.
        while (s.size() < 40) {
            s += " " + r.pick(Words);
        }
        if (s.size() > 90) {
            s.resize(90);
        }
        // The cut at 90 may fall just after a space; trailing spaces go, so such a line can end up
        // slightly shorter than 90.
        while (!s.empty() && s.back() == ' ') {
            s.pop_back();
        }
        return s;
    }

    // Picks one of ten kinds by running totals: single words 12%, word pairs 16%, people's names
    // 18%, part numbers 12%, dates 8%, companies 6%, phrases 8%, labels with a number 12%, joined
    // or half-capital pairs 6.5%, Windows-1252 words 1.5%. The result is never empty and has at
    // most 32 bytes.
    std::string keyword() {
        std::string s;
        const double k = r.unit();
        if (k < 0.12) {
            s = r.pick(Words);
            const double c = r.unit();
            // Of the single words 55% stay as they are, 37% are capitalized and 8% become all
            // capitals.
            s = c < 0.55 ? s : c < 0.92 ? capitalized(s) : upper(s);
        } else if (k < 0.28) {
            s = r.pick(Words) + " " + r.pick(Words);
            if (r.chance(0.35)) {
                s = capitalized(s);
            }
        } else if (k < 0.46) {
            const std::string first = r.pick(FirstNames);
            const std::string last = r.pick(LastNames);
            switch (r.between(0, 5)) {
                case 0:
                    s = first + " " + last;
                    break;
                case 1:
                    s = last + ", " + first;
                    break;
                case 2:
                    s = last + " " + first.substr(0, 1) + ".";
                    break;
                case 3:
                    s = "Dr. " + last;
                    break;
                case 4:
                    s = first + "'s " + r.pick(Words);
                    break;
                default:
                    s = last;
            }
        } else if (k < 0.58) {
            s = partNumber();
        } else if (k < 0.66) {
            s = r.chance(0.4) ? date() : r.pick(Words) + " " + date();
        } else if (k < 0.72) {
            s = r.pick(Companies) + (r.chance(0.6) ? " " + r.pick(Words) : "");
        } else if (k < 0.8) {
            // A phrase, often longer than the record keeps.
            s = capitalized(r.pick(Words));
            // Adds 3 to 8 words to the first, so a phrase has 4 to 9 words.
            for (int n = r.between(3, 8); n > 0; --n) {
                s += " " + r.pick(Words);
            }
        } else if (k < 0.92) {
            s = r.pick(Labels) + (r.chance(0.3) ? " #" : " ") + std::to_string(r.between(1, 99999));
        } else if (k < 0.985) {
            const std::string a = r.pick(Words);
            const std::string b = r.pick(Words);
            s = r.chance(0.5) ? capitalized(a) + capitalized(b) : upper(a) + " " + b;
        } else {
            s = r.pick(EightBit) + " " + r.pick(Words);
        }
        // The cut comes before the trailing spaces are dropped, since cutting at 32 bytes can
        // itself leave a space at the end.
        if (s.size() > KeywordArea) {
            s.resize(KeywordArea);
        }
        while (!s.empty() && s.back() == ' ') {
            s.pop_back();
        }
        // A live keyword equal to the deletion mark would read as a deleted record, so it gets a
        // sixth x. An empty keyword becomes the same six letters.
        return s == Deleted || s.empty() ? "xxxxxx" : s;
    }
};

// One --plant request. The word and count come from the command line; main fills in the notes once
// it knows which ones have a keyword.
struct Plant {
    std::string word;
    std::size_t count = 0;
    // Must stay sorted: the note writer looks numbers up here with a binary search.
    std::vector<std::int32_t> notes;  // sorted
};

struct Options {
    fs::path dir;
    long keywords = 15000;
    // Below 0 means not given. readOptions then works it out from the keywords: 15000 keywords
    // give 14999 / 1.3, rounded to 11538 notes.
    long notes = -1;
    std::uint64_t seed = 1;
    double noteBytesMean = 2000;
    double deletedFraction = 0.02;
    long maxNoteBytes = 32758;
    std::vector<Plant> plants;
    bool force = false;
};

void usage(FILE* to) {
    std::fprintf(
        to,
        "usage: make-collection DIR [--keywords K] [--notes N] [--seed S]\n"
        "                       [--note-bytes-mean B] [--deleted-fraction F]\n"
        "                       [--max-note-bytes M] [--plant WORD=COUNT]... [--force]\n\n"
        "Writes a collection into DIR: korvani.ini (datadir the absolute DIR, filecount N),\n"
        "dbase.dat and 0.dbs..N.dbs. The same arguments give the same bytes.\n\n"
        "  --keywords K          live keywords, the intro's included (default 15000)\n"
        "  --notes N             notes besides 0.dbs (default about K/1.3)\n"
        "  --seed S              (default 1)\n"
        "  --note-bytes-mean B   mean size of a note (default 2000)\n"
        "  --deleted-fraction F  share of the records that are deleted (default 0.02)\n"
        "  --max-note-bytes M    largest note (default 32758)\n"
        "  --plant WORD=COUNT    WORD in exactly COUNT notes a keyword points to, in no other\n"
        "                        note and no keyword (repeatable)\n"
        "  --force               replace a collection already in DIR\n");
}

// Reads the arguments in order, so a repeated option takes its last value while --plant adds up.
// Derived values and range checks come after the loop, when everything is known. Problems end the
// process here, before the folder is touched.
Options readOptions(int argc, char** argv) {
    Options o;
    // Takes any form strtod knows as long as nothing follows it, so 1e4 is a valid count. The
    // whole-number options cast the result, which drops a fraction: 2.7 becomes 2. Infinity and
    // NaN are refused because that cast has no meaning for them.
    const auto number = [](const std::string& name, const std::string& text) {
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        if (text.empty() || *end != '\0' || !std::isfinite(value)) {
            die(name + ": not a number: " + text);
        }
        return value;
    };
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        const std::size_t eq = arg.find('=');
        // Splits --name=value at the first equals sign. --plant is kept out because its value has
        // an equals sign of its own: "--plant dentist=3" and "--plant=dentist=3" must both arrive
        // as dentist=3.
        if (arg.rfind("--", 0) == 0 && eq != std::string::npos && arg.rfind("--plant", 0) != 0) {
            value = arg.substr(eq + 1);
            arg.resize(eq);
        } else if (arg.rfind("--plant=", 0) == 0) {
            value = arg.substr(8);
            arg = "--plant";
        }
        // Gives the value after the equals sign or else the next argument. It moves i on, so the
        // loop does not read that argument as an option; this is also why a value may begin with a
        // dash.
        const auto take = [&]() -> std::string {
            if (!value.empty()) {
                return value;
            }
            if (i + 1 >= argc) {
                die(arg + " needs a value");
            }
            return argv[++i];
        };
        if (arg == "-h" || arg == "--help") {
            usage(stdout);
            std::exit(0);
        } else if (arg == "--keywords") {
            o.keywords = static_cast<long>(number(arg, take()));
        } else if (arg == "--notes") {
            o.notes = static_cast<long>(number(arg, take()));
        } else if (arg == "--seed") {
            o.seed = static_cast<std::uint64_t>(number(arg, take()));
        } else if (arg == "--note-bytes-mean") {
            o.noteBytesMean = number(arg, take());
        } else if (arg == "--deleted-fraction") {
            o.deletedFraction = number(arg, take());
        } else if (arg == "--max-note-bytes") {
            o.maxNoteBytes = static_cast<long>(number(arg, take()));
        } else if (arg == "--plant") {
            const std::string plant = take();
            // Splits at the last equals sign, so the word may contain one: "a=b=3" plants "a=b" in
            // 3 notes.
            const std::size_t at = plant.rfind('=');
            // An empty word is refused here because takeOut would find it at every position and
            // never finish. The count must be digits only, so a sign or fraction is refused too.
            if (at == std::string::npos || at == 0 || at + 1 == plant.size() ||
                plant.find_first_not_of("0123456789", at + 1) != std::string::npos) {
                die("--plant: expected WORD=COUNT, got " + plant);
            }
            o.plants.push_back({plant.substr(0, at), std::stoul(plant.substr(at + 1)), {}});
        } else if (arg == "--force") {
            o.force = true;
        } else if (arg.rfind("-", 0) == 0) {
            usage(stderr);
            die("unknown option " + arg);
        } else if (o.dir.empty()) {
            o.dir = arg;
        } else {
            die("one folder only: " + arg);
        }
    }
    // Without a folder the status is 2, unlike the 1 that die gives.
    if (o.dir.empty()) {
        usage(stderr);
        std::exit(2);
    }
    if (o.keywords < 1) {
        die("--keywords must be at least 1");
    }
    // A negative --notes counts as not given. With a single keyword, the intro, this comes to 0
    // notes besides 0.dbs.
    if (o.notes < 0) {
        o.notes = std::lround(double(o.keywords - 1) / 1.3);
    }
    if (o.maxNoteBytes < 1 || o.noteBytesMean < 0) {
        die("--note-bytes-mean and --max-note-bytes must be positive");
    }
    // A fraction of 1 would make main divide by zero when it works out the number of deleted
    // records.
    if (!(o.deletedFraction >= 0 && o.deletedFraction < 1)) {
        die("--deleted-fraction must be at least 0 and below 1");
    }
    for (const Plant& p : o.plants) {
        if (p.word.find_first_of("\r\n") != std::string::npos) {
            die("--plant: a word on one line only");
        }
        // Compares every ordered pair. If one word lay inside another, planting the longer would
        // plant the shorter too, and taking the shorter out would damage the longer, so neither
        // count could be kept. Equal words are caught by the same test.
        for (const Plant& q : o.plants) {
            if (&p != &q && q.word.find(p.word) != std::string::npos) {
                die("--plant: " + p.word + " is repeated or inside another planted word");
            }
        }
    }
    return o;
}

// Creates or replaces one file, named relative to the open folder so the path is not looked up
// again for each note. Empty bytes leave an empty file. Any failure ends the process.
void writeWhole(int folder, const std::string& name, std::string_view bytes) {
    const int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        die("cannot write " + name + ": " + std::strerror(errno));
    }
    // write may take only part of the bytes, so what is left is offered again until none remains.
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n <= 0) {
            die("cannot write " + name + ": " + std::strerror(errno));
        }
        bytes.remove_prefix(std::size_t(n));
    }
    // Some file systems report a failed write only at close, so its result counts as well.
    if (::close(fd) != 0) {
        die("cannot write " + name + ": " + std::strerror(errno));
    }
}

// Makes DIR, or empties it of a collection when --force says so; other files stay.
void prepareFolder(const Options& o) {
    std::error_code ec;
    fs::create_directories(o.dir, ec);
    if (ec) {
        die("cannot make " + o.dir.string() + ": " + ec.message());
    }
    // The files are gathered first and removed later: nothing is deleted before the --force check
    // has passed, and the folder does not change while it is being listed.
    std::vector<fs::path> old;
    for (const auto& entry : fs::directory_iterator(o.dir)) {
        const std::string name = entry.path().filename().string();
        // Every .dbs file counts, whatever its number, so a smaller collection written over a
        // larger one leaves no old notes behind.
        if (entry.path().extension() == ".dbs" || name == "dbase.dat" || name == "korvani.ini") {
            old.push_back(entry.path());
        }
    }
    if (!old.empty() && !o.force) {
        die(o.dir.string() + " already holds a collection; --force replaces it");
    }
    for (const fs::path& path : old) {
        fs::remove(path, ec);
    }
}

// Every occurrence of word changed, at its first letter, to another letter.
void takeOut(std::string& text, const std::string& word) {
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at)) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        // The new letter always differs from the old one, so the word no longer matches at this
        // place and the next search, from the same position, moves on.
        text[at] = c == 'q' ? 'k' : 'q';
    }
}

// word in place of a word of text, in its first half, so the line keeps about its length.
void putIn(std::string& text, const std::string& word, Rng& r, std::size_t limit) {
    if (text.empty()) {
        text = word;
        return;
    }
    // Looks for a space from a random point in the first half and replaces the word after it. In
    // "call the bank" with the space at 4, "the" goes. With no space from there on, the word is
    // put at the very front.
    std::size_t start = text.find(' ', r.below(text.size() / 2 + 1));
    if (start == std::string::npos) {
        text.insert(0, word + " ");
    } else {
        ++start;
        // The word also ends at a CR, so the line break after it is kept. find gives the largest
        // value when nothing is found, so min picks whichever end exists.
        const std::size_t end = std::min(text.find(' ', start), text.find('\r', start));
        text.replace(start, (end == std::string::npos ? text.size() : end) - start, word);
    }
    if (text.size() > limit) {
        text.resize(limit);
        // The cut may have split a CR LF pair; the CR left over becomes a full stop.
        if (text.back() == '\r') {
            text.back() = '.';
        }
    }
    // If the cut took the word or part of it, it is written over the start of the text, which does
    // not make the text longer.
    if (text.find(word) == std::string::npos) {
        text.replace(0, std::min(word.size(), text.size()), word);
    }
}

// A note's lines come from a pool shared by all notes: runs of consecutive lines from it.
struct LinePool {
    std::vector<std::string> lines;
    // Mean length of a pool line with its two line-end bytes, set by makePool and used by append
    // to aim at a size.
    double meanLine = 0;

    // Adds whole lines, each ended by CR LF, so the result only comes near target. It changes
    // nothing in the pool and draws from the caller's generator, so several threads can use one
    // pool at once.
    void append(std::string& to, std::size_t target, Rng& r) const {
        // Longer notes may have more runs: a target below 800 has one, 2000 has 1 to 3, and from
        // 2400 on 1 to 4.
        const std::size_t runs =
            1 + r.below(std::size_t(std::min(4.0, 1.0 + double(target) / 800.0)));
        // A run ends on the line that reaches its share, half a line past it on average.
        const double share = double(target) / double(runs) - meanLine / 2;
        // The floor of 1 gives even the smallest target one line per run, and keeps a negative
        // share out of the unsigned conversion.
        const std::size_t perRun = share < 1 ? 1 : std::size_t(share);
        for (std::size_t run = 0; run < runs; ++run) {
            std::size_t at = r.below(lines.size());
            const std::size_t begin = to.size();
            while (to.size() - begin < perRun) {
                to += lines[at];
                to += "\r\n";
                // A run that reaches the end of the pool goes on at its start.
                at = (at + 1) % lines.size();
            }
        }
    }
};

// size must be above 0, as the mean divides by it and append draws a line. About 7% of the lines
// are blank, 76% prose and 17% list lines.
LinePool makePool(Rng& r, std::size_t size) {
    LinePool pool;
    Text t{r};
    // Shared by all prose lines, so sentences run on from one to the next, past the blank and list
    // lines between them.
    int sentenceLeft = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const double k = r.unit();
        pool.lines.push_back(k < 0.07   ? std::string()
                             : k < 0.83 ? t.proseLine(sentenceLeft)
                                        : t.listLine());
    }
    double bytes = 0;
    for (const std::string& l : pool.lines) {
        bytes += double(l.size() + 2);
    }
    pool.meanLine = bytes / double(size);
    return pool;
}

// text cut to at most limit bytes, at a line's end where there is one in it, never after a
// lone CR.
void cutTo(std::string& text, std::size_t limit) {
    if (text.size() <= limit) {
        return;
    }
    // The search starts two bytes before the limit, so only a line end that fits whole is found.
    // With a limit of 100 and a line end at 97, the text becomes 97 bytes and loses that line end
    // too. A line end at 0 is passed over, as it would leave nothing.
    const std::size_t lineEnd = text.rfind("\r\n", limit - std::min<std::size_t>(limit, 2));
    text.resize(lineEnd != std::string::npos && lineEnd > 0 ? lineEnd : limit);
    // A cut at the bare limit can fall between CR and LF.
    if (!text.empty() && text.back() == '\r') {
        text.back() = '.';
    }
}

std::string introText() {
    static const char* const lines[] = {
        "Welcome!",
        "",
        "Everything you keep here is filed under keywords. Type a keyword,",
        "for instance \"dentist\", in the keyword box and press Create New",
        "to start a note under it.",
        "",
        "To find it again, type the first letters of the keyword: the list",
        "jumps to the first keyword that begins with them.",
        "",
        "To find a note by what it says, use Global Search.",
    };
    std::string text;
    for (const char* line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    const auto began = std::chrono::steady_clock::now();
    Options o = readOptions(argc, argv);
    prepareFolder(o);
    // This path goes into korvani.ini, so a relative DIR gives a different file when the program
    // runs from another folder.
    const fs::path dir = fs::absolute(o.dir).lexically_normal();
    // This stream decides the keywords, the planted notes, the index and the line pool, in that
    // order. One more draw anywhere changes everything drawn after it. The text of each note is
    // picked by a stream of its own.
    Rng r(o.seed * 0x2545F4914F6CDD1Dull + 17);
    Text gen{r};

    // The notes the keywords point to, in the order the keywords were made: a keyword for each
    // new note as it is written, and the others added later to notes made before, a few notes
    // (the phone lists) drawing many of them.
    const long others = o.keywords - 1;
    const long notes = o.notes;
    // Only a warning: those notes are still written. With 10 keywords and 20 notes, 9 keywords are
    // left after the intro, so notes 10 to 20 have none.
    if (others < notes) {
        std::fprintf(stderr, "make-collection: notes %ld to %ld have no keyword\n", others + 1,
                     notes);
    }
    std::vector<std::int32_t> noteOf;
    noteOf.reserve(std::size_t(others));
    // With no other notes, every keyword points to 0.dbs.
    if (notes == 0) {
        noteOf.assign(std::size_t(others), 0);
    } else {
        const long firsts = std::min(others, notes);
        // One note in 150, at least one, draws extra keywords. 11538 notes give 76 such notes,
        // spaced 11538 / 76 = 151 apart: 1, 152, 303 and so on to 11326.
        const long hubs = std::max(1L, notes / 150);
        std::vector<std::vector<std::int32_t>> addedAfter(std::size_t(notes) + 1);
        // Runs only when there are more keywords than notes. About 12% of the extra keywords go to
        // the spaced notes, the others to any note.
        for (long i = firsts; i < others; ++i) {
            long n = r.chance(0.12) ? 1 + long(r.below(std::size_t(hubs))) * (notes / hubs)
                                    : 1 + long(r.below(std::size_t(notes)));
            n = std::min(n, notes);
            // The extra keyword comes at some point from note n to the last one, so it never
            // precedes the keyword made with the note itself.
            const long when = n + long(r.below(std::size_t(notes - n + 1)));
            addedAfter[std::size_t(when)].push_back(std::int32_t(n));
        }
        // Replays the notes in order. The list ends with exactly one entry per keyword besides the
        // intro: entry i belongs to keywords[i + 1], which the index relies on.
        for (long t = 1; t <= notes; ++t) {
            if (t <= firsts) {
                noteOf.push_back(std::int32_t(t));
            }
            for (std::int32_t n : addedAfter[std::size_t(t)]) {
                noteOf.push_back(n);
            }
        }
    }

    // The keywords: some entered again as they were before, in the same or another case.
    std::vector<std::string> keywords{std::string(IntroKeyword)};
    keywords.reserve(std::size_t(o.keywords));
    // Positions of the roughly 1% of newly made keywords that are repeated more than others.
    // Positions, not references, because the list of keywords keeps growing.
    std::vector<std::size_t> favourites;
    for (long i = 0; i < others; ++i) {
        // Once there are more than 50 keywords, about 8% repeat an earlier one: half from the
        // favourites, if there are any, and half from anywhere. The 1 + below(...) keeps the intro
        // from being repeated.
        if (keywords.size() > 50 && r.chance(0.08)) {
            std::string again = keywords[favourites.empty() || r.chance(0.5)
                                             ? 1 + r.below(keywords.size() - 1)
                                             : favourites[r.below(favourites.size())]];
            if (r.chance(0.15)) {
                again = r.chance(0.5) ? upper(again) : capitalized(again);
            }
            keywords.push_back(again);
        } else {
            keywords.push_back(gen.keyword());
            if (r.chance(0.01)) {
                favourites.push_back(keywords.size() - 1);
            }
        }
    }
    // Done after all keywords are chosen, so repeats and changed cases are covered too.
    for (std::string& k : keywords) {
        for (const Plant& p : o.plants) {
            takeOut(k, p.word);
        }
    }

    // The planted words' notes, among those a keyword points to.
    std::vector<std::int32_t> pointed(noteOf.begin(), noteOf.end());
    // Leaves each note with a keyword once, in order. Note 0 is dropped: it holds the intro and is
    // never given a planted word.
    std::sort(pointed.begin(), pointed.end());
    pointed.erase(std::unique(pointed.begin(), pointed.end()), pointed.end());
    pointed.erase(std::remove(pointed.begin(), pointed.end(), 0), pointed.end());
    for (Plant& p : o.plants) {
        if (p.count > pointed.size()) {
            die("cannot plant " + p.word + " in " + std::to_string(p.count) +
                " notes: " + std::to_string(pointed.size()) + " notes have a keyword");
        }
        std::vector<std::int32_t> from = pointed;
        // Shuffles only the first count places: each takes a random one of the entries not yet
        // used, so the picks are distinct. Each word starts from the full list, so one note can
        // get several words.
        for (std::size_t i = 0; i < p.count; ++i) {
            std::swap(from[i], from[i + r.below(from.size() - i)]);
        }
        p.notes.assign(from.begin(), from.begin() + long(p.count));
        std::sort(p.notes.begin(), p.notes.end());
    }

    // The index, deleted records scattered through it.
    const long deletedCount =
        std::lround(double(o.keywords) * o.deletedFraction / (1 - o.deletedFraction));
    // The fraction is a share of all records, not of the live ones: 15000 live at 0.02 give 15000
    // * 0.02 / 0.98, rounded to 306 deleted, and 306 of 15306 is 2%.
    const long total = o.keywords + deletedCount;
    std::vector<bool> deletedAt(std::size_t(total), false);
    for (long placed = 0; placed < deletedCount;) {
        // Starts at 1, so record 0 stays live and holds the intro. A place already taken is drawn
        // again; there are always enough, since at least one record is live.
        const std::size_t at = 1 + r.below(std::size_t(total - 1));
        if (!deletedAt[at]) {
            deletedAt[at] = true;
            ++placed;
        }
    }
    std::string index(std::size_t(total) * RecordSize, '\0');
    // Moves on for live records only, so the live keywords keep their order around the deleted
    // ones.
    std::size_t nextKeyword = 0;
    long stale = 0;
    std::size_t longest = 0;
    for (long at = 0; at < total; ++at) {
        char* record = index.data() + std::size_t(at) * RecordSize;
        std::int32_t note = 0;
        std::string area;
        std::size_t length = 0;
        if (deletedAt[std::size_t(at)]) {
            const std::string old = gen.keyword();  // what the record held before
            // The mark covers only the first five bytes and the rest of the old keyword stays:
            // "Invoice #123" becomes "xxxxxce #123" with length 5. The note number stays 0.
            area = std::string(Deleted) + (old.size() > Deleted.size() ? old.substr(5) : "");
            length = Deleted.size();
        } else {
            area = keywords[nextKeyword];
            // Taken before old bytes may be added below, so the length covers the keyword alone.
            length = area.size();
            longest = std::max(longest, length);
            note = nextKeyword == 0 ? 0 : noteOf[nextKeyword - 1];
            ++nextKeyword;
            if (r.chance(0.01)) {  // renamed to something shorter: the old name's tail stays
                const std::string old = gen.keyword();
                if (old.size() > area.size()) {
                    // "tax" over an old "Dentist" leaves "taxtist" in the area with a length of 3;
                    // readers must go by the length.
                    area += old.substr(area.size());
                    ++stale;
                }
            }
        }
        // Fills the area with zero bytes to exactly 32, the number memcpy reads below.
        area.resize(KeywordArea, '\0');
        const std::uint32_t le = static_cast<std::uint32_t>(note);
        // Written byte by byte, so the order does not depend on the machine: note 300 is stored as
        // 2C 01 00 00.
        for (int b = 0; b < 4; ++b) {
            record[b] = static_cast<char>((le >> (8 * b)) & 0xFF);
        }
        record[4] = static_cast<char>(length);
        std::memcpy(record + 5, area.data(), KeywordArea);
    }

    const int folder = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        die("cannot open " + dir.string() + ": " + std::strerror(errno));
    }
    writeWhole(folder, "dbase.dat", index);
    // filecount is the highest note number and so leaves out 0.dbs.
    writeWhole(folder, "korvani.ini",
               "[defaults]\r\ndatadir=" + dir.string() + "\r\nfilecount=" + std::to_string(notes) +
                   "\r\n");

    // The notes, written on every core; each from its own stream of the seed.
    const LinePool pool = makePool(r, notes > 2000 ? 60000 : 6000);
    const std::size_t maxBytes = std::size_t(o.maxNoteBytes);
    // About the mean size of a near-largest note, which is cut to between maxBytes - 1200 and
    // maxBytes - 1 and then back to a line end. Such notes are at most 0.5% of all and should
    // bring at most a quarter of the mean size; below a 4096-byte limit there are none.
    const double nearMax = double(maxBytes) - 700;
    const double bigShare =
        maxBytes >= 4096 ? std::min(0.005, 0.25 * o.noteBytesMean / nearMax) : 0.0;
    const double emptyShare = 0.02;
    const double sigma = 0.9;
    // What the ordinary notes must average so that all notes together reach the mean asked for. By
    // default that is (2000 - 0.005 * 32058) / 0.975, about 1887. The floor of 1 keeps the
    // logarithm below defined.
    const double mean =
        std::max(1.0, (o.noteBytesMean - bigShare * nearMax) / (1 - emptyShare - bigShare));
    // Sizes follow a log-normal distribution, whose mean is exp(mu + sigma^2 / 2), so half of
    // sigma squared comes off. A mean of 1887 puts the middle size near 1259, with a long tail of
    // larger notes.
    const double mu = std::log(mean) - sigma * sigma / 2;
    // The note that will be exactly maxBytes long, if there are near-largest notes at all. The
    // draw is made either way when there are notes.
    const std::int32_t exactNote = notes > 0 ? std::int32_t(1 + r.below(std::size_t(notes))) : 0;

    // The counters below are shared by all the writing threads and read for the summary only after
    // they have been joined.
    std::atomic<long> nextNote{0};
    std::atomic<long long> bytesWritten{0};
    std::atomic<long> emptyNotes{0};
    std::atomic<long> largest{0};
    std::atomic<bool> unclean{false};
    // Finishes and writes one note. Unwanted words come out first, then missing ones go in, then
    // the result is checked; several threads run this at once, and they only read the plants.
    const auto write = [&](std::int32_t n, std::string text) {
        for (const Plant& p : o.plants) {
            if (!std::binary_search(p.notes.begin(), p.notes.end(), n)) {
                takeOut(text, p.word);
            }
        }
        // Separate from the stream that made the text, and fixed by seed and note number, so the
        // place of a planted word does not depend on the thread.
        Rng local(o.seed ^ (std::uint64_t(n) * 0xD1B54A32D192ED03ull));
        for (const Plant& p : o.plants) {
            if (std::binary_search(p.notes.begin(), p.notes.end(), n) &&
                text.find(p.word) == std::string::npos) {
                putIn(text, p.word, local, maxBytes);
            }
        }
        // Needed because changing a letter or putting in one word can form or break another
        // planted word. The flag is only looked at once all threads are done.
        for (const Plant& p : o.plants) {
            if ((text.find(p.word) != std::string::npos) !=
                std::binary_search(p.notes.begin(), p.notes.end(), n)) {
                unclean = true;
            }
        }
        writeWhole(folder, std::to_string(n) + ".dbs", text);
        bytesWritten += static_cast<long long>(text.size());
        emptyNotes += text.empty();
        // Raises the maximum without a lock. When another thread got in first, the exchange
        // reloads seen, and the loop ends once the stored value is at least this size.
        long seen = largest;
        while (long(text.size()) > seen &&
               !largest.compare_exchange_weak(seen, long(text.size()))) {
        }
    };
    std::string intro = introText();
    cutTo(intro, maxBytes);
    // Written before the threads start. Its bytes count in the total, though it is not one of the
    // numbered notes.
    write(0, std::move(intro));
    const auto worker = [&] {
        std::string text;
        for (;;) {
            // Threads claim blocks of 256 notes, so they seldom meet at the counter. A block
            // starting at 256 covers notes 257 to 512; a block at or past the end sends the thread
            // home.
            const long first = nextNote.fetch_add(256);
            if (first >= notes) {
                return;
            }
            for (long n = first + 1; n <= std::min(notes, first + 256); ++n) {
                // Made from seed and note number alone, so which thread writes the note makes no
                // difference.
                Rng nr(o.seed * 0x9E3779B97F4A7C15ull + std::uint64_t(n) * 0xBF58476D1CE4E5B9ull);
                text.clear();
                const double k = nr.unit();
                if (n == exactNote && bigShare > 0) {
                    // Asks for 2000 bytes too many: the runs may end a little short of their
                    // target, and the resize must cut the text, not fill it up with zero bytes.
                    pool.append(text, maxBytes + 2000, nr);
                    text.resize(maxBytes);
                    if (text.back() == '\r') {
                        text.back() = '.';
                    }
                } else if (k < emptyShare) {
                } else if (k < emptyShare + bigShare) {
                    pool.append(text, maxBytes + 2000, nr);
                    // Gives a limit of maxBytes - 1200 to maxBytes - 1. This cannot go below zero,
                    // because the branch is reached only with a maxBytes of at least 4096.
                    cutTo(text, maxBytes - 1 - nr.below(1200));
                } else {
                    const double size = std::exp(mu + sigma * nr.normal());
                    // The cap keeps a rare huge size from building far more text than the cut
                    // would leave.
                    pool.append(text, std::size_t(std::min(size, double(maxBytes) + 2000)), nr);
                    if (text.size() >= 2) {
                        text.resize(text.size() - 2);  // no line break after the last line yet
                    }
                    // Three quarters of these notes end with a line break. They are cut two bytes
                    // lower first, so the break still fits within maxBytes.
                    if (nr.chance(0.75) && maxBytes >= 2) {
                        cutTo(text, maxBytes - 2);
                        text += "\r\n";
                    } else {
                        cutTo(text, maxBytes);
                    }
                }
                write(std::int32_t(n), std::move(text));
                // A moved-from string has no defined content, so a new empty one takes its place.
                text = std::string();
            }
        }
    };
    // Past a few threads the folder's own lock is what they wait on.
    cpu_set_t usable;
    const int cpus = ::sched_getaffinity(0, sizeof usable, &usable) == 0 ? CPU_COUNT(&usable) : 1;
    // Counts the processors this process may use, not all in the machine, and takes 1 if that
    // cannot be read.
    const unsigned threads = unsigned(std::clamp(cpus, 1, 4));
    std::vector<std::thread> crew;
    for (unsigned i = 0; i < threads; ++i) {
        crew.emplace_back(worker);
    }
    // The threads hold references to locals of main, and the folder descriptor is in use until
    // they end, so they must be joined before it is closed and the results are read.
    for (std::thread& t : crew) {
        t.join();
    }
    ::close(folder);
    if (unclean) {
        die("a planted word could not be put in or taken out cleanly");
    }

    for (const Plant& p : o.plants) {
        // Reached only when the check of every note passed, so the list matches the files written.
        std::printf("plant %s: %zu notes:", p.word.c_str(), p.notes.size());
        for (std::int32_t n : p.notes) {
            std::printf(" %d", n);
        }
        std::printf("\n");
    }
    // Counted after the planted words came out, with the intro included; "Tax" and "tax" count as
    // two.
    const std::unordered_set<std::string> distinct(keywords.begin(), keywords.end());
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
    std::printf(
        "make-collection: %s: %ld records (%ld live, %zu distinct, %ld deleted, %ld with stale "
        "bytes), longest keyword %zu bytes; %ld notes + 0.dbs, %.1f MB of notes (%ld empty, "
        "largest %ld B); seed %llu; %.1f s\n",
        dir.c_str(), total, o.keywords, distinct.size(), deletedCount, stale, longest, notes,
        double(bytesWritten.load()) / 1e6, emptyNotes.load(), largest.load(),
        static_cast<unsigned long long>(o.seed), took.count());
    return 0;
}
