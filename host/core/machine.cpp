// Machine settings of the stand-in PC: drive letters for host directories, DOS's start place.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "host/core/files.h"  // write_failure_hint
#include "host/core/host.h"

namespace host {

namespace {
int g_region_fd = -1;
}  // namespace

int ensure_region() {
    if (g_region_fd < 0) {
        g_region_fd = pc::create_region();
        if (g_region_fd < 0) {
            // The region is a file in memory of its own size: a file size limit below it
            // (ulimit -f) refuses it with EFBIG.
            const int cause = errno;
            std::string hint = cause == EFBIG ? write_failure_hint("", EFBIG) : "";
            std::fprintf(stderr, "molhost: cannot create the shared region of the stand-in PC: %s%s%s\n",
                         std::strerror(cause), hint.empty() ? "" : "; ", hint.c_str());
            std::exit(1);
        }
    }
    return g_region_fd;
}

MachineSettings default_machine() {
    MachineSettings m;
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd)) m.drives.push_back({2, cwd});
    return m;
}

bool add_drive_setting(MachineSettings& m, const std::string& setting, std::string& error) {
    if (setting.size() < 3 || setting[1] != '=' || !std::isalpha(static_cast<unsigned char>(setting[0]))) {
        error = "drive setting '" + setting + "': expected LETTER=DIRECTORY, for example C=/home/me/mols";
        return false;
    }
    int drive = std::toupper(static_cast<unsigned char>(setting[0])) - 'A';
    std::string dir = setting.substr(2);
    char real[PATH_MAX];
    struct stat st {};
    if (!realpath(dir.c_str(), real) || stat(real, &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = "drive setting '" + setting + "': " + dir + " is not a directory";
        return false;
    }
    std::erase_if(m.drives, [drive](const auto& d) { return d.first == drive; });
    m.drives.push_back({drive, real});
    return true;
}

bool check_mol_path(const std::string& path, const std::string& what, std::string& error) {
    if (path.size() < pc::dos::MAX_DIRECTORY) return true;
    // The host hands the program at most 63 characters and a NUL.
    error = what + " '" + path + "': a DOS path has at most " + std::to_string(pc::dos::MAX_DIRECTORY - 1) + " characters";
    return false;
}

bool setup_machine(const MachineSettings& m, std::string& error) {
    ensure_region();
    pc::reset_machine();
    for (int d = 0; d < pc::dos::MAX_DRIVES; ++d) pc::dos::map_drive(d, "");
    for (const auto& [drive, dir] : m.drives) {
        pc::dos::map_drive(drive, dir);
        std::string kept = dir;
        while (kept.size() > 1 && kept.back() == '/') kept.pop_back();
        if (pc::dos::drive_root(drive) != kept) {
            // The drive table holds a directory of at most 1023 bytes; a longer one maps nothing.
            error = std::string("drive ") + char('A' + drive) + ": the host directory " + dir + " is " +
                    std::to_string(dir.size()) + " bytes long; the stand-in PC's drive table holds at most 1023";
            return false;
        }
    }
    if (!pc::dos::set_current(m.current_drive, m.current_directory)) {
        error = std::string("the DOS start directory ") + char('A' + m.current_drive) + ":\\" + m.current_directory +
                " does not exist on a mapped drive";
        return false;
    }
    return true;
}

}  // namespace host
