#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "storage/Errors.h"
#include "storage/FileOps.h"

namespace korvani {

// A settings file in the INI dialect: [section] lines and key=value lines. Nothing is cached:
// every read parses the file as it is on disk and every write rewrites it at once (through a
// temporary file, so a failed write leaves the old file whole). Section and key names match
// without regard to case; lines the program does not know are kept byte for byte. A line ends
// at its first NUL byte, as it would for a reader of C strings. Only a regular file of at most
// MaxFileBytes is read; anything else (a FIFO, a device, a huge file) reads as unreadable.
class ProfileFile {
public:
    static constexpr std::size_t MaxValueLength = 255;
    static constexpr std::size_t MaxNameLength = 127;
    static constexpr std::size_t MaxFileBytes = 1024 * 1024;

    explicit ProfileFile(std::string path, FileOps& fs = FileOps::system());

    const std::string& fileName() const { return path_; }

    // At most MaxValueLength characters; a missing key (or an unreadable file) gives def.
    // Blanks around the value and one pair of matching quotes around it are dropped.
    std::string readString(std::string_view section, std::string_view key,
                           std::string_view def) const;
    // The same; cut tells whether the value (or def) was longer than MaxValueLength and so
    // came back shortened.
    std::string readString(std::string_view section, std::string_view key, std::string_view def,
                           bool& cut) const;
    // Decimal, or hexadecimal after a leading "0x"/"0X"; anything else gives def.
    std::int32_t readInteger(std::string_view section, std::string_view key,
                             std::int32_t def) const;

    // Throw PlatformError "Unable to write to <file name>" when the file cannot be written, and
    // write nothing when the value would not read back exactly as given (a line break or a NUL
    // byte in it) or a name would not (a line break, a NUL, "=" in a key or "[" at its start,
    // "]" in a section). A value with blanks at either end, or within a pair of matching quotes,
    // is written between double quotes.
    void writeString(std::string_view section, std::string_view key, std::string_view value);
    void writeInteger(std::string_view section, std::string_view key, std::int32_t value);

    // Nothing is held open between calls; kept so callers can say when they are done with it.
    void release() {}

    // The failure of a write to the settings file at path.
    static PlatformError writeRefused(const std::string& path);

    // readInteger on a settings text already read, for a reader that checked the file itself.
    static std::int32_t readIntegerIn(const std::string& text, std::string_view section,
                                      std::string_view key, std::int32_t def);

    // The integer rule on its own, for the reader above and its tests.
    static bool parseInteger(std::string_view text, std::int32_t& out);

private:
    std::string path_;
    FileOps* fs_;
};

}  // namespace korvani
