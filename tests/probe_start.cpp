// A child program for the gateway test of how a child is started: it shows which descriptors
// above the standard three it holds and which signals it starts with blocked, then ends.
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <vector>

#include "foundation/host_requests.h"
#include "pc/pc.h"

int main() {
    if (!pc::attach_to_host("probe_start")) return 1;
    std::vector<int> fds;
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return 2;
    while (const dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        int fd = std::atoi(e->d_name);
        if (fd > 2 && fd != dirfd(dir)) fds.push_back(fd);
    }
    closedir(dir);
    std::sort(fds.begin(), fds.end());
    std::string line = "descriptors above 2:";
    for (int fd : fds) line += " " + std::to_string(fd);
    PC_SHOW_TEXT(5, 16, line.c_str());

    sigset_t mask;
    sigprocmask(SIG_SETMASK, nullptr, &mask);
    line = "blocked signals:";
    for (int sig = 1; sig < NSIG; ++sig)
        if (sigismember(&mask, sig) == 1) line += " " + std::to_string(sig);
    PC_SHOW_TEXT(5, 9, line.c_str());
    return 0;
}
