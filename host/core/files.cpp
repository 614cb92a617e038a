// Files of the host read and written whole, and files of its own making (see files.h).
#include "host/core/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/mman.h>  // memfd_create
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace host {

namespace {

bool write_all(int fd, const char* bytes, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        bytes += n;
        size -= size_t(n);
    }
    return true;
}

// Who a process is, beyond its number, which the system gives again to a later one: its start
// in clock ticks since boot and its process namespace ("" when /proc cannot tell).
std::string start_of(const std::string& pid) {
    std::ifstream in("/proc/" + pid + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) return "";
    size_t at = stat.rfind(')');
    if (at == std::string::npos) return "";
    std::istringstream fields(stat.substr(at + 1));
    std::string field;
    // state ppid pgrp ... : the start time is the 20th field after the command's name.
    for (int k = 0; k < 20 && fields >> field; ++k) {
    }
    return field;
}

std::string own_namespace() {
    struct stat st {};
    return stat("/proc/self/ns/pid", &st) == 0 ? std::to_string(st.st_ino) : "";
}

// "molhost-PURPOSE-PID-START-NAMESPACE-XXXXXX": the fields of a work directory's name, from its
// end; false for any other name.
bool work_directory_fields(const std::string& name, std::string& pid, std::string& start, std::string& ns) {
    if (name.rfind("molhost-", 0) != 0) return false;
    std::vector<std::string> parts;
    std::stringstream in(name);
    for (std::string p; std::getline(in, p, '-');) parts.push_back(p);
    if (parts.size() < 6) return false;
    size_t n = parts.size();
    pid = parts[n - 4];
    start = parts[n - 3];
    ns = parts[n - 2];
    for (const std::string* f : {&pid, &start, &ns})
        if (f->empty() || f->find_first_not_of("0123456789") != std::string::npos) return false;
    return true;
}

// Removes the work directories in dir of this user whose process has gone. A directory of
// another process namespace (a container sharing the directory) is left alone: its process
// cannot be seen from here.
void remove_work_directories_of_gone_runs(const std::string& dir, const std::string& ns) {
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return;
    std::vector<std::string> gone;
    while (struct dirent* e = readdir(d)) {
        std::string pid, start, their_ns;
        if (!work_directory_fields(e->d_name, pid, start, their_ns) || their_ns != ns) continue;
        if (start_of(pid) == start) continue;  // still running
        struct stat st {};
        std::string path = dir + "/" + e->d_name;
        if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) continue;
        gone.push_back(path);
    }
    closedir(d);
    for (const std::string& path : gone) {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
}

// A fresh name in dir for a file on its way in: short, whatever the target's name (a name of
// 255 bytes has no room for more), and taken by no other file.
std::string fresh_name(const std::string& dir, std::string& error) {
    std::string name = dir + "/.molhost-XXXXXX";
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return "";
    }
    close(fd);
    return name;
}

std::string directory_of(const std::string& target) {
    const size_t slash = target.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : target.substr(0, slash);
}

}  // namespace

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

