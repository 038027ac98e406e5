#include "platform/DesktopTrash.h"

// GLib's names would clash with Qt's signals and slots macros.
#undef signals
#include <gio/gio.h>

namespace korvani {

bool DesktopTrash::moveToTrash(const std::string& path) {
    // GLib moves the file whole or leaves it: it never copies across file systems.
    GFile* file = g_file_new_for_path(path.c_str());
    GError* error = nullptr;
    const bool moved = g_file_trash(file, nullptr, &error) != FALSE;
    if (error != nullptr) {
        g_error_free(error);
    }
    g_object_unref(file);
    return moved;
}

DesktopTrash& DesktopTrash::system() {
    static DesktopTrash trash;
    return trash;
}

}  // namespace korvani
