// molhost-read: the reader process of molhost when molhost runs threads (the window). It reads
// the text of one chemistry file from its standard input with Open Babel, confined (read_and_answer),
// and writes what it read on descriptor 3 in the host's binary form; molhost outlines the text
// itself meanwhile. FILE names the format (by its extension) and the file in messages; the
// reader never opens it. molhost starts it with its limits set; it is not a command for users.
//
//   molhost-read --atoms N --record-bytes N --memory-mib N [--plain-line-ends] -- FILE < TEXT
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "host/readers/reading.h"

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
    bool plain_line_ends = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        unsigned long long v = 0;
        if (a == "--" && i + 1 < argc) {
            path = argv[++i];
        } else if (a == "--plain-line-ends") {
            plain_line_ends = true;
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

    // The text, whole, before anything is read from it.
    std::string text;
    struct stat input;
    if (fstat(STDIN_FILENO, &input) == 0 && S_ISREG(input.st_mode)) text.reserve(size_t(input.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            std::fprintf(stderr, "molhost-read: standard input: %s\n", std::strerror(errno));
            return 2;
        }
        if (n == 0) break;
        text.append(buf, size_t(n));
    }
    _exit(host::read_and_answer(path, limits, unsigned(memory_mib), plain_line_ends, ANSWER_FD, &text));
}