int memory_file(std::string_view bytes, const char* name) {
    int fd = memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return -1;
    // Sealed, the other process sees the bytes as they were written, and cannot change them.
    if (!write_all(fd, bytes.data(), bytes.size()) ||
        fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0 ||
        lseek(fd, 0, SEEK_SET) != 0) {
        int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

bool stage_in_memory(const std::string& target, StagedFile& s, std::string& error) {
    s.target = target;
    static const bool proc_fd = access("/proc/self/fd", X_OK) == 0;
    if (!proc_fd) {
        error = "no /proc/self/fd, through which a file in memory is written";
        return false;
    }
    int fd = memfd_create("molhost-output", MFD_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    s.fd = fd;
    s.path = "/proc/self/fd/" + std::to_string(fd);
    s.named = false;
    return true;
}

bool stage_file(const std::string& target, StagedFile& s, std::string& error) {
    s.target = target;
    const std::string dir = directory_of(target);
    static const bool proc_fd = access("/proc/self/fd", X_OK) == 0;
    int fd = proc_fd ? open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666) : -1;
    if (fd >= 0) {
        s.fd = fd;
        s.path = "/proc/self/fd/" + std::to_string(fd);
        return true;
    }
    // Only a file system or kernel without unnamed files (or no descriptor left) is a reason for
    // a named one; any other failure would be the named file's too.
    if (proc_fd && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != EMFILE) {
        error = std::strerror(errno);
        return false;
    }
    s.path = fresh_name(dir, error);
    if (s.path.empty()) return false;
    // mkstemp makes the file for its owner alone; the new file is the user's as any other.
    mode_t mask = umask(0);
    umask(mask);
    chmod(s.path.c_str(), 0666 & ~mask);
    s.named = true;
    return true;
}

bool put_in_place(StagedFile& s, std::string& error) {
    std::string name = s.path;
    if (!s.named) {
        // The unnamed file gets a fresh name beside the target, then the target's by rename,
        // which replaces the old file in one step.
        const std::string dir = directory_of(s.target);
        for (int tries = 0;; ++tries) {
            name = fresh_name(dir, error);
            if (name.empty()) return false;
            unlink(name.c_str());
            if (linkat(AT_FDCWD, s.path.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) break;
            if (errno != EEXIST || tries == 100) {
                error = std::strerror(errno);
                return false;
            }
        }
    }
    if (std::rename(name.c_str(), s.target.c_str()) != 0) {
        error = std::strerror(errno);
        unlink(name.c_str());
        return false;
    }
    s.named = false;  // the name is the target's now
    return true;
}

void discard(StagedFile& s) {
    if (s.named) unlink(s.path.c_str());
    if (s.fd >= 0) close(s.fd);
    s.fd = -1;
    s.named = false;
}

bool write_file_whole(const std::string& path, std::string_view bytes, std::string& error) {
    StagedFile staged;
    if (!stage_file(path, staged, error)) return false;
    int fd = staged.fd >= 0 ? staged.fd : open(staged.path.c_str(), O_WRONLY | O_CLOEXEC);
    int cause = fd < 0 ? errno : write_all(fd, bytes.data(), bytes.size()) ? 0 : errno;
    if (fd >= 0 && fd != staged.fd && close(fd) != 0 && cause == 0) cause = errno;
    if (cause != 0) {
        const std::string hint = write_failure_hint(path, cause);
        error = std::string(std::strerror(cause)) + (hint.empty() ? "" : "; " + hint);
        discard(staged);
        return false;
    }
    const bool placed = put_in_place(staged, error);
    discard(staged);
    return placed;
}

bool copy_file_whole(const std::string& from, const std::string& to, std::string& error) {
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        error = from + ": " + std::strerror(errno);
        return false;
    }
    int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0) {
        error = to + ": " + std::strerror(errno);
        close(in);
        return false;
    }
    char buf[65536];
    bool ok = true;
    int cause = 0;
    for (;;) {
        ssize_t n = read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = from + ": " + std::strerror(errno);
            ok = false;
            break;
        }
        if (n == 0) break;
        if (!write_all(out, buf, size_t(n))) {
            cause = errno;
            ok = false;
            break;
        }
    }
    close(in);
    if (close(out) != 0 && ok) {
        cause = errno;
        ok = false;
    }
    if (cause != 0) {
        const std::string hint = write_failure_hint(to, cause);
        error = to + ": " + std::strerror(cause) + (hint.empty() ? "" : "; " + hint);
    }
    return ok;
}

std::string temp_directory_named() {
    const char* value = std::getenv("TMPDIR");
    return value != nullptr && *value != 0 ? std::string("TMPDIR=") + value : "/tmp";
}

bool temp_directory(std::string& dir, std::string& error) {
    const char* value = std::getenv("TMPDIR");
    dir = value != nullptr && *value != 0 ? value : "/tmp";
    const std::string named = temp_directory_named();
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0) {
        error = "the temporary directory " + named + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        error = "the temporary directory " + named + ": " + std::strerror(ENOTDIR);
        return false;
    }
    if (access(dir.c_str(), W_OK | X_OK) != 0) {
        error = "the temporary directory " + named + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool make_work_directory(const std::string& purpose, std::string& path, std::string& error) {
    std::string dir;
    if (!temp_directory(dir, error)) return false;
    const std::string ns = own_namespace();
    const std::string start = start_of("self");
    if (!ns.empty() && !start.empty()) remove_work_directories_of_gone_runs(dir, ns);
    // Without /proc the name says nothing a later run could check: such a directory is left to
    // the system's cleaning of the temporary directory.
    std::string templ = dir + "/molhost-" + purpose + "-" + std::to_string(getpid()) + "-" +
                        (start.empty() ? "0" : start) + "-" + (ns.empty() ? "0" : ns) + "-XXXXXX";
    if (mkdtemp(templ.data()) == nullptr) {
        error = "cannot make a work directory in the temporary directory " + temp_directory_named() + ": " +
                std::strerror(errno);
        return false;
    }
    path = templ;
    return true;
}

std::string write_failure_hint(const std::string& path, int error_number) {
    struct rlimit limit {};
    if ((error_number == EFBIG || error_number == 0) && getrlimit(RLIMIT_FSIZE, &limit) == 0 &&
        limit.rlim_cur != RLIM_INFINITY) {
        struct stat st {};
        if (error_number == EFBIG || (stat(path.c_str(), &st) == 0 && rlim_t(st.st_size) >= limit.rlim_cur))
            return "the file size limit (ulimit -f) is " + std::to_string(limit.rlim_cur / 1024) + " KiB";
    }
    if (error_number == ENOSPC) return "";  // the system's word says it
    struct statvfs disk {};
    const std::string dir = path.find('/') == std::string::npos ? "." : path.substr(0, path.rfind('/') + 1);
    if (statvfs(path.c_str(), &disk) != 0 && statvfs(dir.c_str(), &disk) != 0) return "";
    return disk.f_bavail == 0 ? "the disk is full" : "";
}

}  // namespace host
