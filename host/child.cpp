// Child programs: the host creates the shared region and a request channel, starts the program
// with both on fixed descriptors, and serves its requests until it ends.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <limits.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/host.h"

namespace host {
namespace {

int g_region_fd = -1;
std::atomic<pid_t> g_running_child{0};

}  // namespace

int ensure_region() {
    if (g_region_fd < 0) {
        g_region_fd = pc::create_region();
        if (g_region_fd < 0) {
            std::perror("molhost: cannot create the shared region");
            std::exit(1);
        }
    }
    return g_region_fd;
}

std::string program_path(const std::string& name) {
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return name;
    self[n] = 0;
    std::string dir(self);
    dir.erase(dir.rfind('/'));
    return dir + "/" + name;
}

int run_child(const std::string& executable, Host& host) {
    int region = ensure_region();
    if (access(executable.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "molhost: cannot run %s: %s\n", executable.c_str(), std::strerror(errno));
        return 127;
    }
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        std::perror("molhost: socketpair");
        return 127;
    }
    std::fflush(nullptr);
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        std::perror("molhost: fork");
        close(pair[0]);
        close(pair[1]);
        return 127;
    }
    if (pid == 0) {
        // The program ends with its host: killed when the thread that started it goes, and not
        // started at all when the host went between the fork and here.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(127);
        // The child: the region on descriptor 3, its end of the channel on 4.
        int r = dup(region), c = dup(pair[1]);
        if (r < 0 || c < 0 || dup2(r, pc::CHILD_REGION_FD) < 0 || dup2(c, pc::CHILD_CHANNEL_FD) < 0) _exit(127);
        for (int fd = 5; fd < 256; ++fd) close(fd);
        execl(executable.c_str(), executable.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pair[1]);
    g_running_child = pid;
    int channel = pair[0];
    uint32_t word = 0;
    while (pc::channel_receive(channel, word)) {
        if (word == pc::CHANNEL_KEY_WAIT) host.key_wait();
        else host.serve(pc::FarPtr::from_u32(word));
        if (!pc::channel_answer(channel)) break;
    }
    close(channel);
    int status = 0;
    // Given up before the child is reaped, so that no watcher can signal a reused number.
    g_running_child = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 1;
}

pid_t running_child() { return g_running_child; }

}  // namespace host
