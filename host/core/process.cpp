// Helper processes of the host: where their executables are.
#include <climits>
#include <unistd.h>

#include "host/core/process.h"

namespace host {

std::string program_path(const std::string& name) {
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return name;
    self[n] = 0;
    std::string dir(self);
    dir.erase(dir.rfind('/'));
    return dir + "/" + name;
}

}  // namespace host
