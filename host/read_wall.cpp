// Open Babel behind a wall: each file is read in a reader process of its own, under a memory
// limit, a processor-time limit and a wall-clock limit, and its atoms come back through a pipe.
// A reader that crashes, hangs or runs out of memory on a broken file ends only itself; the host
// says so in one line and keeps its state.
//
// molhost does not link Open Babel. The reader is a forked copy of the host when the host runs
// one thread, as every command does while it loads its files: the copy loads the reading module
// molhost-openbabel.so beside the executable and reads at once. A forked copy of a process that
// runs threads (the window's event thread) may only make async-signal-safe calls until it
// execs, and Open Babel allocates and takes locks everywhere; from such a host (and where the
// module cannot be loaded) the child between fork and exec only sets its limits and
// descriptors, and the reading happens in a fresh process image, molhost-read. A part of a
// file's text that a copy reads in place of the file is in its memory, and comes to the
// molhost-read it may start as its standard input, a memory file the host wrote.
#include <algorithm>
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
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/host.h"
#include "host/readers.h"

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

std::string signal_name(int sig) {
    const char* abbrev = sigabbrev_np(sig);
    return abbrev ? std::string("SIG") + abbrev : "signal " + std::to_string(sig);
}

std::string trimmed(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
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

// Waits for every reader's answer and messages until each has closed both, or until the
// deadline; a reader still open then is not in time, one whose answer grew too long stops being
// read.
void collect(std::vector<Reader>& readers, double seconds) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(seconds));
    std::vector<struct pollfd> fds;
    for (Reader& r : readers) {
        fds.push_back({r.answer, POLLIN, 0});
        fds.push_back({r.messages, POLLIN, 0});
    }
    char buf[65536];
    auto open = [&] {
        return std::any_of(fds.begin(), fds.end(), [](const struct pollfd& f) { return f.fd >= 0; });
    };
    while (open()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
        int n_ready = left <= 0 ? 0 : poll(fds.data(), nfds_t(fds.size()), int(std::min<long long>(left, INT_MAX)));
        if (n_ready < 0 && errno == EINTR) continue;
        if (n_ready <= 0 && left <= 0) {
            for (size_t k = 0; k < fds.size(); ++k)
                if (fds[k].fd >= 0) readers[k / 2].in_time = false;
            return;
        }
        if (n_ready < 0) {
            for (Reader& r : readers) r.in_time = false;
            return;
        }
        for (size_t k = 0; k < fds.size(); ++k) {
            if (fds[k].fd < 0 || fds[k].revents == 0) continue;
            Reader& r = readers[k / 2];
            ssize_t n = read(fds[k].fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                fds[k].fd = -1;
                continue;
            }
            if (k % 2 == 0) {
                if (r.bytes.size() + size_t(n) > MAX_ANSWER_BYTES) {
                    r.too_long = true;
                    fds[k].fd = fds[k + 1].fd = -1;
                    continue;
                }
                r.bytes.append(buf, size_t(n));
            } else if (r.said.size() < MAX_MESSAGE_BYTES) {
                r.said.append(buf, std::min(size_t(n), MAX_MESSAGE_BYTES - r.said.size()));
            }
        }
    }
}

