// The floor start-up is held against: one read of DIR/dbase.dat, its 37-byte records parsed,
// deleted ones skipped, and one stable sort in the program's order (letters without case or
// accents first, then accents, never case; equal keys keep their file order), on one thread.
// Each keyword is folded once into a key kept inline; the accents are looked at only when two
// keys tie and both have them. Nothing else: no catalogue, no checks, no memory kept after.
//
//   StartUpSortFloor DIR
//
// Prints "records R live L | read X ms, parse Y ms, sort Z ms, total T ms"; total is read to
// sorted, as startUp is timed.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Table = std::array<unsigned char, 256>;

// Windows-1252: a letter to its lower case.
Table lowerCase() {
    Table t{};
    for (int c = 0; c < 256; ++c) {
        t[c] = static_cast<unsigned char>(c);
    }
    for (int c = 'A'; c <= 'Z'; ++c) {
        t[c] = static_cast<unsigned char>(c + 32);
    }
    for (int c = 0xC0; c <= 0xDE; ++c) {
        t[c] = static_cast<unsigned char>(c == 0xD7 ? c : c + 32);
    }
    t[0x8A] = 0x9A;
    t[0x8C] = 0x9C;
    t[0x8E] = 0x9E;
    t[0x9F] = 0xFF;
    return t;
}

// A lower-case letter to the plain letter under its accent.
Table plainLetter(const Table& lower) {
    Table t{};
    const auto span = [&](int from, int to, char plain) {
        for (int c = from; c <= to; ++c) {
            t[c] = static_cast<unsigned char>(plain);
        }
    };
    for (int c = 0; c < 256; ++c) {
        t[c] = static_cast<unsigned char>(c);
    }
    span(0xE0, 0xE6, 'a');
    span(0xE8, 0xEB, 'e');
    span(0xEC, 0xEF, 'i');
    span(0xF2, 0xF6, 'o');
    span(0xF9, 0xFC, 'u');
    t[0xF8] = t[0x9C] = 'o';
    t[0xE7] = 'c';
    t[0xF0] = 'd';
    t[0xF1] = 'n';
    t[0xFD] = t[0xFF] = 'y';
    t[0xFE] = 't';
    t[0xDF] = t[0x9A] = 's';
    t[0x9E] = 'z';
    Table folded{};
    for (int c = 0; c < 256; ++c) {
        folded[c] = t[lower[c]];
    }
    return folded;
}

const Table Lower = lowerCase();
const Table Plain = plainLetter(Lower);

struct Key {
    unsigned char plain[32];
    std::uint8_t length;
    bool accents;  // some letter differs from its plain form
    std::int32_t note;
    std::int32_t position;
};

double ms(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: StartUpSortFloor DIR\n");
        return 2;
    }
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const std::string path = std::string(argv[1]) + "/dbase.dat";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        std::perror(path.c_str());
        return 2;
    }
    std::vector<unsigned char> data(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    for (ssize_t n = 1; got < data.size() && n > 0; got += n > 0 ? std::size_t(n) : 0) {
        n = ::read(fd, data.data() + got, data.size() - got);
    }
    ::close(fd);
    const auto read = Clock::now();

    std::vector<Key> keys;
    keys.reserve(got / 37);
    for (std::size_t at = 0; at + 37 <= got; at += 37) {
        const unsigned char* record = &data[at];
        Key k{};
        std::memcpy(&k.note, record, 4);
        k.length = std::min<std::uint8_t>(record[4], 32);
        const unsigned char* text = record + 5;
        if (k.length == 5 && std::memcmp(text, "xxxxx", 5) == 0) {
            continue;
        }
        for (int i = 0; i < k.length; ++i) {
            k.plain[i] = Plain[text[i]];
            k.accents |= k.plain[i] != Lower[text[i]];
        }
        k.position = static_cast<std::int32_t>(at / 37);
        keys.push_back(k);
    }
    const auto parsed = Clock::now();

    const auto accentsOf = [&](const Key& k, int i) {
        return Lower[data[37 * k.position + 5 + i]];
    };
    std::stable_sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
        const int common = std::min(a.length, b.length);
        if (const int c = std::memcmp(a.plain, b.plain, std::size_t(common)); c != 0) {
            return c < 0;
        }
        if (a.length != b.length) {
            return a.length < b.length;
        }
        if (a.accents && b.accents) {
            for (int i = 0; i < common; ++i) {
                if (accentsOf(a, i) != accentsOf(b, i)) {
                    return accentsOf(a, i) < accentsOf(b, i);
                }
            }
            return false;
        }
        return !a.accents && b.accents;
    });
    const auto sorted = Clock::now();

    std::printf(
        "records %zu live %zu | read %.1f ms, parse %.1f ms, sort %.1f ms, total %.1f ms | "
        "first %d last %d\n",
        got / 37, keys.size(), ms(start, read), ms(read, parsed), ms(parsed, sorted),
        ms(start, sorted), keys.empty() ? -1 : keys.front().position,
        keys.empty() ? -1 : keys.back().position);
    return 0;
}
