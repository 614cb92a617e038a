// Files of the host read and written whole, and files of its own making: a descriptor read to
// its end under a bound; an output staged unnamed in its target's directory and named only when
// it is complete; a copy written whole; the temporary directory, and the work directories of a
// run, which carry the run's process so that a later run can remove those of a run that was
// killed outright.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace host {

// How reading a descriptor to its end came out: every byte read, more bytes than the bound
// (max_bytes were kept; the rest is left unread), or a read that failed (errno says why).
enum class ReadEnd { whole, too_long, failed };
// Reads fd to its end into out, at most max_bytes; it never asks for more than one byte beyond
// the bound, so a stream far too long is refused at once.
ReadEnd read_to_end(int fd, size_t max_bytes, std::string& out);

// A file on its way to its target: an unnamed file of the target's directory (O_TMPFILE),
// written through the path of its descriptor, or, where the file system makes no unnamed file,
// a named one beside the target. A process killed outright while it writes one leaves nothing
// beside the target when the file is unnamed.
struct StagedFile {
    int fd = -1;
    std::string path;  // where the writer writes it: /proc/self/fd/N, or the named file
    std::string target;
    bool named = false;  // path is a name of its own, removed unless the file is put in place
};
// Makes the staged file for target, with the mode a new file of the user gets; false with the
// cause (strerror's words).
bool stage_file(const std::string& target, StagedFile& staged, std::string& error);
// Gives the staged file its target's name, replacing the old file in one step; false with the
// cause. The staged file is to be discarded either way.
bool put_in_place(StagedFile& staged, std::string& error);
// Lets go of the staged file: its descriptor closed, its name (if it has one of its own) removed.
void discard(StagedFile& staged);
// Makes a staged file in memory (a memory file written through the path of its descriptor), for
// an output that goes to a stream once complete (target "-", standard output): nothing of it is
// on a disk, and a process killed outright leaves nothing behind. False with the cause.
bool stage_in_memory(const std::string& target, StagedFile& staged, std::string& error);

// A sealed file in memory holding the bytes, read from its start: the input of another process
// that must see them as they were written and cannot change them (a reader's, hp2xx's). Its
// descriptor, or -1 with errno set.
int memory_file(std::string_view bytes, const char* name);

// Writes bytes to path whole: staged, and put in place once complete. False with error saying
// why (strerror's words, then what the user can act on where they do not say it); the old file
// is kept and nothing is left behind.
bool write_file_whole(const std::string& path, std::string_view bytes, std::string& error);

// Copies the file at `from` to `to` (created or truncated), every byte or false with
// "TO: CAUSE" (the cause as the system gives it: "No space left on device", "File too large").
bool copy_file_whole(const std::string& from, const std::string& to, std::string& error);

// The directory of temporary files: TMPDIR, or /tmp where it is unset or empty. False with an
// error line that names TMPDIR and its value when it is no directory molhost can write in.
bool temp_directory(std::string& dir, std::string& error);

// The temporary directory as a message names it: "TMPDIR=/scratch", or "/tmp" when unset.
std::string temp_directory_named();

// Makes a fresh work directory in the temporary directory, molhost-PURPOSE-... with this
// process's number, start time and process namespace in its name; first removes the work
// directories of this user whose process is gone (a run killed outright leaves its own). False
// with an error line.
bool make_work_directory(const std::string& purpose, std::string& path, std::string& error);

// What a user can act on when a file could not be written in full and the system's word alone
// does not say it: "the file size limit (ulimit -f) is 1000 KiB" (EFBIG, or error_number 0 and
// the file as large as the limit), "the disk is full" (its disk has no space left), else "".
std::string write_failure_hint(const std::string& path, int error_number);

}  // namespace host
