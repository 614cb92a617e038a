// Child programs: the host creates the shared region and a request channel, starts the program
// with both on fixed descriptors, and serves its requests until it ends.
//
// The child is started by vfork (start_helper): it borrows the host's memory until its exec
// instead of copying the page tables of a host that may hold every atom of a large structure,
// and the host's pages stay writable without a fault each after the start.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/run/job.h"

namespace host {
namespace {

std::atomic<pid_t> g_running_child{0};
// Held while the child's number is given or given up, and while a stop signals it: a stop then
// never reaches a number that a reaped child left free for another process.
std::mutex g_running_child_mutex;

void set_running_child(pid_t pid) {
    std::lock_guard<std::mutex> lock(g_running_child_mutex);
    g_running_child = pid;
}

}  // namespace

int run_child(const std::string& executable, Host& host) {
    int region = ensure_region();
    if (access(executable.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "molhost: cannot run %s\n", program_trouble(executable, errno).c_str());
        return 127;
    }
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        std::perror("molhost: socketpair");
        return 127;
    }
    // The program's standard descriptors are the host's, the region on descriptor 3, its end of
    // the channel on 4; it ends with the thread that started it.
    HelperStart start;
    start.descriptors = {{0, 0}, {1, 1}, {2, 2}, {pc::CHILD_REGION_FD, region}, {pc::CHILD_CHANNEL_FD, pair[1]}};
    start.executable = executable;
    start.borrow_memory = true;
    std::string error;
    const pid_t pid = start_helper(start, error);
    if (pid < 0) {
        std::fprintf(stderr, "molhost: cannot start %s: %s\n", executable.c_str(), error.c_str());
        close(pair[0]);
        close(pair[1]);
        return 127;
    }
    close(pair[1]);
    set_running_child(pid);
    int channel = pair[0];
    uint32_t word = 0;
    while (pc::channel_receive(channel, word)) {
        if (word == pc::CHANNEL_KEY_WAIT) host.key_wait();
        else host.serve(pc::FarPtr::from_u32(word));
        if (!pc::channel_answer(channel)) break;
    }
    close(channel);
    // Given up before the child is reaped, so that no watcher can signal a reused number.
    set_running_child(0);
    const int status = wait_helper(pid);
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 1;
}

pid_t running_child() { return g_running_child; }

bool stop_running_child() {
    std::lock_guard<std::mutex> lock(g_running_child_mutex);
    pid_t pid = g_running_child;
    return pid > 0 && kill(pid, SIGTERM) == 0;
}

}  // namespace host
