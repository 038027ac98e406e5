#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

// A failed property is a crash to libFuzzer: it keeps the input that broke it.
#define FUZZ_CHECK(cond)                                                                      \
    do {                                                                                      \
        if (!(cond)) {                                                                        \
            std::fprintf(stderr, "property failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
            std::abort();                                                                     \
        }                                                                                     \
    } while (0)

namespace korvani::fuzz {

// One directory per fuzzing process, made on first use and removed when the process ends
// normally (a crashing input leaves it behind, with the files that went with it).
inline const std::string& workDir() {
    // Never destroyed, so the clean-up at exit can still read it.
    static const std::string& dir = *[] {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "korvani-fuzz-XXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        return new std::string(tmpl);
    }();
    static const bool cleanUp = [] {
        return std::atexit([] {
                   std::error_code ec;
                   std::filesystem::remove_all(workDir(), ec);
               }) == 0;
    }();
    (void)cleanUp;
    return dir;
}

inline std::string inWorkDir(std::string_view name) {
    return workDir() + "/" + std::string(name);
}

// Replaces the file's whole content (truncating, so a shorter input leaves no old tail).
inline void writeBytes(const std::string& path, const void* data, std::size_t size) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    FUZZ_CHECK(fd >= 0);
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        FUZZ_CHECK(n > 0);
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    FUZZ_CHECK(::close(fd) == 0);
}

inline std::string readBytes(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    FUZZ_CHECK(fd >= 0);
    std::string out;
    char chunk[8192];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        FUZZ_CHECK(n >= 0);
        if (n == 0) {
            break;
        }
        out.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

inline std::string_view bytesOf(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace korvani::fuzz
