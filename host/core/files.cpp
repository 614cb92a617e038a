// Files of the host read and written whole (files.h).
#include "host/core/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

ReadEnd read_to_end(int fd, size_t max_bytes, std::string& out) {
    out.clear();
    // A regular file says its size: one allocation of the right size. A pipe grows the text
    // as it comes, never beyond the bound.
    size_t first = size_t(1) << 16;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) first = size_t(st.st_size);
    size_t used = 0;
    for (;;) {
        char probe = 0;
        const bool full = used == out.size();
        // When the text is full, one byte more says whether there is more to come.
        ssize_t n = full ? read(fd, &probe, 1) : read(fd, out.data() + used, out.size() - used);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int saved = errno;
            out.clear();
            errno = saved;
            return ReadEnd::failed;
        }
        if (n == 0) break;
        if (full) {
            if (used == max_bytes) return ReadEnd::too_long;
            out.resize(std::min(max_bytes, std::max(out.size() * 2, first)));
            out[used] = probe;
        }
        used += size_t(n);
    }
    out.resize(used);
    return ReadEnd::whole;
}

int create_beside(const std::string& target, std::string& temp) {
    size_t slash = target.find_last_of('/');
    std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    temp = dir + "." + name + ".XXXXXX";
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    // mkstemp makes the file for its owner alone; the new file is the user's as any other.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    return fd;
}

bool write_file_whole(const std::string& path, std::string_view bytes, std::string& error) {
    std::string temp;
    int fd = create_beside(path, temp);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    int saved = done == bytes.size() ? 0 : (errno ? errno : EIO);
    if (close(fd) != 0 && saved == 0) saved = errno;
    if (saved == 0 && std::rename(temp.c_str(), path.c_str()) != 0) saved = errno;
    if (saved != 0) {
        unlink(temp.c_str());
        error = std::strerror(saved);
        return false;
    }
    return true;
}

}  // namespace host