// The file's text for our outline. Empty for a format without one, and when it is no regular
// file or cannot be read: Open Babel then says why in its own words. The file is refused when
// the reader could not hold it under its memory limit either.
bool outline_text(const std::string& path, const ReaderLimits& wall, std::string& text, std::string& error) {
    struct stat st;
    if (!outlines_format(path) || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return true;
    if (uintmax_t(st.st_size) > (uintmax_t(wall.memory_mib) << 20)) {
        error = reader_name(path) + " cannot hold the file (" + std::to_string(uintmax_t(st.st_size) >> 20) +
                " MiB) under its memory limit of " + std::to_string(wall.memory_mib) + " MiB (MOLHOST_READ_MEMORY)";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) return true;
    text.resize(size_t(st.st_size));
    in.read(text.data(), std::streamsize(text.size()));
    text.resize(size_t(in.gcount()));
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

namespace {

// The signals the host handles or ignores are the reader's to take as a fresh process would.
void default_signals() {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP) sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

}  // namespace

std::string reader_name(const std::string& path) {
    size_t slash = path.find_last_of('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = base.rfind('.');
    std::string ext = dot == std::string::npos ? "" : base.substr(dot + 1);
    if (ext == "gz" || ext == "GZ") {
        size_t dot2 = dot == 0 ? std::string::npos : base.rfind('.', dot - 1);
        ext = dot2 == std::string::npos ? "" : base.substr(dot2 + 1, dot - dot2 - 1);
    }
    for (char& c : ext) c = char(std::toupper(static_cast<unsigned char>(c)));
    ext = printable(ext);
    return ext.empty() || ext.size() > 10 ? "the reader" : "the " + ext + " reader";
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

namespace {

// A memory file holding `text`, read from its start; -1 when none can be made.
int memory_file_of(const std::string& text) {
    int fd = memfd_create("molhost-part", MFD_CLOEXEC);
    if (fd < 0) return -1;
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            close(fd);
            return -1;
        }
        done += size_t(n);
    }
    if (lseek(fd, 0, SEEK_SET) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

// Found by name in a program that gives the reading module the host functions it uses (built
// with host/reader_exports.list): only a copy of such a program can load the module.
extern "C" void molhost_gives_reader_functions() {}

namespace {

// How a reader is started: the reader program, and for a host that runs one thread the reading
// module that a forked copy of it loads in place of starting the program (empty: none).
struct ReaderProgram {
    std::string exe, module;
};

// The module's entry (host/reader_module.cpp).
using ModuleReadAndAnswer = int (*)(const char* path, const ReadLimits* limits, unsigned memory_mib, int plain_line_ends,
                                    int answer_fd, const std::string* text);

// Starts one reader process of the file (of a slice of its text, when `part` is given: the text,
// and a memory file of it for a reader program), its pipes' host ends in `r`. False with an
// error line when it cannot be started.
bool start_reader(const std::string& path, const ReadLimits& limits, const ReaderLimits& wall, bool plain_line_ends,
                  const ReaderProgram& program, const std::string* part_text, int part, Reader& r, std::string& error) {
    const std::string& exe = program.exe;
    // Everything the child needs is made before the fork.
    std::vector<std::string> args = {exe, "--atoms", std::to_string(limits.atoms), "--record-bytes",
                                     std::to_string(limits.record_bytes), "--memory-mib",
                                     std::to_string(wall.memory_mib)};
    if (plain_line_ends) args.push_back("--plain-line-ends");
    if (part >= 0) args.push_back("--text-on-stdin");
    args.insert(args.end(), {"--", path});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const rlim_t cpu = rlim_t(std::ceil(wall.seconds));
    const struct rlimit cpu_limit = {cpu, cpu + 1};
    const struct rlimit memory_limit = {rlim_t(wall.memory_mib) << 20, rlim_t(wall.memory_mib) << 20};
    const struct rlimit no_core = {0, 0};
    const pid_t host_pid = getpid();

    int answer[2], messages[2];
    if (pipe2(answer, O_CLOEXEC) != 0) {
        error = std::string("cannot start the reader: ") + std::strerror(errno);
        return false;
    }
    if (pipe2(messages, O_CLOEXEC) != 0) {
        error = std::string("cannot start the reader: ") + std::strerror(errno);
        close(answer[0]);
        close(answer[1]);
        return false;
    }
    // The reader's standard input: the memory file of its part of the text, else nothing.
    int input = part >= 0 ? fcntl(part, F_DUPFD_CLOEXEC, 3) : open("/dev/null", O_RDONLY | O_CLOEXEC);
    // A host started with its standard descriptors closed gets them back as pipe ends; moved
    // above 2, no dup2 below can close one that is still to be copied.
    for (int* fd : {&answer[0], &answer[1], &messages[0], &messages[1], &input}) {
        if (*fd < 0 || *fd > 2) continue;
        int high = fcntl(*fd, F_DUPFD_CLOEXEC, 3);
        close(*fd);
        *fd = high;
    }
    std::fflush(nullptr);  // a copy must not write the host's pending output again
    pid_t pid = input < 0 || answer[1] < 0 || messages[1] < 0 ? -1 : fork();
    if (pid == 0) {
        // In a copy of a host that runs threads, only async-signal-safe calls from here to exec.
        // The reader ends with the host, and does not start when the host went before it.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != host_pid) _exit(127);
        setrlimit(RLIMIT_CPU, &cpu_limit);
        setrlimit(RLIMIT_CORE, &no_core);  // a crash leaves no core file behind
#if !defined(MOLHOST_ADDRESS_SANITIZER)
        setrlimit(RLIMIT_AS, &memory_limit);
#else
        (void)memory_limit;
#endif
        if (dup2(input, 0) < 0 || dup2(messages[1], 1) < 0 || dup2(messages[1], 2) < 0) _exit(127);
        if (answer[1] == 3 ? fcntl(3, F_SETFD, 0) < 0 : dup2(answer[1], 3) < 0) _exit(127);
        close_range(4, ~0U, 0);
        // The host's handlers (which remove its temporary files) are not the reader's, nor
        // what it ignores or blocks: a crash in the reader is told by its signal.
        default_signals();
        if (!program.module.empty()) {
            // A copy of a host that runs one thread: it reads at once with the module, or
            // starts the program when the module cannot be loaded.
            if (void* module = dlopen(program.module.c_str(), RTLD_NOW | RTLD_LOCAL)) {
                if (auto read = reinterpret_cast<ModuleReadAndAnswer>(dlsym(module, "molhost_read_and_answer")))
                    _exit(read(path.c_str(), &limits, wall.memory_mib, plain_line_ends, 3, part_text));
            }
        }
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    int fork_errno = errno;
    close(answer[1]);
    close(messages[1]);
    if (input >= 0) close(input);
    if (pid < 0) {
        close(answer[0]);
        close(messages[0]);
        error = std::string("cannot start the reader: ") + std::strerror(fork_errno);
        return false;
    }
    r.pid = pid;
    r.answer = answer[0];
    r.messages = messages[0];
    return true;
}

// Ends whatever is left of the readers: those told to stop are killed, every one is reaped.
void finish_readers(std::vector<Reader>& readers, bool stop_all) {
    for (Reader& r : readers)
        if (stop_all || !r.in_time || r.too_long) kill(r.pid, SIGKILL);
    for (Reader& r : readers) {
        close(r.answer);
        close(r.messages);
        while (waitpid(r.pid, &r.status, 0) < 0 && errno == EINTR) {
        }
    }
}

// Readers for the parts of one large V3000 molecule at once: as many as the processors allow
// beside the host's own outline, each of at least this many atoms.
constexpr size_t MAX_READER_PARTS = 4;
constexpr size_t LEAST_ATOMS_A_PART = 3000;

size_t reader_parts() {
    long processors = sysconf(_SC_NPROCESSORS_ONLN);
    return processors <= 2 ? 1 : std::min(MAX_READER_PARTS, size_t(processors - 1));
}

}  // namespace

bool read_behind_wall(const std::string& path, const ReadLimits& limits, ReadResult& out) {
    auto fail = [&](const std::string& what) {
        out = ReadResult{};
        out.error = what;
        return false;
    };
    ReaderLimits wall;
    std::string error;
    if (!reader_limits(wall, error)) return fail(error);

    std::string text;
    if (!outline_text(path, wall, text, error)) return fail(error + "; nothing was loaded");
    const bool plain_line_ends = !text.empty() && text.find('\r') == std::string::npos;

    ReaderProgram program;
    program.exe = program_path("molhost-read");
    if (runs_one_thread() && dlsym(RTLD_DEFAULT, "molhost_gives_reader_functions") != nullptr)
        program.module = program_path("molhost-openbabel.so");
    if (program.module.empty() && access(program.exe.c_str(), X_OK) != 0)
        return fail("cannot start the reader " + program.exe + ": " + std::strerror(errno));
    // A large V3000 molecule is read by several forked copies at once, each of a part of the text
    // (given a memory file of it too, for the reader program a copy starts when it cannot load the
    // module); when the parts cannot be put in memory files, one reader reads the file.
    std::vector<std::string> part_texts;
    if (!program.module.empty()) part_texts = v3000_parts(text, reader_parts(), LEAST_ATOMS_A_PART);
    std::vector<int> parts;
    for (const std::string& part : part_texts) {
        parts.push_back(memory_file_of(part));
        if (parts.back() >= 0) continue;
        for (int fd : parts)
            if (fd >= 0) close(fd);
        parts.clear();
        part_texts.clear();
        break;
    }
    std::vector<Reader> readers(std::max<size_t>(parts.size(), 1));
    for (size_t k = 0; k < readers.size(); ++k) {
        const int part = parts.empty() ? -1 : parts[k];
        const bool started = start_reader(path, limits, wall, part >= 0 || plain_line_ends, program,
                                          part >= 0 ? &part_texts[k] : nullptr, part, readers[k], error);
        if (part >= 0) close(part);
        if (!started) {
            for (size_t j = k + 1; j < parts.size(); ++j) close(parts[j]);
            readers.resize(k);
            finish_readers(readers, true);
            return fail(error);
        }
    }

    // The outline is made while the readers read. A record it refuses refuses the file,
    // whatever the readers would have made of it.
    FileOutline outline;
    const bool outlined = text.empty() || outline_file(path, text, outline);
    text = std::string();
    if (outlined) collect(readers, wall.seconds);
    finish_readers(readers, !outlined);
    if (!outlined) return fail(printable(outline.error) + "; nothing was loaded");

    std::vector<ReadResult> answers(readers.size());
    for (size_t k = 0; k < readers.size(); ++k) {
        const Reader& r = readers[k];
        ReaderEnd end;
        end.in_time = r.in_time;
        end.too_long = r.too_long;
        end.status = r.status;
        if (!reader_answer(path, program.exe, wall, end, r.bytes, r.said, answers[k])) {
            out = std::move(answers[k]);
            return false;
        }
    }
    out = std::move(answers[0]);
    for (size_t k = 1; k < answers.size(); ++k) {
        // A part's atoms follow the parts before it; what its reader said is said once.
        std::vector<ReadAtom>& atoms = out.molecules.at(0).atoms;
        for (ReadMolecule& m : answers[k].molecules)
            atoms.insert(atoms.end(), std::make_move_iterator(m.atoms.begin()), std::make_move_iterator(m.atoms.end()));
        for (std::string& w : answers[k].warnings)
            if (std::find(out.warnings.begin(), out.warnings.end(), w) == out.warnings.end())
                out.warnings.push_back(std::move(w));
    }
    if (readers.size() > 1) {
        std::string over = over_limits(limits, out);
        if (!over.empty()) return fail(over + "; nothing was loaded");
    }
    const size_t warned = out.warnings.size();
    const bool whole = check_against_outline(outline, out);
    for (size_t i = warned; i < out.warnings.size(); ++i) out.warnings[i] = printable(out.warnings[i]);
    if (!whole) {
        out.error = printable(out.error) + "; nothing was loaded";
        return false;
    }
    return true;
}

bool reader_answer(const std::string& path, const std::string& exe, const ReaderLimits& wall, const ReaderEnd& end,
                   const std::string& bytes, const std::string& text, ReadResult& out) {
    const std::string reader = reader_name(path);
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
        out.error = what + "; nothing was loaded";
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
