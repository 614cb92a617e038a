// Where molhost finds the programs and helpers it starts (spacefill, measure, molhost-read,
// molhost-window, the molhost-formats folder): beside its own executable, as in the build tree
// or a copy of it, else in the folder of an installation's helpers, PREFIX/libexec/molhost
// beside PREFIX/bin. A program in neither place is told with both places tried, and a format
// plugin that is missing is told once, since Open Babel then loads every format it has.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits.h>
#include <unistd.h>
#include <vector>

#include "host/host.h"
#include "host/readers.h"

// The helpers' folder of an installation, from the folder of molhost (the build gives it).
#ifndef MOLHOST_LIBEXEC_FROM_BIN
#define MOLHOST_LIBEXEC_FROM_BIN "../libexec/molhost"
#endif

namespace host {
namespace {

// The folder of this process's executable (symbolic links on the way resolved), "" when the
// kernel does not tell it.
std::string own_directory() {
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "";
    self[n] = 0;
    std::string dir(self);
    dir.erase(dir.rfind('/'));
    return dir;
}

// The places a program of that name may be, in the order they are tried.
std::vector<std::string> program_places(const std::string& name) {
    const std::string dir = own_directory();
    if (dir.empty()) return {name};
    const std::filesystem::path installed =
        (std::filesystem::path(dir) / MOLHOST_LIBEXEC_FROM_BIN / name).lexically_normal();
    std::vector<std::string> places = {dir + "/" + name};
    if (installed.string() != places.front()) places.push_back(installed.string());
    return places;
}

std::string joined(const std::vector<std::string>& places) {
    std::string text;
    for (size_t k = 0; k < places.size(); ++k)
        text += (k == 0 ? "" : k + 1 == places.size() ? " nor " : ", ") + places[k];
    return text;
}

}  // namespace

std::string program_path(const std::string& name) {
    const std::vector<std::string> places = program_places(name);
    for (const std::string& place : places)
        if (access(place.c_str(), F_OK) == 0) return place;
    return places.front();
}

std::string program_trouble(const std::string& path, int error) {
    const std::string name = path.substr(path.rfind('/') + 1);
    const std::vector<std::string> places = program_places(name);
    if (error == ENOENT && path == places.front() && places.size() > 1) {
        bool anywhere = false;
        for (const std::string& place : places) anywhere = anywhere || access(place.c_str(), F_OK) == 0;
        if (!anywhere) return name + ": it is neither " + joined(places);
    }
    return path + ": " + std::strerror(error);
}

void tell_missing_format_plugin(const std::string& path) {
    static std::atomic<bool> told{false};  // the window reads on a thread of its own
    const char* plugin = openbabel_plugin_for(path);
    // BABEL_LIBDIR set by the user is the user's choice of plugins.
    if (told || plugin == nullptr || std::getenv("BABEL_LIBDIR")) return;
    const std::string folder = program_path("molhost-formats");
    const std::string file = format_plugin_path(plugin);
    std::string missing;
    if (access(folder.c_str(), F_OK) != 0)
        missing = "the format plugins of molhost are missing (" + program_trouble(folder, errno) + ")";
    else if (access(file.c_str(), R_OK) != 0)
        missing = "the " + std::string(plugin) + " plugin is missing (" + file + ": " + std::strerror(errno) + ")";
    else
        return;
    if (told.exchange(true)) return;
    std::fprintf(stderr, "molhost: %s: Open Babel loads all of its formats to read a file, several times slower\n",
                 missing.c_str());
}

}  // namespace host
