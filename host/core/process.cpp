// Helper processes of the host: where their executables are, signals, standard output.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <ext/stdio_sync_filebuf.h>  // std::cout over a stream of ours
#include <iostream>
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

std::string signal_name(int signal) {
    const char* abbrev = sigabbrev_np(signal);
    return abbrev ? std::string("SIG") + abbrev : "signal " + std::to_string(signal);
}

bool catch_signal(int sig, void (*handler)(int), struct sigaction& old) {
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) return false;
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    return sigaction(sig, &sa, nullptr) == 0;
}

void restore_signal(int sig, const struct sigaction& old) { sigaction(sig, &old, nullptr); }

void reset_signals(const sigset_t* mask) {
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction sa {};
        if (sigaction(sig, nullptr, &sa) != 0 || sa.sa_handler == SIG_IGN || sa.sa_handler == SIG_DFL) continue;
        sa.sa_handler = SIG_DFL;
        sa.sa_flags = 0;
        sigemptyset(&sa.sa_mask);
        sigaction(sig, &sa, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, mask ? mask : &none, nullptr);
}

namespace {

// The first error of a write to standard output, 0 while none failed.
int g_output_error = 0;

ssize_t write_standard_output(void*, const char* bytes, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(STDOUT_FILENO, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (g_output_error == 0) g_output_error = n < 0 ? errno : EIO;
            return done > 0 ? ssize_t(done) : -1;
        }
        done += size_t(n);
    }
    return ssize_t(size);
}

}  // namespace

void watch_standard_output() {
    static bool watched = false;
    g_output_error = 0;
    if (watched) {
        std::clearerr(stdout);
        std::cout.clear();
        return;
    }
    // A standard descriptor closed at the start would go to the next file opened (the shared
    // region, a reader's pipe), and what was meant for the terminal into it. Each is held by
    // /dev/null opened the other way, so that a write to a closed standard output fails with
    // EBADF, as it would on the closed descriptor.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        int held = open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
        if (held >= 0 && held != fd) {
            dup2(held, fd);
            close(held);
        }
    }
    cookie_io_functions_t io{};
    io.write = write_standard_output;
    FILE* out = fopencookie(nullptr, "w", io);
    if (out == nullptr) return;
    watched = true;
    // Buffered as the C library buffers the real one: by line on a terminal, else in blocks.
    std::setvbuf(out, nullptr, isatty(STDOUT_FILENO) ? _IOLBF : _IOFBF, BUFSIZ);
    std::fflush(stdout);
    stdout = out;
    static __gnu_cxx::stdio_sync_filebuf<char> buffer(out);
    std::cout.rdbuf(&buffer);
}

bool standard_output_done(std::string& error) {
    std::cout.flush();
    std::fflush(stdout);
    if (g_output_error == 0 && !std::ferror(stdout) && std::cout.good()) return true;
    error = std::string("standard output: ") +
            (g_output_error != 0 ? std::strerror(g_output_error) : "a write failed");
    return false;
}

}  // namespace host
