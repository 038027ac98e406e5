#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace korvani::test {

// The names of a parameterised table's cases. gtest takes only letters, digits and underscores
// there, and CTest lists the tests by these names, so a name comes from the case itself, never
// from its bytes in memory, and stays the same from build to build.

// A readable name from any text: each other byte becomes an underscore.
inline std::string caseName(std::string_view text) {
    std::string name;
    for (const char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            name += c;
        } else {
            name += '_';
        }
    }
    return name.empty() ? "Empty" : name;
}

// A name that spells its text exactly, for cases that differ by a space, a quote or a byte of
// a code page: a byte other than a letter or a digit is written xHH.
inline std::string bytesName(std::string_view text) {
    std::string name;
    for (const char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            name += c;
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "x%02X", static_cast<unsigned char>(c));
            name += hex;
        }
    }
    return name.empty() ? "Empty" : name;
}

// "EACCES" for EACCES.
inline std::string errnoName(int err) {
    const char* name = ::strerrorname_np(err);
    return name != nullptr ? name : "Errno" + std::to_string(err);
}

// The name generator of a table of system errors, whose cases carry the errno in `err`.
struct ByErrno {
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return errnoName(info.param.err);
    }
};

}  // namespace korvani::test
