#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

#include "support/TempDir.h"

namespace korvani::test {

// The project's collection generator, built beside the tests.
inline std::filesystem::path makeCollectionTool() {
    return std::filesystem::path(KORVANI_BUILD_DIR) / "bin/make-collection";
}

// Writes the collection the generator makes with these arguments into the folder into, as if
// the generator had written it there. Each is made once per build folder for each set of
// arguments (and build of the tool), and each test gets a copy of its own. False with why when it cannot be had.
inline bool generatedCollection(const std::string& arguments, const std::string& into,
                                std::string& why) {
    namespace fs = std::filesystem;
    const fs::path tool = makeCollectionTool();
    struct stat st {};
    if (::stat(tool.c_str(), &st) != 0) {
        why = "make-collection not built at " + tool.string();
        return false;
    }
    const std::string key = arguments + '|' + std::to_string(st.st_size) + '|' +
                            std::to_string(st.st_mtim.tv_sec) + '.' +
                            std::to_string(st.st_mtim.tv_nsec);
    const fs::path cache = fs::path(KORVANI_BUILD_DIR) / "generated-collections";
    const fs::path made = cache / std::to_string(std::hash<std::string>{}(key));
    std::error_code ec;
    if (!fs::is_directory(made, ec)) {
        fs::create_directories(cache, ec);
        // Written aside and renamed into place whole, so a test running beside this one never
        // takes a half-written collection and the first to finish is the one kept.
        std::string aside = (cache / "making-XXXXXX").string();
        if (::mkdtemp(aside.data()) == nullptr) {
            why = "cannot make a folder in " + cache.string();
            return false;
        }
        const std::string command =
            "\"" + tool.string() + "\" \"" + aside + "\" " + arguments + " --force > /dev/null";
        if (std::system(command.c_str()) != 0) {
            fs::remove_all(aside, ec);
            why = "make-collection failed: " + command;
            return false;
        }
        fs::rename(aside, made, ec);
        if (ec) {
            fs::remove_all(aside, ec);
        }
    }
    for (const auto& entry : fs::directory_iterator(made)) {
        fs::copy_file(entry.path(), fs::path(into) / entry.path().filename(),
                      fs::copy_options::overwrite_existing);
    }
    // The settings name the folder the generator wrote into.
    const std::string settings = (fs::path(into) / "korvani.ini").string();
    std::string text = readFile(settings);
    const std::string field = "datadir=";
    const std::size_t at = text.find(field);
    if (at != std::string::npos) {
        const std::size_t end = text.find('\r', at);
        text.replace(at + field.size(), end - at - field.size(), into);
        writeFile(settings, text);
    }
    return true;
}

}  // namespace korvani::test
