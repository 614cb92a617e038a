// Child programs: the host creates the shared region and a request channel, starts the program
// with both on fixed descriptors, and serves its requests until it ends.
//
// The child is started by vfork: it borrows the host's memory until its exec instead of copying
// the page tables of a host that may hold every atom of a large structure, and the host's pages
// stay writable without a fault each after the start.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <limits.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/run/job.h"

namespace host {
namespace {

std::atomic<pid_t> g_running_child{0};

// Every descriptor above fd closed, so that the program holds nothing of the host's.
void close_above(int fd) {
    if (close_range(unsigned(fd) + 1, ~0U, 0) == 0) return;
    for (int f = fd + 1; f < 256; ++f) close(f);  // a kernel without close_range
}

// Between the vfork and the exec the child runs in the host's memory, on the host thread's
// stack, while that thread waits: it makes system calls only and writes nothing of the host's.
// The host's signal handlers are not the program's: until the exec a signal acts on the child as
// it would on the program, and sets no flag of the host's. Never returns.
[[noreturn]] void exec_child(const char* executable, char* const argv[], int region, int channel, pid_t parent,
                             const sigset_t& mask) {
    // The program ends with its host: killed when the thread that started it goes, and not
    // started at all when the host went between the vfork and here.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(127);
    // The region on descriptor 3, the child's end of the channel on 4.
    int r = dup(region), c = dup(channel);
    if (r < 0 || c < 0 || dup2(r, pc::CHILD_REGION_FD) < 0 || dup2(c, pc::CHILD_CHANNEL_FD) < 0) _exit(127);
    close_above(pc::CHILD_CHANNEL_FD);
    reset_signals(&mask);
    execv(executable, argv);
    _exit(127);
}

}  // namespace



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
    const pid_t parent = getpid();
    std::string exe = executable;
    char* const argv[] = {exe.data(), nullptr};
    // Every signal waits while the child shares the host's memory; the child gives the program
    // the host's mask.
    sigset_t all, mask;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &mask);
    pid_t pid = vfork();
    if (pid == 0) exec_child(exe.c_str(), argv, region, pair[1], parent, mask);
    int start_error = errno;
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    if (pid < 0) {
        errno = start_error;
        std::perror("molhost: fork");
        close(pair[0]);
        close(pair[1]);
        return 127;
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
