// Helper processes of the host: where their executables are, the one way to start one, the
// confinement of a reader, signals, standard output. molhost finds the programs and helpers it
// starts (spacefill, measure, molhost-read, molhost-window, the molhost-formats folder) beside
// its own executable, as in the build tree or a copy of it, else in the folder of an
// installation's helpers, PREFIX/libexec/molhost beside PREFIX/bin. A program in neither place
// is told with both places tried.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <ext/stdio_sync_filebuf.h>  // std::cout over a stream of ours
#include <filesystem>
#include <iostream>
#include <linux/filter.h>  // struct sock_filter
#include <linux/landlock.h>
#include <linux/seccomp.h>  // SECCOMP_MODE_FILTER
#include <pthread.h>
#include <sched.h>  // CLONE_THREAD
#include <seccomp.h>
#include <sys/mman.h>  // memfd_create
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "host/core/process.h"
#include "host/core/text.h"  // signal_name

// The helpers' folder of an installation, from the folder of molhost (the build gives it).
#ifndef MOLHOST_LIBEXEC_FROM_BIN
#define MOLHOST_LIBEXEC_FROM_BIN "../libexec/molhost"
#endif

namespace host {
namespace {

// The folder of this process's executable (symbolic links on the way resolved), "" when the
// kernel does not tell it.
std::string own_directory() {
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "";
    self[n] = 0;
    std::string dir(self);
    dir.erase(dir.rfind('/'));
    return dir;
}

// The places a program of that name may be, in the order they are tried.
std::vector<std::string> program_places(const std::string& name) {
    const std::string dir = own_directory();
    if (dir.empty()) return {name};
    const std::filesystem::path installed =
        (std::filesystem::path(dir) / MOLHOST_LIBEXEC_FROM_BIN / name).lexically_normal();
    std::vector<std::string> places = {dir + "/" + name};
    if (installed.string() != places.front()) places.push_back(installed.string());
    return places;
}

std::string joined(const std::vector<std::string>& places) {
    std::string text;
    for (size_t k = 0; k < places.size(); ++k)
        text += (k == 0 ? "" : k + 1 == places.size() ? " nor " : ", ") + places[k];
    return text;
}

}  // namespace

std::string program_path(const std::string& name) {
    const std::vector<std::string> places = program_places(name);
    for (const std::string& place : places)
        if (access(place.c_str(), F_OK) == 0) return place;
    return places.front();
}

std::string program_trouble(const std::string& path, int error) {
    const std::string name = path.substr(path.rfind('/') + 1);
    const std::vector<std::string> places = program_places(name);
    if (error == ENOENT && path == places.front() && places.size() > 1) {
        bool anywhere = false;
        for (const std::string& place : places) anywhere = anywhere || access(place.c_str(), F_OK) == 0;
        if (!anywhere) return name + ": it is neither " + joined(places);
    }
    return path + ": " + std::strerror(error);
}

// ---------------------------------------------------------------------------------------------
// Starting a helper

namespace {

// Everything the child side needs, made before the fork: it makes system calls on these alone.
struct Prepared {
    std::vector<std::pair<int, int>> descriptors;
    int highest = 2;        // the highest descriptor number the helper gets
    long open_max = 1024;   // for closing the rest where the kernel has no close_range
    std::vector<std::pair<int, struct rlimit>> limits;
    bool ends_with_host = true;
    pid_t host = 0;
    sigset_t mask{};        // the host's mask, for the helper
    const char* executable = nullptr;
    bool search_path = false;
    std::vector<char*> argv;
    const std::function<int()>* work = nullptr;
};

// Between the fork (or vfork) and the exec: system calls only, and nothing of the host's written.
// Signals are blocked on the way in; the host's handlers are not the helper's, so they are put
// back to their defaults before the mask is.
[[noreturn]] void child_side(const Prepared& p) {
    if (p.ends_with_host && (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != p.host)) _exit(127);
    // Every source first above every target, so that no dup2 below closes one still to be copied.
    int moved[16];
    const size_t n = std::min<size_t>(p.descriptors.size(), std::size(moved));
    for (size_t k = 0; k < n; ++k) {
        moved[k] = fcntl(p.descriptors[k].second, F_DUPFD, p.highest + 1);
        if (moved[k] < 0) _exit(127);
    }
    for (size_t k = 0; k < n; ++k)
        if (dup2(moved[k], p.descriptors[k].first) < 0) _exit(127);
    if (close_range(unsigned(p.highest) + 1, ~0U, 0) != 0)
        for (long fd = p.highest + 1; fd < p.open_max; ++fd) close(int(fd));
    for (const auto& [resource, limit] : p.limits)
        if (setrlimit(resource, &limit) != 0) _exit(127);
    reset_signals(&p.mask);
    if (p.work != nullptr) _exit((*p.work)() & 0xFF);
    if (p.search_path) execvp(p.executable, p.argv.data());
    else execv(p.executable, p.argv.data());
    _exit(127);
}

}  // namespace

pid_t start_helper(const HelperStart& start, std::string& error) {
    Prepared p;
    p.descriptors = start.descriptors;
    for (const auto& d : p.descriptors) p.highest = std::max(p.highest, d.first);
    if (p.descriptors.size() > 16) {
        error = "too many descriptors for a helper";
        return -1;
    }
    p.open_max = sysconf(_SC_OPEN_MAX) > 0 ? sysconf(_SC_OPEN_MAX) : 1024;
    p.limits = start.limits;
    p.ends_with_host = start.ends_with_host;
    p.host = getpid();
    std::vector<std::string> arguments = start.arguments;
    if (start.work) {
        p.work = &start.work;
    } else {
        p.executable = start.executable.c_str();
        p.search_path = start.executable.find('/') == std::string::npos;
        if (arguments.empty()) arguments.push_back(start.executable);
        for (std::string& a : arguments) p.argv.push_back(a.data());
        p.argv.push_back(nullptr);
    }
    std::fflush(nullptr);  // a copy must not write the host's pending output again
    // Every signal waits until the helper has its own dispositions (and, by vfork, while it
    // shares the host's memory); the helper gets the host's mask back.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &p.mask);
    pid_t pid = start.borrow_memory && !start.work ? vfork() : fork();
    if (pid == 0) child_side(p);
    const int start_errno = errno;
    pthread_sigmask(SIG_SETMASK, &p.mask, nullptr);
    if (pid < 0) error = std::strerror(start_errno);
    return pid;
}

int wait_helper(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

std::string status_text(int status) {
    if (WIFSIGNALED(status)) return "ended by " + signal_name(WTERMSIG(status));
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    return "status " + std::to_string(status);
}

// ---------------------------------------------------------------------------------------------
// Confinement

namespace {

long landlock_abi() {
    return syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
}

// Every file system right the kernel's Landlock knows: all of them handled, so that what is not
// granted is refused.
__u64 landlock_rights(long abi) {
    __u64 rights = LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_READ_FILE |
                   LANDLOCK_ACCESS_FS_READ_DIR | LANDLOCK_ACCESS_FS_REMOVE_DIR | LANDLOCK_ACCESS_FS_REMOVE_FILE |
                   LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
                   LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_BLOCK |
                   LANDLOCK_ACCESS_FS_MAKE_SYM;
#ifdef LANDLOCK_ACCESS_FS_REFER
    if (abi >= 2) rights |= LANDLOCK_ACCESS_FS_REFER;
#endif
#ifdef LANDLOCK_ACCESS_FS_TRUNCATE
    if (abi >= 3) rights |= LANDLOCK_ACCESS_FS_TRUNCATE;
#endif
#ifdef LANDLOCK_ACCESS_FS_IOCTL_DEV
    if (abi >= 5) rights |= LANDLOCK_ACCESS_FS_IOCTL_DEV;
#endif
    (void)abi;
    return rights;
}

bool restrict_by_landlock(const std::vector<std::string>& readable, std::string& error) {
    const long abi = landlock_abi();
    struct landlock_ruleset_attr attr {};
    attr.handled_access_fs = landlock_rights(abi);
    const int ruleset = int(syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0));
    if (ruleset < 0) {
        error = std::string("a Landlock rule set: ") + std::strerror(errno);
        return false;
    }
    for (const std::string& dir : readable) {
        const int fd = open(dir.c_str(), O_PATH | O_CLOEXEC);
        if (fd < 0) continue;
        struct landlock_path_beneath_attr beneath {};
        beneath.allowed_access = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;
        beneath.parent_fd = fd;
        const long added = syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0);
        const int cause = errno;
        close(fd);
        if (added != 0) {
            close(ruleset);
            error = "a Landlock rule for " + dir + ": " + std::strerror(cause);
            return false;
        }
    }
    const long restricted = syscall(SYS_landlock_restrict_self, ruleset, 0);
    const int cause = errno;
    close(ruleset);
    if (restricted != 0) {
        error = std::string("Landlock: ") + std::strerror(cause);
        return false;
    }
    return true;
}

// The seccomp filter as the kernel takes it (BPF instructions), made once by libseccomp: a host
// makes it before it forks its readers, so that each only hands it to the kernel (libseccomp's
// making of it takes longer than the rest of the confinement together).
std::vector<struct sock_filter> g_filter;

bool make_filter(std::string& error) {
    if (!g_filter.empty()) return true;
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
    if (filter == nullptr) {
        error = "a seccomp filter could not be made";
        return false;
    }
    // Syscalls sorted into a binary tree: a call passes a few tests instead of the whole list,
    // and the kernel's check of the filter at its load (which runs it for every syscall) is
    // shorter too.
    seccomp_attr_set(filter, SCMP_FLTATR_CTL_OPTIMIZE, 2);
    int failed = 0;
    auto refuse = [&](int call, int with) {
        if (failed == 0) failed = seccomp_rule_add(filter, SCMP_ACT_ERRNO(uint16_t(with)), call, 0);
    };
    // Sockets and connections, programs, other processes and their memory.
    for (int call : {SCMP_SYS(socket), SCMP_SYS(socketpair), SCMP_SYS(connect), SCMP_SYS(bind), SCMP_SYS(listen),
                     SCMP_SYS(accept), SCMP_SYS(accept4), SCMP_SYS(execve), SCMP_SYS(execveat), SCMP_SYS(ptrace),
                     SCMP_SYS(process_vm_readv), SCMP_SYS(process_vm_writev), SCMP_SYS(fork), SCMP_SYS(vfork)})
        refuse(call, EPERM);
    // A new process by clone; a thread (CLONE_THREAD) may still be made. clone3 gives its flags
    // in memory a filter cannot read: refused as unknown, the C library then uses clone.
    if (failed == 0)
        failed = seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(clone), 1,
                                  SCMP_A0(SCMP_CMP_MASKED_EQ, uint64_t(CLONE_THREAD), 0));
    refuse(SCMP_SYS(clone3), ENOSYS);
    // Opening a file for writing: by open, openat and creat; openat2 and handles refused whole.
    for (uint64_t flag : {uint64_t(O_WRONLY), uint64_t(O_RDWR), uint64_t(O_CREAT), uint64_t(O_TRUNC), uint64_t(O_APPEND)}) {
        if (failed == 0)
            failed = seccomp_rule_add(filter, SCMP_ACT_ERRNO(EACCES), SCMP_SYS(open), 1, SCMP_A1(SCMP_CMP_MASKED_EQ, flag, flag));
        if (failed == 0)
            failed = seccomp_rule_add(filter, SCMP_ACT_ERRNO(EACCES), SCMP_SYS(openat), 1, SCMP_A2(SCMP_CMP_MASKED_EQ, flag, flag));
    }
    refuse(SCMP_SYS(creat), EACCES);
    refuse(SCMP_SYS(openat2), ENOSYS);
    refuse(SCMP_SYS(open_by_handle_at), EPERM);
    // Changing the file system (Landlock refuses these too, where the kernel has it), mounts and
    // namespaces, and raising a limit again.
    for (int call : {SCMP_SYS(unlink), SCMP_SYS(unlinkat), SCMP_SYS(rename), SCMP_SYS(renameat), SCMP_SYS(renameat2),
                     SCMP_SYS(mkdir), SCMP_SYS(mkdirat), SCMP_SYS(rmdir), SCMP_SYS(link), SCMP_SYS(linkat),
                     SCMP_SYS(symlink), SCMP_SYS(symlinkat), SCMP_SYS(truncate), SCMP_SYS(chmod), SCMP_SYS(fchmodat),
                     SCMP_SYS(chown), SCMP_SYS(lchown), SCMP_SYS(fchownat), SCMP_SYS(mknod), SCMP_SYS(mknodat),
                     SCMP_SYS(mount), SCMP_SYS(umount2), SCMP_SYS(pivot_root), SCMP_SYS(chroot), SCMP_SYS(setns),
                     SCMP_SYS(unshare), SCMP_SYS(setrlimit), SCMP_SYS(prlimit64)})
        refuse(call, EPERM);
    // What would go round the filter (io_uring opens files without these system calls) or
    // reach into the kernel (for a reader run by root, whose capabilities no_new_privs keeps).
    for (int call : {SCMP_SYS(io_uring_setup), SCMP_SYS(io_uring_enter), SCMP_SYS(io_uring_register), SCMP_SYS(bpf),
                     SCMP_SYS(perf_event_open), SCMP_SYS(keyctl), SCMP_SYS(add_key), SCMP_SYS(request_key),
                     SCMP_SYS(init_module), SCMP_SYS(finit_module), SCMP_SYS(delete_module), SCMP_SYS(kexec_load),
                     SCMP_SYS(kexec_file_load), SCMP_SYS(reboot), SCMP_SYS(swapon), SCMP_SYS(swapoff),
                     SCMP_SYS(sethostname), SCMP_SYS(setdomainname), SCMP_SYS(acct), SCMP_SYS(quotactl),
                     SCMP_SYS(name_to_handle_at)})
        refuse(call, EPERM);
    const int program = failed == 0 ? memfd_create("molhost-seccomp", MFD_CLOEXEC) : -1;
    if (failed == 0) failed = program < 0 ? -errno : seccomp_export_bpf(filter, program);
    seccomp_release(filter);
    if (failed == 0) {
        const off_t size = lseek(program, 0, SEEK_END);
        std::vector<struct sock_filter> made(size > 0 ? size_t(size) / sizeof(struct sock_filter) : 0);
        const size_t bytes = made.size() * sizeof(struct sock_filter);
        if (made.empty() || pread(program, made.data(), bytes, 0) != ssize_t(bytes)) failed = -EIO;
        else g_filter = std::move(made);
    }
    if (program >= 0) close(program);
    if (failed != 0) {
        error = std::string("the seccomp filter: ") + std::strerror(-failed);
        return false;
    }
    return true;
}

