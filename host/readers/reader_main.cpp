// molhost-read: the reader process of molhost when molhost runs threads (the window). It reads
// the bytes of one chemistry file, given on its standard input (a sealed memory file that
// molhost wrote), as the format it is told, with Open Babel, confined (read_and_answer), and
// writes what it read on descriptor 3 in the host's binary form; molhost outlines the file's
// text itself meanwhile. It opens no file by name. molhost starts it with its limits set; it is
// not a command for users.
//
//   molhost-read --format EXT --atoms N --record-bytes N --memory-mib N
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/core/files.h"  // read_to_end
#include "host/readers/reading.h"

#if defined(MOLHOST_ADDRESS_SANITIZER)
// In a sanitizer build the reader's crashes inside Open Babel are still crashes: the host tells
// them by the signal that ended the reader, so the sanitizer leaves those signals alone.
extern "C" const char* __asan_default_options() { return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_abort=0"; }
#endif

namespace {

constexpr int ANSWER_FD = 3;
constexpr int BYTES_FD = 0;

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
    std::string format;
    bool format_given = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        unsigned long long v = 0;
        if (a == "--format" && i + 1 < argc) {
            format = argv[++i];
            format_given = true;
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
    if (!format_given) {
        std::fprintf(stderr, "molhost-read: no format given\n");
        return 2;
    }

    // The file's bytes where they are: a memory file is mapped, anything else read to its end
    // (under the memory limit, as the host would have refused it).
    std::string read;
    std::string_view bytes;
    struct stat given;
    if (fstat(BYTES_FD, &given) == 0 && S_ISREG(given.st_mode) && given.st_size > 0) {
        void* at = mmap(nullptr, size_t(given.st_size), PROT_READ, MAP_PRIVATE, BYTES_FD, 0);
        if (at == MAP_FAILED) {
            std::fprintf(stderr, "molhost-read: cannot map the file's bytes: %s\n", std::strerror(errno));
            return 2;
        }
        bytes = std::string_view(static_cast<const char*>(at), size_t(given.st_size));
    } else {
        const size_t most = memory_mib > 0 ? size_t(memory_mib) << 20 : host::MAX_INPUT_BYTES;
        const host::ReadEnd end = host::read_to_end(BYTES_FD, most, read);
        if (end != host::ReadEnd::whole) {
            std::fprintf(stderr, "molhost-read: cannot read the file's bytes: %s\n",
                         end == host::ReadEnd::too_long ? "more than its memory limit" : std::strerror(errno));
            return 2;
        }
        bytes = read;
    }
    _exit(host::read_and_answer(bytes, format, limits, unsigned(memory_mib), ANSWER_FD));
}
