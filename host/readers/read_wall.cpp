// Open Babel behind a wall: each file is read in a reader process of its own, under a memory
// limit, a processor-time limit and a wall-clock limit, and its atoms come back through a pipe.
// A reader that crashes, hangs or runs out of memory on a broken file ends only itself; the host
// says so in one line and keeps its state. The host reads the file; the reader is given its
// bytes and its format, never a path, and confines itself before Open Babel reads them
// (read_and_answer): it may then read Open Babel's own folders and write its pipes, and nothing
// else.
//
// The reader is a forked copy of the host when the host runs one thread, as every command does
// while it loads its files: molhost does not link Open Babel, and the copy loads the reading
// module molhost-openbabel.so (beside the executable or among the installation's helpers) and
// reads the bytes where the host holds them. A forked copy of a process that runs threads (the
// window's event thread) may only make async-signal-safe calls until it execs, and Open Babel
// allocates and takes locks everywhere; from such a host (and from a copy that cannot load the
// module) the child between fork and exec only sets its limits and descriptors, and the reading
// happens in a fresh process image, molhost-read, whose standard input is a sealed memory file
// of the bytes.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/core/files.h"    // read_to_end, memory_file
#include "host/core/host.h"
#include "host/core/process.h"  // program_path, start_helper, prepare_confinement
#include "host/core/text.h"
#include "host/readers/reading.h"

namespace host {

namespace {

// The reader's stderr is kept up to this much; its answer may be as large as the largest load.
constexpr size_t MAX_MESSAGE_BYTES = 64 * 1024;
constexpr size_t MAX_ANSWER_BYTES = size_t(256) << 20;
// Lines of the reader's own messages shown for one file; the rest are counted.
constexpr size_t MAX_MESSAGE_LINES = 3;

std::string number_text(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.15g", v);
    return b;
}

// libxml2 writes "FILE:LINE: parser error : WHAT", then the text near it and a caret line; the
// line number counts within the buffer Open Babel handed it, not the file, so only WHAT is kept.
std::vector<std::string> reader_messages(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    bool skip_context = false;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        std::string line = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        at = nl == std::string::npos ? text.size() : nl + 1;
        std::string t = trimmed(line);
        // Caret lines and Open Babel's banner rules say nothing by themselves.
        if (t.empty() || t.find_first_not_of("^ \t") == std::string::npos || t.find_first_not_of('=') == std::string::npos)
            continue;
        if (skip_context) {
            skip_context = false;
            continue;
        }
        size_t kind = std::string::npos;
        for (const char* k : {" error : ", " warning : "}) kind = std::min(kind, t.find(k));
        size_t colon = t.find(':');
        if (kind != std::string::npos && colon != std::string::npos && colon < kind) {
            size_t sep = t.find(" : ", kind);
            std::string what = t.substr(colon + 1, sep - colon - 1);
            // ":6: parser error" -> "parser error"
            size_t c2 = what.find(':');
            if (c2 != std::string::npos) what = trimmed(what.substr(c2 + 1));
            lines.push_back(what + ": " + trimmed(t.substr(sep + 3)));
            skip_context = true;
            continue;
        }
        lines.push_back(t);
    }
    return lines;
}

bool parse_limit(const char* name, double lo, double hi, double& out, std::string& error) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == 0) return true;
    char* end = nullptr;
    errno = 0;
    double d = std::strtod(v, &end);
    if (errno != 0 || end == v || *end != 0 || !(d >= lo && d <= hi)) {
        error = std::string(name) + "=" + printable(v) + ": not a limit from " + number_text(lo) + " to " +
                number_text(hi);
        return false;
    }
    out = d;
    return true;
}

// One reader process as the host sees it: its ends of the two pipes, what came on them, and
// how it ended.
struct Reader {
    pid_t pid = -1;
    int answer = -1, messages = -1;
    std::string bytes, said;
    bool in_time = true, too_long = false;
    int status = 0;
};

// Waits for the reader's answer and messages until it has closed both, or until the deadline:
// a reader still open then is not in time; one whose answer grew too long stops being read.
void collect(Reader& r, double seconds) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(seconds));
    struct pollfd fds[2] = {{r.answer, POLLIN, 0}, {r.messages, POLLIN, 0}};
    char buf[65536];
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
        int n_ready = left <= 0 ? 0 : poll(fds, 2, int(std::min<long long>(left, INT_MAX)));
        if (n_ready < 0 && errno == EINTR) continue;
        if (n_ready <= 0) {
            r.in_time = false;
            return;
        }
        for (size_t k = 0; k < 2; ++k) {
            if (fds[k].fd < 0 || fds[k].revents == 0) continue;
            ssize_t n = read(fds[k].fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                fds[k].fd = -1;
                continue;
            }
            if (k == 0) {
                if (r.bytes.size() + size_t(n) > MAX_ANSWER_BYTES) {
                    r.too_long = true;
                    return;
                }
                r.bytes.append(buf, size_t(n));
            } else if (r.said.size() < MAX_MESSAGE_BYTES) {
                r.said.append(buf, std::min(size_t(n), MAX_MESSAGE_BYTES - r.said.size()));
            }
        }
    }
}

