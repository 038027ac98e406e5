#pragma once

#include "storage/TextEncoding.h"

namespace korvani::test {

// The collection's code page for one test, Windows-1252 again after it.
class CodePageScope {
public:
    explicit CodePageScope(int number) { useCollectionEncoding(*TextEncoding::find(number)); }
    ~CodePageScope() { useCollectionEncoding(TextEncoding::windows1252()); }
    CodePageScope(const CodePageScope&) = delete;
    CodePageScope& operator=(const CodePageScope&) = delete;
};

}  // namespace korvani::test
