// A serial plot at a given rate, timed whole: molhost sends spacefill's plot of a molecule to a
// plotter played on the master side of a pty (raw, never full, so it never sends Xoff), and
// this program reports the wall time of the run, the CPU time that molhost and its child used
// (user + system, from the rusage of the waited-for run), and the rate at which the bytes came
// in at the plotter (bytes after the first over the time from the first to the last) against
// the line's rate (rate / 10 bytes a second for 8 data bits, no parity, 1 stop bit).
//
//   bench_serial [BAUD [MOLECULE [MOLHOST]]]   (an empty MOLECULE takes the default)
//   (default 9600, tests/data/host/bromoform.xyz and the build's molhost; another build's
//   molhost, with its spacefill beside it, compares two builds on the same plot)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char** environ;

int main(int argc, char** argv) {
    using clock = std::chrono::steady_clock;
    std::string baud = argc > 1 ? argv[1] : "9600";
    std::string molecule = std::string(MOLSUITE_SOURCE_DIR) + "/tests/data/host/bromoform.xyz";
    if (argc > 2 && argv[2][0]) molecule = argv[2];
    std::string molhost = argc > 3 ? argv[3] : std::string(MOLSUITE_BINARY_DIR) + "/bin/molhost";

    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::perror("pty");
        return 1;
    }
    std::string slave = ptsname(master);
    termios t{};
    tcgetattr(master, &t);
    cfmakeraw(&t);
    tcsetattr(master, TCSANOW, &t);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string title = "BENCH";
    const char* args[] = {molhost.c_str(), "plot", molecule.c_str(), "--port", slave.c_str(), "--baud", baud.c_str(),
                          "--title", title.c_str(), nullptr};
    auto start = clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, molhost.c_str(), &actions, nullptr, const_cast<char**>(args), environ) != 0) {
        std::perror("posix_spawn");
        return 1;
    }
    size_t bytes = 0;
    clock::time_point first{}, last{};
    int status = 0;
    rusage usage{};
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 20) > 0 && (p.revents & POLLIN)) {
            char buf[4096];
            ssize_t n = read(master, buf, sizeof buf);
            if (n > 0) {
                auto now = clock::now();
                if (bytes == 0) first = now;
                last = now;
                bytes += size_t(n);
                continue;
            }
        }
        if (wait4(pid, &status, WNOHANG, &usage) == pid) break;
    }
    auto end = clock::now();
    // What the OS still held for the plotter when molhost ended.
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0 || !(p.revents & POLLIN)) break;
        char buf[4096];
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;
        last = clock::now();
        bytes += size_t(n);
    }
    double wall = std::chrono::duration<double>(end - start).count();
    double cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    double span = std::chrono::duration<double>(last - first).count();
    double line_rate = std::atof(baud.c_str()) / 10.0;
    double rate = span > 0 ? double(bytes - 1) / span : 0;
    std::printf("molhost plot at %s baud: exit %d, %zu bytes at the plotter\n", baud.c_str(),
                WIFEXITED(status) ? WEXITSTATUS(status) : -1, bytes);
    std::printf("wall %.2f s, CPU %.3f s (user %.3f, system %.3f) = %.2f %% of the wall time\n", wall, cpu,
                double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) / 1e6,
                double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) / 1e6, 100.0 * cpu / wall);
    std::printf("rate at the plotter %.1f bytes/s = %.2f %% of the line's %.0f bytes/s\n", rate, 100.0 * rate / line_rate,
                line_rate);
    close(master);
    return 0;
}