// The bytes of a file for its reader and our outline, read whole. What cannot be read is
// refused here in the words a reader would use; a file larger than the reader's memory limit
// too, unread, since the reader could not hold it either.
std::string cannot_hold(const std::string& format, const ReaderLimits& wall, const std::string& size) {
    return nothing_loaded(reader_name(format) + " cannot hold the file (" + size + ") under its memory limit of " +
                          std::to_string(wall.memory_mib) + " MiB (MOLHOST_READ_MEMORY)");
}

// More text than any molecule file the host could hold, refused by its size where that tells.
std::string too_much_text(const std::string& size) {
    return nothing_loaded("more than " + std::to_string(MAX_TEXT_BYTES >> 20) + " MiB of text: not a molecule the host can hold" +
                          (size.empty() ? "" : " (the file is " + size + ")"));
}

bool file_bytes(const MoleculeInput& input, const ReaderLimits& wall, std::string& bytes, std::string& error) {
    const uintmax_t most = std::min<uintmax_t>(MAX_TEXT_BYTES, uintmax_t(wall.memory_mib) << 20);
    auto too_large = [&](uintmax_t size, bool known) {
        const std::string told = known ? std::to_string(size >> 20) + " MiB" : "";
        if (size > MAX_TEXT_BYTES)
            error = too_much_text(told);
        else
            error = cannot_hold(input.format, wall, known ? told : "more than " + std::to_string(wall.memory_mib) + " MiB");
        return false;
    };
    int fd = open(input.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    struct stat st;
    const bool known = fstat(fd, &st) == 0;
    if (known && S_ISDIR(st.st_mode)) {
        close(fd);
        error = "a directory, not a file";
        return false;
    }
    if (known && S_ISREG(st.st_mode) && uintmax_t(st.st_size) > most) {
        close(fd);
        return too_large(uintmax_t(st.st_size), true);
    }
    const ReadEnd end = read_to_end(fd, size_t(most), bytes);
    const int read_errno = errno;
    close(fd);
    if (end == ReadEnd::failed) {
        error = std::string("cannot read: ") + std::strerror(read_errno);
        return false;
    }
    if (end == ReadEnd::too_long) return too_large(most + 1, false);
    return true;
}

}  // namespace

bool runs_one_thread() {
    std::ifstream in("/proc/self/stat");
    std::string stat;
    if (!std::getline(in, stat)) return false;
    // pid (comm) state ppid ...: the thread count is the 18th field after the command's name,
    // which may itself hold spaces and parentheses.
    size_t at = stat.rfind(')');
    if (at == std::string::npos) return false;
    std::istringstream fields(stat.substr(at + 1));
    std::string field;
    for (int k = 0; k < 18 && fields >> field; ++k) {
    }
    return field == "1";
}

std::string reader_name(const std::string& format) {
    std::string name = format;
    for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
    name = printable(name);
    return name.empty() || name.size() > 10 ? "the reader" : "the " + name + " reader";
}

bool reader_limits(ReaderLimits& out, std::string& error) {
    ReaderLimits l;
    double memory = l.memory_mib;
    if (!parse_limit("MOLHOST_READ_MEMORY", 8, 1 << 20, memory, error)) return false;
    if (!parse_limit("MOLHOST_READ_SECONDS", 0.001, 86400, l.seconds, error)) return false;
    l.memory_mib = unsigned(memory);
    out = l;
    return true;
}

// Found by name in a program that gives the reading module the host functions it uses (built
// with reader_exports.list): only a copy of such a program can load the module.
extern "C" void molhost_gives_reader_functions() {}

