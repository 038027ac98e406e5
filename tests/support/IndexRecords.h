#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvani::test {

// One index record as it lies on disk, written byte by byte: the note number as a 32-bit
// little-endian integer, the length byte, and 32 keyword bytes of which the unused ones are
// tail. By default the keyword is cut to 32 bytes and the length byte counts what was kept;
// lengthByte and tail let a test write what a careless or foreign writer might.
inline std::string recordBytes(std::int32_t note, std::string_view keyword, int lengthByte = -1,
                               char tail = '\0') {
    std::string out;
    const auto u = static_cast<std::uint32_t>(note);
    for (int shift = 0; shift < 32; shift += 8) {
        out += static_cast<char>((u >> shift) & 0xFFu);
    }
    const std::string_view kept = keyword.substr(0, std::min<std::size_t>(keyword.size(), 32));
    out += static_cast<char>(lengthByte < 0 ? static_cast<int>(kept.size()) : lengthByte);
    out += kept;
    out.append(32 - kept.size(), tail);
    return out;
}

}  // namespace korvani::test
