// What a reader process does, whether it is a fresh molhost-read or a copy of a single-threaded
// molhost made by fork (which has loaded it as the module molhost-openbabel.so): Open Babel's
// reading of one file's bytes, every exception made a refusal, and the answer written on a pipe
// in the host's binary form.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

#include "host/core/process.h"  // confine_this_process, program_path
#include "host/core/text.h"     // nothing_loaded
#include "host/readers/reading.h"

namespace host {

namespace {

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

}  // namespace

Confinement reader_confinement() {
    Confinement confinement;
    std::vector<std::string>& folders = confinement.readable;
    for (const char* variable : {"BABEL_DATADIR", "BABEL_LIBDIR"})
        if (const char* v = std::getenv(variable); v != nullptr && *v != 0) folders.push_back(v);
#ifdef MOLHOST_OPENBABEL_DATA_DIR
    folders.push_back(MOLHOST_OPENBABEL_DATA_DIR);
#endif
#ifdef MOLHOST_OPENBABEL_PLUGIN_DIR
    folders.push_back(MOLHOST_OPENBABEL_PLUGIN_DIR);
#endif
#ifdef MOLHOST_GCONV_DIR
    folders.push_back(MOLHOST_GCONV_DIR);  // the C library's character sets, for libxml2
#endif
    folders.push_back(program_path("molhost-formats"));
    return confinement;
}

int read_and_answer(std::string_view bytes, const std::string& format, const ReadLimits& limits, unsigned memory_mib,
                    int answer_fd) {
    ReadResult out;
    const std::string reader = reader_name(format);
    try {
        // Open Babel's plugins are loaded while the process may still open them; from then on
        // it reads the bytes it was given, confined.
        prepare_openbabel_for(format);
        bool landlock = false;
        std::string why;
        if (!confine_this_process(reader_confinement(), landlock, why))
            out.error = nothing_loaded(reader + " could not be confined (" + why + ")");
        else
            read_with_openbabel(bytes, format, limits, out);
    } catch (const std::bad_alloc&) {
        out = ReadResult{};
        out.error = reader + " ran out of memory";
        if (memory_mib > 0) out.error += " (its limit is " + std::to_string(memory_mib) + " MiB, MOLHOST_READ_MEMORY)";
        out.error = nothing_loaded(out.error);
    } catch (const std::exception& e) {
        // Open Babel's readers throw on some broken records (a string from a null pointer, a
        // position out of range); its own tool catches them too.
        out = ReadResult{};
        out.error = nothing_loaded(reader + " failed (" + e.what() + ")");
    } catch (...) {
        out = ReadResult{};
        out.error = nothing_loaded(reader + " failed (an exception of no known kind)");
    }
    // Open Babel's molecules and tables are left for the process's end to take back.
    if (!write_all(answer_fd, encode_result(out))) return 3;
    std::fflush(nullptr);
    return 0;
}

}  // namespace host
