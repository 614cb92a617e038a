// Files of the host's own making: a copy written whole, the temporary directory, and the work
// directories of a run, which carry the run's process so that a later run can remove those of
// a run that was killed outright.
#pragma once

#include <string>

namespace host {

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

// Writes text as the whole file at path (created or truncated); false with "PATH: CAUSE".
bool write_file_whole(const std::string& path, const std::string& text, std::string& error);

// What a user can act on when a file could not be written in full and the system's word alone
// does not say it: "the file size limit (ulimit -f) is 1000 KiB" (EFBIG, or error_number 0 and
// the file as large as the limit), "the disk is full" (its disk has no space left), else "".
std::string write_failure_hint(const std::string& path, int error_number);

}  // namespace host
