// Helper processes of the host: where their executables are. molhost finds the programs and
// helpers it starts (spacefill, measure, molhost-read, molhost-window, the molhost-formats
// folder) beside its own executable, as in the build tree or a copy of it, else in the folder of
// an installation's helpers, PREFIX/libexec/molhost beside PREFIX/bin. A program in neither
// place is told with both places tried.
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <unistd.h>
#include <vector>

#include "host/core/process.h"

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

}  // namespace host