namespace {

// Formats whose readers open the files that the text names (PQS: GEOM=PDB FILE=/a/path): such a
// reader would read what the user never gave, and a confined one could not; refused by name.
bool names_other_files(const std::string& format) { return format == "pqs"; }

// The module's entry (reader_module.cpp).
using ModuleReadAndAnswer = int (*)(const char* bytes, size_t size, const char* format, const ReadLimits* limits,
                                    unsigned memory_mib, int answer_fd);

// How a reader is started: the reader program, and for a host that runs one thread the reading
// module that a forked copy of it loads in place of starting the program (empty: none, the
// program is started in a fresh process image).
struct ReaderProgram {
    std::string exe, module;
    bool in_copy() const { return !module.empty(); }
};

// Starts the reader process of the file's bytes in its format, its pipes' host ends in `r`. A
// copy of the host loads the module and reads the bytes where the host holds them (the module
// confines the copy once Open Babel's plugins are loaded); a fresh molhost-read gets them on its
// standard input. False with an error line when it cannot be started.
bool start_reader(std::string_view bytes, const std::string& format, const ReadLimits& limits, const ReaderLimits& wall,
                  const ReaderProgram& program, Reader& r, std::string& error) {
    const std::string& exe = program.exe;
    const bool in_copy = program.in_copy();
    const rlim_t cpu = rlim_t(std::ceil(wall.seconds));
    HelperStart start;
    start.limits = {{RLIMIT_CPU, {cpu, cpu + 1}}, {RLIMIT_CORE, {0, 0}}};  // a crash leaves no core file behind
#if !defined(MOLHOST_ADDRESS_SANITIZER)
    start.limits.push_back({RLIMIT_AS, {rlim_t(wall.memory_mib) << 20, rlim_t(wall.memory_mib) << 20}});
#endif
    auto cannot_start = [&](int e) {
        error = std::string("cannot start the reader: ") + std::strerror(e);
        return false;
    };
    // The reader's standard input: nothing for a copy, which reads the bytes where the host holds
    // them; the bytes in a memory file for a fresh reader.
    const int input = in_copy ? open("/dev/null", O_RDONLY | O_CLOEXEC) : memory_file(bytes, "molhost-read-input");
    if (input < 0) return cannot_start(errno);
    int answer[2], messages[2];
    if (pipe2(answer, O_CLOEXEC) != 0) {
        int e = errno;
        close(input);
        return cannot_start(e);
    }
    if (pipe2(messages, O_CLOEXEC) != 0) {
        int e = errno;
        close(input);
        close(answer[0]);
        close(answer[1]);
        return cannot_start(e);
    }
    start.descriptors = {{0, input}, {1, messages[1]}, {2, messages[1]}, {3, answer[1]}};
    std::vector<std::string> arguments = {exe,
                                          "--format",
                                          format,
                                          "--atoms",
                                          std::to_string(limits.atoms),
                                          "--record-bytes",
                                          std::to_string(limits.record_bytes),
                                          "--memory-mib",
                                          std::to_string(wall.memory_mib)};
    if (in_copy) {
        // A copy of a host that runs one thread: it reads at once with the module, or when the
        // module cannot be loaded starts the program on a memory file of the bytes.
        start.work = [&] {
            if (void* module = dlopen(program.module.c_str(), RTLD_NOW | RTLD_LOCAL)) {
                if (auto read = reinterpret_cast<ModuleReadAndAnswer>(dlsym(module, "molhost_read_and_answer")))
                    return read(bytes.data(), bytes.size(), format.c_str(), &limits, wall.memory_mib, 3);
            }
            const int given = memory_file(bytes, "molhost-read-input");
            if (given < 0 || dup2(given, 0) < 0) return 127;
            std::vector<char*> argv;
            for (std::string& a : arguments) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(exe.c_str(), argv.data());
            return 127;
        };
    } else {
        start.executable = exe;
        start.arguments = arguments;
    }
    const pid_t pid = start_helper(start, error);
    close(answer[1]);
    close(messages[1]);
    close(input);
    if (pid < 0) {
        close(answer[0]);
        close(messages[0]);
        error = "cannot start the reader: " + error;
        return false;
    }
    r.pid = pid;
    r.answer = answer[0];
    r.messages = messages[0];
    return true;
}

// Ends whatever is left of the reader: one told to stop is killed; it is reaped.
void finish_reader(Reader& r, bool stop) {
    if (stop || !r.in_time || r.too_long) kill(r.pid, SIGKILL);
    close(r.answer);
    close(r.messages);
    r.status = wait_helper(r.pid);
}

}  // namespace

