// What a reader process does, whether it is a fresh molhost-read or a copy of a single-threaded
// molhost made by fork: our outline of the file's text, then Open Babel's reading of it, every
// exception made a refusal, and the answer written on a pipe in the host's binary form.
#include <cerrno>
#include <cstdio>
#include <exception>
#include <fstream>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "host/readers.h"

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

void read_file(const std::string& path, const ReadLimits& limits, ReadResult& out) {
    FileOutline outline;
    std::string text;
    if (file_text(path, text) && !outline_file(path, text, outline)) {
        out.error = outline.error + "; nothing was loaded";
        return;
    }
    const bool plain_line_ends = !text.empty() && text.find('\r') == std::string::npos;
    text = std::string();
    prepare_openbabel_for(path);
    if (!read_with_openbabel(path, limits, out, plain_line_ends)) return;
    if (!check_against_outline(outline, out)) out.error += "; nothing was loaded";
}

}  // namespace

int read_and_answer(const std::string& path, const ReadLimits& limits, unsigned memory_mib, int answer_fd) {
    ReadResult out;
    const std::string reader = reader_name(path);
    try {
        read_file(path, limits, out);
    } catch (const std::bad_alloc&) {
        out = ReadResult{};
        out.error = reader + " ran out of memory";
        if (memory_mib > 0) out.error += " (its limit is " + std::to_string(memory_mib) + " MiB, MOLHOST_READ_MEMORY)";
        out.error += "; nothing was loaded";
    } catch (const std::exception& e) {
        // Open Babel's readers throw on some broken records (a string from a null pointer, a
        // position out of range); its own tool catches them too.
        out = ReadResult{};
        out.error = reader + " failed (" + e.what() + "); nothing was loaded";
    } catch (...) {
        out = ReadResult{};
        out.error = reader + " failed (an exception of no known kind); nothing was loaded";
    }
    // Open Babel's molecules and tables are left for the process's end to take back.
    if (!write_all(answer_fd, encode_result(out))) return 3;
    std::fflush(nullptr);
    return 0;
}

}  // namespace host
