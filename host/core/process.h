// Helper processes of the host: the programs, the readers, hp2xx, the runs of --each. Where
// their executables are, and the one way to start one; and what every process of molhost does
// with its signals and its standard output.
#pragma once

#include <csignal>
#include <string>

namespace host {

// The executable of a program or helper (spacefill, measure, molhost-read, molhost-window) or
// a folder beside molhost's own executable.
std::string program_path(const std::string& name);

// "SIGKILL" for 9, "SIGSEGV" for 11; "signal N" for a number without a name.
std::string signal_name(int signal);

// Puts handler on sig unless sig is ignored: a signal ignored when molhost started (nohup's
// SIGHUP) stays ignored, for molhost and for every process it starts. old gets what was there,
// for restore_signal. Gives false when the signal was left ignored.
bool catch_signal(int sig, void (*handler)(int), struct sigaction& old);
void restore_signal(int sig, const struct sigaction& old);
// In a new process before its work or exec: every signal molhost handles back to its default,
// every ignored one left ignored, the mask set to `mask` (none when null). Async-signal-safe.
void reset_signals(const sigset_t* mask = nullptr);

// Standard output goes through a stream of this process that keeps the first error of a write
// (ENOSPC on a full disk, EBADF when it was closed), and a standard descriptor closed at the
// start is held so that no file opened later takes its number. Called before anything is
// written; called again in a forked copy whose standard output is another file, that file's
// errors are counted afresh.
void watch_standard_output();
// Flushes standard output; false with "standard output: CAUSE" when a write to it failed at any
// time since watch_standard_output.
bool standard_output_done(std::string& error);

}  // namespace host
