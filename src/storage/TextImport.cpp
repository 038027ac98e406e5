#include "storage/TextImport.h"

#include "storage/Errors.h"
#include "storage/Windows1252.h"

namespace korvani::TextImport {
namespace {

// The characters of valid UTF-8 with at least one multi-byte sequence, or nothing.
bool decodeUtf8(std::string_view raw, std::u32string& out) {
    bool multiByte = false;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size();) {
        const auto b = static_cast<unsigned char>(raw[i]);
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        char32_t c = 0;
        const std::size_t length = Windows1252::decodeUtf8(raw, i, c);
        if (length == 0) {
            return false;
        }
        out.push_back(c);
        multiByte = true;
        i += length;
    }
    // Pure ASCII gives false as well, since its bytes need no conversion. On false, out may hold
    // part of the text and must not be used.
    return multiByte;
}

// UTF-16 after its byte-order mark, when all of it is: an even length, every surrogate paired,
// and a NUL only in a run at the very end. Anything else is Windows-1252 text that happens to
// begin with the two bytes.
bool decodeUtf16(std::string_view raw, bool bigEndian, std::u32string& out) {
    if (raw.size() % 2 != 0) {
        return false;
    }
    out.reserve(raw.size() / 2);
    const auto unit = [&](std::size_t i) -> char32_t {
        const auto a = static_cast<unsigned char>(raw[i]);
        const auto b = static_cast<unsigned char>(raw[i + 1]);
        return bigEndian ? (a << 8) | b : (b << 8) | a;
    };
    bool ended = false;  // a NUL came
    for (std::size_t i = 0; i < raw.size(); i += 2) {
        const char32_t u = unit(i);
        if (ended && u != 0) {
            return false;
        }
        if (u == 0) {
            ended = true;
        } else if (u >= 0xD800 && u <= 0xDBFF && i + 3 < raw.size()) {
            const char32_t low = unit(i + 2);
            if (low < 0xDC00 || low > 0xDFFF) {
                return false;
            }
            out.push_back(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
            i += 2;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            return false;
        } else {
            out.push_back(u);
        }
    }
    return true;
}

FittedText fitUpToNul(std::u32string_view text) {
    // Without a NUL, find gives npos and substr keeps the whole text.
    return fitToCodePage(text.substr(0, text.find(U'\0')));
}

}  // namespace

FittedText noteBytes(std::string_view raw) {
    std::u32string text;
    if ((raw.starts_with("\xFF\xFE") || raw.starts_with("\xFE\xFF")) &&
        decodeUtf16(raw.substr(2), raw[0] == '\xFE', text)) {
        return fitToCodePage(text);
    }
    if (decodeUtf8(raw, text)) {
        const std::u32string_view body(text);
        return fitUpToNul(body.starts_with(U'\uFEFF') ? body.substr(1) : body);
    }
    return FittedText{std::string(raw), {}, false};
}

Loaded load(const std::string& path, std::string& buffer, FileOps& fs) {
    FittedText fitted = noteBytes(NoteFile::readRaw(path, fs, MaxFileBytes));
    if (fitted.bytes.size() > NoteFile::MaxLoadBytes) {
        throw PlatformError("Text greater than 32K");
    }
    Loaded loaded;
    loaded.replaced = std::move(fitted.replaced);
    std::string text = NoteFile::normalize(fitted.bytes);
    if (text != buffer) {
        buffer = std::move(text);
        loaded.changed = true;
    }
    return loaded;
}

}  // namespace korvani::TextImport
