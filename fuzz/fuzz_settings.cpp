// Arbitrary bytes as korvani.ini: every read the program makes, then writes that must change
// only their own line and read back as written, or be refused and change nothing.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "FuzzSupport.h"
#include "storage/Errors.h"
#include "storage/ProfileFile.h"

namespace {

using namespace korvani;

std::vector<std::string> linesOf(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto lf = text.find('\n', start);
        if (lf == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        lines.emplace_back(text.substr(start, lf - start));
        start = lf + 1;
    }
    return lines;
}

// The line without blanks, its CR or upper case: enough to recognise what a write put there.
std::string squeezed(std::string_view line) {
    std::string out;
    for (char c : line) {
        if (c == ' ' || c == '\t' || c == '\r') {
            continue;
        }
        out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return out;
}

bool allOf(std::string_view s, std::string_view chars) {
    return !s.empty() && s.find_first_not_of(chars) == std::string_view::npos;
}

// Before and after a write of filecount = value: every line the write did not make or replace
// is still there, byte for byte, in the same order.
void checkOnlyItsLineChanged(const std::string& before, const std::string& after,
                             std::int32_t value, bool mustReplace) {
    const auto a = linesOf(before);
    const auto b = linesOf(after);
    std::size_t prefix = 0;
    while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) {
        ++prefix;
    }
    std::size_t suffix = 0;
    while (suffix + prefix < a.size() && suffix + prefix < b.size() &&
           a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix]) {
        ++suffix;
    }
    const std::size_t removed = a.size() - prefix - suffix;
    const std::size_t added = b.size() - prefix - suffix;
    FUZZ_CHECK(removed <= 1);
    FUZZ_CHECK(added >= 1 && added <= 3);
    if (removed == 1) {
        FUZZ_CHECK(added == 1);
        FUZZ_CHECK(squeezed(a[prefix]).starts_with("filecount="));
    }
    FUZZ_CHECK(!mustReplace || (removed == 1 && added == 1));

    const std::string keyLine = "filecount=" + std::to_string(value);
    int keyLines = 0;
    for (std::size_t i = prefix; i < prefix + added; ++i) {
        const std::string s = squeezed(b[i]);
        if (s == keyLine) {
            ++keyLines;
        } else {
            FUZZ_CHECK(s.empty() || s == "[defaults]");
        }
    }
    FUZZ_CHECK(keyLines == 1);
}

void checkRead(const std::string& value) {
    FUZZ_CHECK(value.size() <= ProfileFile::MaxValueLength);
    FUZZ_CHECK(value.find('\0') == std::string::npos);
}

// Names are cut to 127 characters: whatever follows them cannot change what is read.
void checkLongNames(const ProfileFile& settings, std::string_view section, std::string_view key) {
    const std::string tail = "~tail beyond the cut";
    if (section.size() >= ProfileFile::MaxNameLength) {
        const auto value = settings.readString(section, key, "D");
        checkRead(value);
        FUZZ_CHECK(settings.readString(std::string(section) + tail, key, "D") == value);
    }
    if (key.size() >= ProfileFile::MaxNameLength) {
        const auto value = settings.readString(section, key, "D");
        checkRead(value);
        FUZZ_CHECK(settings.readString(section, std::string(key) + tail, "D") == value);
    }
}

// Loosely picks section and key names out of the input; the property above holds for any
// names, so this needs no exact knowledge of the dialect.
void checkNamesFromInput(const ProfileFile& settings, std::string_view text) {
    std::string_view section = "defaults";
    int checked = 0;
    for (const auto& line : linesOf(text)) {
        std::string_view l = line;
        if (l.starts_with('[')) {
            section = l.substr(1, l.find(']') == std::string_view::npos ? l.npos : l.find(']') - 1);
            checkLongNames(settings, section, "datadir");
        } else if (auto eq = l.find('='); eq != std::string_view::npos) {
            checkLongNames(settings, section, l.substr(0, eq));
        }
        if (++checked == 16) {
            break;
        }
    }
}

// Values to store, taken from the input: its start, and what follows "=" on its first lines up
// to their end, blanks, quotes, NUL bytes and all.
std::vector<std::string> valuesFrom(std::string_view text) {
    std::vector<std::string> values{std::string(text.substr(0, 300))};
    for (const auto& line : linesOf(text)) {
        if (auto eq = line.find('='); eq != std::string::npos) {
            std::string value = line.substr(eq + 1);
            if (!value.empty() && value.back() == '\r') {
                value.pop_back();  // the line's own end, not part of what it says
            }
            values.push_back(std::move(value));
            if (values.size() == 5) {
                break;
            }
        }
    }
    return values;
}