bool read_behind_wall(const MoleculeInput& input, const ReadLimits& limits, ReadResult& out) {
    auto fail = [&](const std::string& what) {
        out = ReadResult{};
        out.error = what;
        return false;
    };
    ReaderLimits wall;
    std::string error;
    if (!reader_limits(wall, error)) return fail(error);
    if (input.gzipped) return fail("a compressed file: unpack it first");
    if (names_other_files(input.format))
        return fail(nothing_loaded(reader_name(input.format) +
                                   " opens the files that the text names (FILE=), which no reader of molhost may do"));

    // The file's bytes: those given, or the file read whole.
    std::string read;
    if (!input.bytes && !file_bytes(input, wall, read, error)) return fail(error);
    if (input.bytes && input.bytes->size() > (size_t(wall.memory_mib) << 20))
        return fail(cannot_hold(input.format, wall, std::to_string(input.bytes->size() >> 20) + " MiB"));
    // Open Babel reads old Macintosh line ends (a carriage return alone) as line ends (its stream
    // filter), and so does our outline: bytes given that hold a carriage return are made a text
    // of our own first.
    if (input.bytes && input.bytes->find('\r') != std::string::npos) read = *input.bytes;
    const std::string& text = input.bytes && read.empty() ? *input.bytes : read;
    cr_line_ends_as_line_feeds(read);
    if (text.empty()) return fail("the file is empty");

    tell_missing_format_plugin(input.format);
    ReaderProgram program;
    program.exe = program_path("molhost-read");
    if (runs_one_thread() && dlsym(RTLD_DEFAULT, "molhost_gives_reader_functions") != nullptr)
        program.module = program_path("molhost-openbabel.so");
    // The copies' seccomp filter, made once here (molhost-read makes its own).
    if (program.in_copy() && !prepare_confinement(error))
        return fail(nothing_loaded(reader_name(input.format) + " could not be confined (" + error + ")"));
    if (!program.in_copy() && access(program.exe.c_str(), X_OK) != 0)
        return fail("cannot start the reader " + program_trouble(program.exe, errno));
    Reader reader;
    if (!start_reader(text, input.format, limits, wall, program, reader, error)) return fail(error);

    // The outline is made while the reader reads. A record it refuses refuses the file,
    // whatever the reader would have made of it.
    FileOutline outline;
    const bool outlined = !outlines_format(input.format) || outline_file(input.format, text, outline);
    read = std::string();  // the reader has the bytes; the host needs them no more
    if (outlined) collect(reader, wall.seconds);
    finish_reader(reader, !outlined);
    if (!outlined) return fail(nothing_loaded(printable(outline.error)));

    ReaderEnd end;
    end.in_time = reader.in_time;
    end.too_long = reader.too_long;
    end.status = reader.status;
    if (!reader_answer(input.format, program.exe, wall, end, reader.bytes, reader.said, out)) return false;
    // Said once a process, with the first file a reader read.
    static bool without_landlock_told = false;
    if (!without_landlock_told && !kernel_has_landlock()) {
        without_landlock_told = true;
        out.warnings.push_back("this kernel has no Landlock: the reader could open any file the user can read (its "
                               "seccomp filter still keeps it from writing, networking and starting programs)");
    }
    const size_t warned = out.warnings.size();
    const bool whole = check_against_outline(outline, out);
    for (size_t i = warned; i < out.warnings.size(); ++i) out.warnings[i] = printable(out.warnings[i]);
    if (!whole) {
        out.error = nothing_loaded(printable(out.error));
        return false;
    }
    return true;
}

bool reader_answer(const std::string& format, const std::string& exe, const ReaderLimits& wall, const ReaderEnd& end,
                   const std::string& bytes, const std::string& text, ReadResult& out) {
    const std::string reader = reader_name(format);
    const rlim_t cpu = rlim_t(std::ceil(wall.seconds));
    const int status = end.status;
    ReadResult answered;
    std::vector<std::string> said = reader_messages(text);
    std::string what;
    if (!end.in_time) {
        what = reader + " took longer than " + number_text(wall.seconds) + " s (MOLHOST_READ_SECONDS)";
    } else if (end.too_long) {
        what = reader + " gave back more than " + std::to_string(MAX_ANSWER_BYTES >> 20) + " MiB";
    } else if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU) {
        what = reader + " used more than " + std::to_string(cpu) + " s of processor time (MOLHOST_READ_SECONDS)";
    } else if (WIFSIGNALED(status)) {
        what = reader + " crashed (" + signal_name(WTERMSIG(status)) + ")";
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == 127 && bytes.empty()) {
        what = "the reader " + exe + " could not be started";
    } else if (!decode_result(bytes, answered)) {
        what = reader + " stopped before it had answered (exit status " +
               std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")";
    }
    out = ReadResult{};
    // Whatever the reader said on its own goes before our word on the file, in our form.
    size_t shown = 0;
    for (const std::string& line : said) {
        if (shown++ < MAX_MESSAGE_LINES) out.warnings.push_back(reader + " says: " + printable(line));
    }
    if (said.size() > MAX_MESSAGE_LINES)
        out.warnings.push_back(reader + " said " + std::to_string(said.size() - MAX_MESSAGE_LINES) + " more line" +
                               (said.size() - MAX_MESSAGE_LINES == 1 ? "" : "s"));
    if (!what.empty()) {
        out.error = nothing_loaded(what);
        return false;
    }
    for (std::string& w : answered.warnings) out.warnings.push_back(printable(w));
    out.molecules = std::move(answered.molecules);
    out.molecules_read = answered.molecules_read;
    if (!answered.error.empty()) {
        out.error = printable(answered.error);
        return false;
    }
    return true;
}

}  // namespace host
