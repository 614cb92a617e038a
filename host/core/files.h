// Files of the host read and written whole: a descriptor read to its end under a bound, and a
// file written beside its target and renamed over it only when it is complete.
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

// Makes a new, empty file beside target ("DIR/.NAME.XXXXXX"), with the mode a new file of the
// user gets; gives its descriptor and its path in temp, or -1 with errno set.
int create_beside(const std::string& target, std::string& temp);

// Writes bytes to path whole: into a new file beside it, renamed over it once complete. False
// with error saying why (strerror's words); the old file is kept and nothing is left behind.
bool write_file_whole(const std::string& path, std::string_view bytes, std::string& error);

}  // namespace host