// A value stored reads back exactly (cut to the read limit, and said to be cut), leaving the
// other settings as they were; or the write is refused for a reason and the file is untouched.
void checkStoredValue(ProfileFile& settings, const std::string& path, const std::string& value,
                      std::int32_t counter) {
    const std::string before = fuzz::readBytes(path);
    try {
        settings.writeString("defaults", "datadir", value);
    } catch (const PlatformError&) {
        const bool unstorable =
            value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos;
        FUZZ_CHECK(unstorable || before.size() + value.size() + 64 > ProfileFile::MaxFileBytes);
        FUZZ_CHECK(fuzz::readBytes(path) == before);
        return;
    }
    bool cut = false;
    const std::string read = settings.readString("defaults", "datadir", "ERROR", cut);
    checkRead(read);
    FUZZ_CHECK(read == value.substr(0, ProfileFile::MaxValueLength));
    FUZZ_CHECK(cut == (value.size() > ProfileFile::MaxValueLength));
    FUZZ_CHECK(settings.readInteger("defaults", "filecount", -1) == counter);
}

std::int32_t valueFrom(std::string_view bytes) {
    std::uint32_t h = 2166136261u;
    for (char c : bytes) {
        h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    }
    return static_cast<std::int32_t>(h);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::inWorkDir("korvani.ini");
    const std::string before(fuzz::bytesOf(data, size));
    fuzz::writeBytes(path, data, size);
    ProfileFile settings(path);

    const std::string dataDir = settings.readString("defaults", "datadir", "ERROR");
    checkRead(dataDir);
    const std::string counterText = settings.readString("defaults", "filecount", "");
    checkRead(counterText);
    const std::int32_t counter = settings.readInteger("defaults", "filecount", -1);
    // The plain forms, checked against the C library's reading of them.
    if (counterText.empty()) {
        FUZZ_CHECK(counter == -1);
    } else if (counterText.size() <= 9 && allOf(counterText, "0123456789")) {
        FUZZ_CHECK(counter == std::atoi(counterText.c_str()));
    } else if (counterText.size() >= 3 && counterText.size() <= 10 && counterText[0] == '0' &&
               (counterText[1] == 'x' || counterText[1] == 'X') &&
               allOf(std::string_view(counterText).substr(2), "0123456789abcdefABCDEF")) {
        FUZZ_CHECK(counter ==
                   static_cast<std::int32_t>(std::strtoul(counterText.c_str() + 2, nullptr, 16)));
    }
    checkNamesFromInput(settings, before);

    // A new note's counter write: only its own line changes, and it reads back.
    const std::int32_t value = valueFrom(before);
    settings.writeInteger("defaults", "filecount", value);
    const std::string afterFirst = fuzz::readBytes(path);
    checkOnlyItsLineChanged(before, afterFirst, value, false);
    FUZZ_CHECK(settings.readInteger("defaults", "filecount", -1) == value);
    FUZZ_CHECK(settings.readString("defaults", "datadir", "ERROR") == dataDir);

    // Once the key is there, a second write replaces that line in place.
    const std::int32_t next = value == INT32_MAX ? 0 : value + 1;
    settings.writeInteger("defaults", "filecount", next);
    checkOnlyItsLineChanged(afterFirst, fuzz::readBytes(path), next, true);
    FUZZ_CHECK(settings.readInteger("defaults", "filecount", -1) == next);
    FUZZ_CHECK(settings.readString("defaults", "datadir", "ERROR") == dataDir);

    // A value longer than a read returns comes back cut, and leaves the others alone.
    const std::string longValue(300, 'v');
    settings.writeString("fuzz", "long", longValue);
    FUZZ_CHECK(settings.readString("fuzz", "long", "") == longValue.substr(0, 255));
    FUZZ_CHECK(settings.readInteger("defaults", "filecount", -1) == next);
    FUZZ_CHECK(settings.readString("defaults", "datadir", "ERROR") == dataDir);

    for (const auto& stored : valuesFrom(before)) {
        checkStoredValue(settings, path, stored, next);
    }
    FUZZ_CHECK(settings.readString("fuzz", "long", "") == longValue.substr(0, 255));
    return 0;
}
