// molhost-read: the reader process of molhost. It reads one chemistry file with Open Babel,
// after our own outline of the file's text, and writes what it read on descriptor 3 in the
// host's binary form. molhost starts it with its limits set; it is not a command for users.
//
//   molhost-read --atoms N --record-bytes N --memory-mib N -- FILE
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <new>
#include <string>
#include <sys/stat.h>
#include <typeinfo>
#include <unistd.h>

#include "host/readers.h"

#if defined(MOLHOST_ADDRESS_SANITIZER)
// In a sanitizer build the reader's crashes inside Open Babel are still crashes: the host tells
// them by the signal that ended the reader, so the sanitizer leaves those signals alone.
extern "C" const char* __asan_default_options() { return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_abort=0"; }
#endif

namespace {

constexpr int ANSWER_FD = 3;

bool write_all(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

bool number_arg(const char* text, unsigned long long& out) {
    char* end = nullptr;
    errno = 0;
    out = std::strtoull(text, &end, 10);
    return errno == 0 && end != text && *end == 0;
}

// The text of the file for our outline, or false when it cannot be read (Open Babel then says
// why in its own words).
bool file_text(const std::string& path, std::string& text) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return false;
    std::streamoff size = in.tellg();
    if (size < 0) return false;
    text.resize(size_t(size));
    in.seekg(0);
    return bool(in.read(text.data(), size));
}

void read_file(const std::string& path, const host::ReadLimits& limits, host::ReadResult& out) {
    host::FileOutline outline;
    std::string text;
    if (file_text(path, text) && !host::outline_file(path, text, outline)) {
        out.error = outline.error + "; nothing was loaded";
        return;
    }
    text = std::string();
    host::prepare_openbabel_for(path);
    if (!host::read_with_openbabel(path, limits, out)) return;
    if (!host::check_against_outline(outline, out)) out.error += "; nothing was loaded";
}

}  // namespace

int main(int argc, char** argv) {
    struct stat answer_fd;
    if (fstat(ANSWER_FD, &answer_fd) != 0 || !S_ISFIFO(answer_fd.st_mode)) {
        std::fprintf(stderr, "molhost-read: the molecule reader of molhost; molhost starts it, it is not run by hand\n");
        return 2;
    }
    host::ReadLimits limits;
    unsigned long long memory_mib = 0;
    std::string path;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        unsigned long long v = 0;
        if (a == "--" && i + 1 < argc) {
            path = argv[++i];
        } else if (i + 1 < argc && number_arg(argv[i + 1], v) &&
                   (a == "--atoms" || a == "--record-bytes" || a == "--memory-mib")) {
            ++i;
            if (a == "--atoms") limits.atoms = size_t(v);
            else if (a == "--record-bytes") limits.record_bytes = uint32_t(v);
            else memory_mib = v;
        } else {
            std::fprintf(stderr, "molhost-read: unexpected argument '%s'\n", a.c_str());
            return 2;
        }
    }
    if (path.empty()) {
        std::fprintf(stderr, "molhost-read: no file given\n");
        return 2;
    }

    host::ReadResult out;
    const std::string reader = host::reader_name(path);
    try {
        read_file(path, limits, out);
    } catch (const std::bad_alloc&) {
        out = host::ReadResult{};
        out.error = reader + " ran out of memory";
        if (memory_mib > 0) out.error += " (its limit is " + std::to_string(memory_mib) + " MiB, MOLHOST_READ_MEMORY)";
        out.error += "; nothing was loaded";
    } catch (const std::exception& e) {
        // Open Babel's readers throw on some broken records (a string from a null pointer, a
        // position out of range); its own tool catches them too.
        out = host::ReadResult{};
        out.error = reader + " failed (" + e.what() + "); nothing was loaded";
    } catch (...) {
        out = host::ReadResult{};
        out.error = reader + " failed (an exception of no known kind); nothing was loaded";
    }
    // Open Babel's molecules and tables are left for the process's end to take back.
    if (!write_all(ANSWER_FD, host::encode_result(out))) return 3;
    std::fflush(nullptr);
    _exit(0);
}
