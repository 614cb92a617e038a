// A format plugin that is missing is told once, since Open Babel then loads every format it has.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "host/core/process.h"  // program_path, program_trouble
#include "host/readers/reading.h"

namespace host {

void tell_missing_format_plugin(const std::string& format) {
    static std::atomic<bool> told{false};  // the window reads on a thread of its own
    const char* plugin = openbabel_plugin_for(format);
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
