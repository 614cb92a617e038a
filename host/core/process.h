// Helper processes of the host: the programs, the readers, hp2xx, the runs of --each. Where
// their executables are, and the one way to start one; and what every process of molhost does
// with its signals and its standard output.
#pragma once

#include <csignal>
#include <functional>
#include <string>
#include <sys/resource.h>  // struct rlimit
#include <sys/types.h>     // pid_t
#include <utility>
#include <vector>

namespace host {

// The executable of a program (spacefill, measure) or helper (molhost-read, molhost-window, the
// molhost-formats folder) beside molhost's own, else in the installation's folder of helpers
// (PREFIX/libexec/molhost); the place beside molhost when neither holds it.
std::string program_path(const std::string& name);
// Why the program at path (as program_path gave it) cannot be started, after a call that failed
// with error: "PATH: reason", or for a program in no place, "NAME: it is neither A nor B".
std::string program_trouble(const std::string& path, int error);

// ---------------------------------------------------------------------------------------------
// Starting a helper

// What a helper process gets. Between the fork and the exec the child makes system calls on
// what was prepared here and nothing else, so a helper may be started from a process that
// runs threads (the window) or by vfork; only work in a forked copy runs the host's code.
struct HelperStart {
    // The descriptors the helper has, each {its number in the helper, the host's descriptor};
    // every other descriptor is closed in the helper.
    std::vector<std::pair<int, int>> descriptors;
    // Resource limits of the helper (RLIMIT_CPU, RLIMIT_AS, ...), set before its work or exec.
    std::vector<std::pair<int, struct rlimit>> limits;
    // The helper is killed (SIGKILL) when the thread that started it ends, and never starts
    // when the host has gone before it could say so.
    bool ends_with_host = true;
    // An executable and its arguments (argv[0] first; a name without '/' is looked up in
    // PATH); or, empty, work done in the forked copy, whose value is the exit status (only from
    // a process that runs one thread: the copy runs the host's code).
    std::string executable;
    std::vector<std::string> arguments;
    std::function<int()> work;
    // The executable is started by vfork: the helper borrows the host's memory until its exec
    // instead of copying the page tables of a host that holds every atom of a large structure.
    bool borrow_memory = false;
};
// Starts the helper: its signals as a fresh process has them (ignored ones stay ignored), the
// host's signal mask, its descriptors and limits. Gives its process number, or -1 with the
// cause in error. A helper whose exec fails ends with status 127.
pid_t start_helper(const HelperStart& start, std::string& error);
// Waits for the helper to end; its status as waitpid gives it.
int wait_helper(pid_t pid);
// How a helper ended, for a message: "exit status 3", "ended by SIGSEGV".
std::string status_text(int status);

// Puts handler on sig unless sig is ignored: a signal ignored when molhost started (nohup's
// SIGHUP) stays ignored, for molhost and for every process it starts. old gets what was there,
// for restore_signal. Gives false when the signal was left ignored.
bool catch_signal(int sig, void (*handler)(int), struct sigaction& old);
void restore_signal(int sig, const struct sigaction& old);
// In a new process before its work or exec: every signal molhost handles back to its default,
// every ignored one left ignored, the mask set to `mask` (none when null). Async-signal-safe.
void reset_signals(const sigset_t* mask = nullptr);

// ---------------------------------------------------------------------------------------------
// Confinement of a process that reads what it cannot trust

// A process confined as a privilege-separated parser is: no new privileges; a seccomp filter
// that refuses sockets, the start of programs (execve, execveat), ptrace and the reading of
// other processes' memory, new processes (a thread may still be made), opening a file for
// writing, changing the file system, mounts and namespaces, raising its limits, io_uring (which
// would open files past the filter) and the kernel's facilities (bpf, modules, keys); where the
// kernel has Landlock, a rule set that allows it to read only what is under `readable` (and no
// other file system access at all); no file size (RLIMIT_FSIZE 0) and `descriptors`
// descriptors at most. What it has open stays usable: it reads and writes its pipes. For good:
// nothing undoes it.
struct Confinement {
    std::vector<std::string> readable;  // folders; one that does not exist is left out
    unsigned descriptors = 16;
};
// Confines this process; false with what could not be set up (the caller must then not go on
// to read). landlock is false when the kernel has no Landlock (everything else holds).
bool confine_this_process(const Confinement& confinement, bool& landlock, std::string& error);
// Whether the kernel has Landlock (its rule sets can be made).
bool kernel_has_landlock();
// Makes the seccomp filter ahead, once in this process, so that the copies it forks only hand
// it to the kernel; confine_this_process makes it itself otherwise. False with why not.
bool prepare_confinement(std::string& error);

// ---------------------------------------------------------------------------------------------
// This process

// Standard output goes through a stream of this process that keeps the first error of a write
// (ENOSPC on a full disk, EBADF when it was closed), and a standard descriptor closed at the
// start is held so that no file opened later takes its number. Called before anything is
// written; called again in a forked copy whose standard output is another file, that file's
// errors are counted afresh.
void watch_standard_output();
// Flushes standard output; false with "standard output: CAUSE" when a write to it failed at any
// time since watch_standard_output.
bool standard_output_done(std::string& error);
// A program's exit status once its standard output is done: exit_code when everything it wrote
// reached it, else 1 after "WHO: standard output: CAUSE" on stderr.
int checked_output(const std::string& who, int exit_code);

}  // namespace host
