// Open Babel's format plugins of the common formats, by name and where the build or the
// installation keeps them, known to the host without the library; one that is missing is told
// once, since Open Babel then loads every format it has.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "host/core/process.h"  // program_path, program_trouble
#include "host/readers/reading.h"

namespace host {

const char* openbabel_plugin_for(const std::string& format) {
    struct Plugin {
        const char* extension;
        const char* name;
    };
    static const Plugin common[] = {{"pdb", "pdbformat"},  {"ent", "pdbformat"},  {"sdf", "mdlformat"},
                                    {"sd", "mdlformat"},   {"mol", "mdlformat"},  {"mdl", "mdlformat"},
                                    {"mol2", "mol2format"}, {"ml2", "mol2format"}, {"xyz", "xyzformat"},
                                    {"cml", "cmlformat"}};
    for (const Plugin& p : common)
        if (format == p.extension) return p.name;
    return nullptr;
}

std::string format_plugin_path(const std::string& plugin) {
    return program_path("molhost-formats") + "/" + plugin + "/" + plugin + ".so";
}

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