bool filter_by_seccomp(std::string& error) {
    if (!make_filter(error)) return false;
    struct sock_fprog program {};
    program.len = static_cast<unsigned short>(g_filter.size());
    program.filter = g_filter.data();
    if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
        error = std::string("the seccomp filter: ") + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

bool kernel_has_landlock() { return landlock_abi() >= 1; }

bool prepare_confinement(std::string& error) { return make_filter(error); }

bool confine_this_process(const Confinement& confinement, bool& landlock, std::string& error) {
    // The filter is made (in a file in memory) while the process may still write one.
    if (!make_filter(error)) return false;
    const struct rlimit no_file_size = {0, 0};
    const struct rlimit descriptors = {confinement.descriptors, confinement.descriptors};
    if (setrlimit(RLIMIT_FSIZE, &no_file_size) != 0 || setrlimit(RLIMIT_NOFILE, &descriptors) != 0) {
        error = std::string("its limits: ") + std::strerror(errno);
        return false;
    }
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        error = std::string("no new privileges: ") + std::strerror(errno);
        return false;
    }
    landlock = kernel_has_landlock();
    if (landlock && !restrict_by_landlock(confinement.readable, error)) return false;
    return filter_by_seccomp(error);
}

// ---------------------------------------------------------------------------------------------
// Signals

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

// ---------------------------------------------------------------------------------------------
// Standard output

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

int checked_output(const std::string& who, int exit_code) {
    std::string error;
    if (standard_output_done(error)) return exit_code;
    std::fprintf(stderr, "%s: %s\n", who.c_str(), error.c_str());
    return 1;
}

}  // namespace host
