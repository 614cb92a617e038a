// molhost-read: the reader process of molhost, the one program that links Open Babel. It reads
// one chemistry file with Open Babel and writes what it read on descriptor 3 in the host's
// binary form; molhost outlines the file's text itself meanwhile. molhost starts it with its
// limits set; it is not a command for users. With --text-on-stdin it reads the text on its
// standard input (a part of the file's, which molhost cut) in place of the file's, in the
// format the file's name gives.
//
//   molhost-read --atoms N --record-bytes N --memory-mib N [--plain-line-ends] [--text-on-stdin] -- FILE
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "host/readers.h"

#if defined(MOLHOST_ADDRESS_SANITIZER)
// In a sanitizer build the reader's crashes inside Open Babel are still crashes: the host tells
// them by the signal that ended the reader, so the sanitizer leaves those signals alone.
extern "C" const char* __asan_default_options() { return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_abort=0"; }
#endif

namespace {

constexpr int ANSWER_FD = 3;

bool number_arg(const char* text, unsigned long long& out) {
    char* end = nullptr;
    errno = 0;
    out = std::strtoull(text, &end, 10);
    return errno == 0 && end != text && *end == 0;
}

// Everything on a descriptor to its end; false with errno set when it cannot be read or held.
bool read_all(int fd, std::string& text) {
    char buffer[1 << 16];
    try {
        for (;;) {
            ssize_t n = read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
            if (n == 0) return true;
            text.append(buffer, size_t(n));
        }
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return false;
    }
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
    bool plain_line_ends = false, text_on_stdin = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        unsigned long long v = 0;
        if (a == "--" && i + 1 < argc) {
            path = argv[++i];
        } else if (a == "--plain-line-ends") {
            plain_line_ends = true;
        } else if (a == "--text-on-stdin") {
            text_on_stdin = true;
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

    std::string text;
    if (text_on_stdin && !read_all(0, text)) {
        std::fprintf(stderr, "molhost-read: cannot read the text on standard input: %s\n", std::strerror(errno));
        return 2;
    }
    _exit(host::read_and_answer(path, limits, unsigned(memory_mib), plain_line_ends, ANSWER_FD,
                                text_on_stdin ? &text : nullptr));
}
