// One program run of a molhost command: load, records, child, outcome (see job.h).
#include "host/run/job.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "host/core/svg.h"  // write_page_svg
#include "host/core/files.h"  // stage_file, put_in_place, make_work_directory
#include "host/core/text.h"   // trimmed, signal_name

namespace host {

namespace fs = std::filesystem;

// Carries one run of a DOS program from its inputs to its finished files. A Job loads molecules
// into a state, which prepare moves into a Host, so load comes first and run, use_pen_table and
// save_pictures come after prepare. During run the calling thread serves the child while a
// ChildWatch thread looks for a timeout or a stop signal, and the texts the program showed are
// then judged into an Outcome. Outputs are staged beside their targets or in memory and take their
// places in commit_outputs. The stop flag and the armed handlers belong to the process, not to one
// Job.
const char BUILT_IN_PLOT_TAB[] =
    "BLUE 2 7\nGREEN 3 7\nCYAN 4 7\nRED 5 7\nPURPLE 6 7\nBROWN 6 7\nWHITE 1 7\nDGRAY 1 7\n"
    "LBLUE 2 7\nLGREEN 3 7\nLCYAN 4 7\nLRED 5 7\nMAGENTA 6 7\nYELLOW 6 7\nBWHITE 4 7\nTITLE ON\n";

namespace {

// The signal that asked the host to stop (SIGINT, SIGTERM, SIGHUP), 0 while none came.
volatile std::sig_atomic_t g_stop_signal = 0;
// Only stores the number, because a handler may not safely print, lock or allocate; the watch
// thread, run and commit_outputs look at the flag later.
extern "C" void on_stop_signal(int s) { g_stop_signal = s; }

// A signal's index here is also its index in SignalArm's old_, so arm and disarm must walk the
// same table.
constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// While a job holds a child or a file of its own, the stop signals only mark the wish: the job
// then ends the child, removes what it made and reports, instead of dying with things left. A
// stop signal ignored when molhost started (SIGHUP under nohup) stays ignored.
class SignalArm {
public:
    void arm() {
        // Job arms from several methods. A second catch would save on_stop_signal itself as the
        // old disposition, and disarm would then put the handler back instead of what molhost
        // started with.
        if (armed_) return;
        armed_ = true;
        for (size_t i = 0; i < std::size(STOP_SIGNALS); ++i) catch_signal(STOP_SIGNALS[i], on_stop_signal, old_[i]);
    }
    void disarm() {
        if (!armed_) return;
        armed_ = false;
        for (size_t i = 0; i < std::size(STOP_SIGNALS); ++i) restore_signal(STOP_SIGNALS[i], old_[i]);
    }

private:
    bool armed_ = false;
    struct sigaction old_[std::size(STOP_SIGNALS)] {};
};

// One for the process, as signal dispositions are; the end of a Job disarms it for whatever else
// relies on it.
SignalArm g_arm;

// Ends the child when the time is up or a stop signal came; the main thread then comes back
// from run_child with the child's signal status. It looks every 20 ms; the end of the watch
// wakes it at once, so a run that ends is not held up by the rest of a look's wait. A child
// that was not running yet at the look that found the reason is stopped at the next.
class ChildWatch {
public:
    explicit ChildWatch(double seconds) : seconds_(seconds) {
        thread_ = std::thread([this] { watch(); });
    }
    // The flag is set under the mutex so that the watcher cannot miss it between its test and its
    // wait. The join must come before the members go, and a std::thread destroyed while joinable
    // would end the process.
    ~ChildWatch() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    std::string reason() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return reason_;
    }

private:
    // Holds the mutex except while it waits. The reason is written before the child is signalled,
    // so when run_child returns because of that signal, reason() already has its text.
    void watch() {
        auto start = std::chrono::steady_clock::now();
        std::unique_lock<std::mutex> lock(mutex_);
        bool stopped = false;
        // False means that 20 ms passed without done_, which is the time for a look; true ends the
        // watch.
        while (!wake_.wait_for(lock, std::chrono::milliseconds(20), [this] { return done_; })) {
            double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            // A limit of zero or less means no limit. With 0.05 seconds, looks at about 20 and 40
            // ms pass and the one at about 60 ms finds the run late.
            bool late = seconds_ > 0 && elapsed >= seconds_;
            int sig = g_stop_signal;
            // The first reason found stays. When one look finds both, the signal is named rather
            // than the timeout.
            if ((late || sig != 0) && reason_.empty())
                reason_ = sig != 0 ? "interrupted by " + signal_name(sig) : "the time of --timeout ran out";
            // stop_running_child gives false while no child is registered, which leaves stopped
            // false and the next look to try again; after a signal was sent, none follows.
            if (!reason_.empty() && !stopped) stopped = stop_running_child();
        }
    }
    double seconds_;
    mutable std::mutex mutex_;  // guards done_ and reason_
    std::condition_variable wake_;
    bool done_ = false;
    std::string reason_;
    // Started in the constructor's body, when the mutex, the flag and the other members that watch
    // uses already exist.
    std::thread thread_;
};

// "\nPC-EFILE-F-FILE_OPEN_ERROR\n": the first line of an entry of an error report.
bool is_report_header(const std::string& text) {
    std::string t = trimmed(text);
    // The leading newline is tested on the raw text because trimming removes it; it tells a header
    // from an ordinary message of the same letters.
    if (text.empty() || text[0] != '\n' || t.empty()) return false;
    int hyphens = 0;
    for (char c : t) {
        if (c == '-') ++hyphens;
        else if (!std::isupper(static_cast<unsigned char>(c)) && !std::isdigit(static_cast<unsigned char>(c)) && c != '_')
            return false;
    }
    // In PC-EFILE-F-FILE_OPEN_ERROR the hyphens stand after PC, EFILE and F, which makes three;
    // underscores are allowed but not counted.
    return hyphens == 3;
}

// The most spheres spacefill's scene holds: its sphere table takes 6 bytes a sphere in one
// 16-bit allocation. A pair mode draws every atom twice.
constexpr long MAX_SCENE_SPHERES = 10922;
// Shared by the notice table and judge_end, which compares the reason with this text to know when
// to add the size of the scene.
constexpr const char* NO_MEMORY_REASON = "there was not enough memory for the scene";

// What a scene too large for the program holds, and how to picture a part of it; "" when the
// scene is within the limit (memory ran out for another reason).
std::string scene_over_limit(const HostState& state) {
    long atoms = 0;
    for (const Molecule& m : state.molecules) atoms += long(m.atoms.size());
    // Image modes 2 and 4 are the pair modes, in which the sphere count is twice the atom count.
    const bool pair = state.window.image_mode == 2 || state.window.image_mode == 4;
    const long spheres = pair ? 2 * atoms : atoms;
    // 6000 atoms in one image are 6000 spheres and give an empty text; in a pair they are 12000,
    // over 10922, and give the explanation.
    if (spheres <= MAX_SCENE_SPHERES) return "";
    return "the scene is " + std::to_string(spheres) + " spheres (" + std::to_string(atoms) + " atoms" +
           (pair ? ", each in both images of the pair" : "") + "), and spacefill holds at most " +
           std::to_string(MAX_SCENE_SPHERES) + ": " + std::to_string(MAX_SCENE_SPHERES) + " atoms in one image, " +
           std::to_string(MAX_SCENE_SPHERES / 2) +
           " in a pair; --select, --no-water or --no-hydrogen picture a part of it";
}

struct Notice {
    const char* text;    // as shown (a prefix where it ends in "(")
    // Null leaves the reason to other notices; the text itself is still kept among the failure
    // texts.
    const char* reason;  // what it means for the run
};

// The programs' notices of a run that could not do what was asked, in their own words.
constexpr Notice NOTICES[] = {
    {"NOT ENOUGH MEMORY - SORRY!", NO_MEMORY_REASON},
    {"Error : Unknown pen color (", "the pen table could not be used"},
    {"** Plotter not connected **", "no plotter is connected to the port the host reports"},
    {"Reconfigure if output to plotter desired", nullptr},
    {"*** ERROR: Path to molecules is bad ***", "the molecule directory could not be used"},
    {"Use CONFIGURE SYSTEM to change it", nullptr},
    {"*** ERROR SETTING PATH ***", "the molecule directory could not be used"},
    {"*** ERROR RESTORING PATH ***", "the start directory could not be made current again"},
    {"No molecules available", "the host holds no molecules"},
    {"No Molecules Available", "the host holds no molecules"},
    {"No window visible", "the host's window is not visible"},
    {"MOLECULE NOT FOUND", "a picked atom's molecule was not found"},
};

// Gives a pointer into the static table, or null when the text is no known notice.
const Notice* notice_of(const std::string& text) {
    std::string t = trimmed(text);
    for (const Notice& n : NOTICES) {
        size_t len = std::strlen(n.text);
        // An entry ending in an open parenthesis is matched by its start, since what follows
        // varies; the others must equal the whole trimmed text, so a longer message that merely
        // contains one does not count.
        bool prefix = n.text[len - 1] == '(';
        if (prefix ? t.compare(0, len, n.text) == 0 : t == n.text) return &n;
    }
    return nullptr;
}

bool same_file(const std::string& a, const std::string& b) {
    std::error_code ec;
    // Two files that exist are compared as files, so a link to an input is recognised. When either
    // is still to be made, the resolved paths are compared, and pic.png and ./pic.png come out the
    // same.
    if (fs::exists(a, ec) && fs::exists(b, ec)) return fs::equivalent(a, b, ec);
    return fs::weakly_canonical(fs::absolute(a, ec), ec) == fs::weakly_canonical(fs::absolute(b, ec), ec);
}

// Makes a staged file for target with write; false with the error line, the staged file gone.
// An error that names the staged file's path names the target instead.
bool write_staged(const std::string& target, const FileWriter& write, StagedFile& staged, std::string& error) {
    if (target == STANDARD_OUTPUT) {
        // Made whole in memory, and copied to standard output when committed.
        if (!stage_in_memory(target, staged, error)) {
            error = "standard output: cannot make its file in memory: " + error;
            return false;
        }
    } else if (!stage_file(target, staged, error)) {
        const fs::path t(target);
        // A bare name such as pic.png has no parent path, so the message names the current
        // directory as a dot.
        const std::string dir = t.has_parent_path() ? t.parent_path().string() : std::string(".");
        error = target + ": cannot write beside it in " + dir + ": " + error;
        return false;
    }
    bool written = false;
    try {
        written = write(staged.path, error);
    } catch (...) {
        // The exception goes on to the caller, but the half-written staged file must not outlast
        // it.
        discard(staged);
        throw;
    }
    if (written) return true;
    discard(staged);
    const std::string& temp = staged.path;
    for (size_t at; (at = error.find(temp)) != std::string::npos;) error.replace(at, temp.size(), target);
    // A writer may fail without saying why; the caller still gets a line that names the target.
    if (error.empty()) error = target + ": could not be written";
    return false;
}

}  // namespace

// Stages and places one file at once, without a Job. The writer is handed the staged path, not the
// target, so a failed write leaves an existing target as it was.
bool write_file_staged(const std::string& target, const FileWriter& write, std::string& error) {
    StagedFile staged;
    if (!write_staged(target, write, staged, error)) return false;
    const bool placed = put_in_place(staged, error);
    if (!placed) error = target + ": " + error;
    discard(staged);
    return placed;
}

// Turns an exception into an error line and exit status 1. bad_alloc has to be caught first,
// because it is itself a std::exception and the general handler would take it.
int run_command(const std::string& command, const std::function<int()>& body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        std::cerr << "molhost: " << command << ": out of memory\n";
    } catch (const std::exception& e) {
        std::cerr << "molhost: " << command << ": " << e.what() << "\n";
    }
    return 1;
}

std::string provide_pen_table() {
    int drive = pc::dos::get_current_drive();
    std::string dir = pc::dos::current_directory(drive);
    std::string place = std::string(1, char('A' + drive)) + ":\\" + dir;
    // In the root the directory is empty and place already ends in a backslash, so none is added:
    // A:\PLOT.TAB, but A:\MOLS\PLOT.TAB for the directory MOLS.
    std::string dos_path = place + (dir.empty() ? "" : "\\") + "PLOT.TAB";
    std::string host = pc::dos::host_path(dos_path);
    struct stat st {};
    // An empty host path means the DOS path leads to no host file, and the built-in table is then
    // supplied as if the file were absent.
    if (!host.empty() && stat(host.c_str(), &st) == 0) {
        pc::dos::supply_file(dos_path, "");
        return "[pen table: PLOT.TAB in " + place + ", the user's]";
    }
    pc::dos::supply_file(dos_path, BUILT_IN_PLOT_TAB);
    return "[pen table: the built-in table (no PLOT.TAB in " + place + ")]";
}

// Walks the shown texts in order, as a small state machine: a header opens an error report, the
// texts that belong to it are collected, and any other text closes it and is looked up as a
// notice.
void judge_texts(const Host& host, Outcome& out, size_t first_shown) {
    const auto& shown = host.shown_places();
    std::string reason;
    bool pen_table = false;
    bool after_header = false;
    bool in_report = false;
    for (size_t i = first_shown; i < shown.size(); ++i) {
        const ShownText& s = shown[i];
        bool line3 = s.x == rec::MESSAGE_X && s.y == rec::LINE_Y[3];
        if (line3 && is_report_header(s.text)) {
            in_report = true;
            after_header = true;
            out.failure_texts.push_back(trimmed(s.text));
            continue;
        }
        // An entry is its header, its message text, then its traceback lines.
        if (in_report && line3 &&
            (after_header || trimmed(s.text).empty() || s.text.rfind("Traceback:", 0) == 0 ||
             s.text.rfind("            ", 0) == 0)) {
            // Just the one text after a header is taken whatever it says; later ones must be
            // blank, begin with Traceback: or be deeply indented to stay in the report.
            after_header = false;
            if (s.text.find("plot_read_init_file") != std::string::npos) pen_table = true;
            // Outer newlines and trailing blanks go, but leading spaces stay, which keeps the
            // indentation of traceback lines when they are printed.
            std::string t = s.text;
            while (!t.empty() && (t.back() == '\n' || t.back() == ' ')) t.pop_back();
            while (!t.empty() && t[0] == '\n') t.erase(0, 1);
            if (!t.empty()) out.failure_texts.push_back(t);
            continue;
        }
        in_report = false;
        if (const Notice* n = notice_of(s.text)) {
            out.failure_texts.push_back(trimmed(s.text));
            // The first notice that carries a reason decides; later ones add only their texts.
            if (reason.empty() && n->reason) reason = n->reason;
        }
    }
    // A traceback through the pen table's reader is more exact than a notice, so it replaces the
    // reason found so far.
    if (pen_table) reason = "the pen table could not be used";
    if (reason.empty() && !out.failure_texts.empty()) reason = "the program reported an error";
    // A reason already set by judge_end, that the run was ended or killed, is kept; the failure
    // texts are collected all the same.
    if (out.reason.empty()) out.reason = reason;
}

Outcome judge_end(const std::string& program, const Host& host, size_t first_shown, int status,
                  const std::string& ended_by) {
    Outcome out;
    out.status = status;
    out.ended_by = ended_by;
    // run_child reports a signal as 128 plus its number: status 143 is signal 15, SIGTERM.
    out.killed = out.status > 128;
    // The host's own reason for ending the child goes before the bare signal, which would only
    // show how it was ended.
    if (!out.ended_by.empty()) out.reason = program + " was ended (" + out.ended_by + ")";
    else if (out.killed) out.reason = program + " was ended by " + signal_name(out.status - 128);
    judge_texts(host, out, first_shown);
    if (out.reason == NO_MEMORY_REASON) {
        const std::string over = scene_over_limit(host.state());
        if (!over.empty()) out.reason += ": " + over;
    }
    // The exit status is the last resort, when neither the end of the run nor its texts explain
    // it. Status 0 without failure texts leaves the reason empty.
    if (out.reason.empty() && out.status != 0)
        out.reason = program + " ended with exit status " + std::to_string(out.status);
    return out;
}

std::string not_done_line(const Outcome& outcome, const std::string& program, const std::string& not_done) {
    // With the line "no picture" and an empty reason, spacefill gives "no picture: spacefill did
    // not do it".
    return not_done + ": " + (outcome.reason.empty() ? program + " did not do it" : outcome.reason);
}

namespace {

struct ResultForm {
    ShownMeasurement::Kind kind;
    const char* before;  // the text up to the value
    const char* after;   // the unit after it
};
constexpr ResultForm RESULT_FORMS[] = {
    {ShownMeasurement::DISTANCE, "DISTANCE = ", " ANGSTROMS"},
    {ShownMeasurement::BOND_ANGLE, "BOND ANGLE = ", " DEGREES"},
    {ShownMeasurement::TORSION_ANGLE, "TORSION ANGLE = ", " DEGREES"},
};

}  // namespace

bool read_measurement(const ShownText& shown, ShownMeasurement& out) {
    return shown.x == rec::MESSAGE_X && shown.y == rec::LINE_Y[2] && read_measurement_text(shown.text, out);
}

bool read_measurement_text(const std::string& t, ShownMeasurement& out) {
    for (const ResultForm& f : RESULT_FORMS) {
        size_t b = std::strlen(f.before), a = std::strlen(f.after);
        // At least one character must stand between prefix and unit, which also keeps the two from
        // overlapping and makes number[0] below valid.
        if (t.size() <= b + a || t.compare(0, b, f.before) != 0 || t.compare(t.size() - a, a, f.after) != 0) continue;
        // For "DISTANCE = 1.54 ANGSTROMS" the prefix is 11 characters and the unit 10 of 25, which
        // leaves "1.54".
        std::string number = t.substr(b, t.size() - a - b);
        char* end = nullptr;
        double value = std::strtod(number.c_str(), &end);
        // strtod skips leading blanks and stops at the first character it cannot use, so both are
        // tested: the whole piece must be the number. On a refusal out is untouched.
        if (std::isspace(static_cast<unsigned char>(number[0])) || *end != '\0') return false;
        out.kind = f.kind;
        out.value = value;
        // Kept as shown, so the digits the program printed are not lost in the conversion to
        // double.
        out.number = number;
        out.text = t;
        return true;
    }
    return false;
}

std::vector<ShownMeasurement> measurements_shown(const Host& host) {
    std::vector<ShownMeasurement> out;
    ShownMeasurement m;
    for (const ShownText& s : host.shown_places())
        if (read_measurement(s, m)) out.push_back(m);
    return out;
}

Job::Job(std::string command, std::string program) : command_(std::move(command)), program_(std::move(program)) {
    // A stop that an earlier job of this process received must not end this one.
    g_stop_signal = 0;
}

// Disarming comes last: a stop signal that arrives while files and directories are being removed
// is only marked and cannot cut the removal short.
Job::~Job() {
    host_.reset();
    discard_staged();
    for (const auto& d : work_dirs_) {
        // The error code form does not throw on a directory that cannot be removed, which matters
        // in a destructor.
        std::error_code ec;
        fs::remove_all(d, ec);
    }
    g_arm.disarm();
}

bool Job::interrupted() { return g_stop_signal != 0; }

// Gives false so that a check can print its line and refuse in one return statement.
bool Job::fail(const std::string& line) {
    std::cerr << "molhost: " << line << "\n";
    return false;
}

bool Job::add_drives(const std::vector<std::string>& settings) {
    std::string error;
    for (const auto& d : settings)
        if (!add_drive_setting(machine_, d, error)) return fail(error);
    return true;
}

bool Job::load(const std::vector<std::string>& files, const InputOptions& input) {
    std::string error;
    if (!load_inputs_as(files, input, state_, error)) return fail(error);
    // Recorded after a successful load, for the checks that no output overwrites an input; outputs
    // must therefore be checked after load.
    for (const auto& f : files) inputs_.push_back(f);
    return true;
}

namespace {

// "x.png or x.svg": the name with each of the endings it may have instead of its own.
std::string named_as(const std::string& path, const std::vector<std::string>& extensions) {
    std::string out;
    for (size_t i = 0; i < extensions.size(); ++i)
        out += (i == 0 ? "" : " or ") + fs::path(path).replace_extension(extensions[i]).string();
    return out;
}

// Copies a whole file to standard output; a reader that went away is a failure, not a signal.
bool copy_to_stdout(const std::string& path, std::string& error) {
    // The copy below writes to the descriptor directly, past both buffers; text still held in them
    // would otherwise come out after the file.
    std::cout.flush();
    std::fflush(stdout);
    FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) {
        error = std::string("standard output: ") + std::strerror(errno);
        return false;
    }
    struct sigaction ignore {}, old {};
    // With SIGPIPE ignored, a write to a closed pipe returns an error that can be reported,
    // instead of ending the host before it cleans up.
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &old);
    bool ok = true;
    char buf[65536];
    for (size_t n; ok && (n = std::fread(buf, 1, sizeof buf, in)) > 0;) {
        // A pipe may take less than it is given: if 4096 of 65536 bytes go out, the next write
        // starts at offset 4096.
        for (size_t done = 0; done < n;) {
            ssize_t w = write(STDOUT_FILENO, buf + done, n - done);
            // A stop signal caught during the write interrupts it without data lost, so the same
            // bytes are tried again.
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                error = std::string("standard output: ") + std::strerror(errno);
                ok = false;
                break;
            }
            done += size_t(w);
        }
    }
    // fread gives 0 at the end of the file and on an error alike; ferror tells them apart, so a
    // short copy is not taken for a whole one.
    if (ok && std::ferror(in)) {
        error = std::string("standard output: ") + std::strerror(errno);
        ok = false;
    }
    std::fclose(in);
    sigaction(SIGPIPE, &old, nullptr);
    return ok;
}

}  // namespace

bool Job::check_prints(const std::string& option) {
    if (!stdout_taken()) return true;
    return fail(option + " prints on standard output, where " + stdout_option_ + " - writes its file");
}

void Job::tell(const std::string& line) const {
    // When an output goes to standard output, a line of text there would end up in the file's
    // bytes, so it is dropped.
    if (!stdout_taken()) std::cout << line << "\n";
}

bool Job::check_output(const std::string& option, const std::string& path, const OutputKind& kind) {
    if (path.empty()) return true;
    if (path == STANDARD_OUTPUT) {
        // Standard output holds one file; "-" among the inputs is standard input.
        if (stdout_taken())
            return fail(option + " -: standard output takes one output, and " + stdout_option_ + " - goes there already");
        // Remembered so that a second output to standard output, and options that print there, can
        // be refused by name.
        stdout_option_ = option;
        return true;
    }
    for (const auto& in : inputs_)
        if (same_file(in, path)) return fail(option + " " + path + ": that is an input of this run; give another file");
    for (const auto& out : outputs_)
        if (same_file(out, path)) return fail(option + " " + path + ": another output of this run goes there already");
    std::error_code ec;
    if (fs::is_directory(path, ec)) return fail(option + " " + path + ": is a directory");
    // Said before the run, not after it: the file goes beside its target.
    fs::path dir = fs::path(path).has_parent_path() ? fs::path(path).parent_path() : fs::path(".");
    if (!fs::is_directory(dir, ec)) return fail(option + " " + path + ": there is no directory " + dir.string());
    if (access(dir.c_str(), W_OK) != 0)
        return fail(option + " " + path + ": cannot write in " + dir.string() + ": " + std::strerror(errno));
    // An empty list accepts every name. The listed endings carry their dot, which is why one is
    // put before the extension compared.
    if (!kind.extensions.empty() &&
        std::none_of(kind.extensions.begin(), kind.extensions.end(), [&](const std::string& e) { return e == "." + extension(path); })) {
        std::string endings;
        for (size_t i = 0; i < kind.extensions.size(); ++i) endings += (i == 0 ? "" : " or ") + kind.extensions[i];
        return fail(option + " " + path + ": " + kind.what + " is written there, and its name must end in " + endings +
                    ": give " + named_as(path, kind.extensions));
    }
    // Added only when every check has passed, so a refused name does not stand in the way of a
    // later one.
    outputs_.push_back(path);
    return true;
}

bool Job::make_work_directory(std::string& path) {
    // Armed before the directory exists, so a stop between making it and recording it cannot leave
    // it behind.
    g_arm.arm();
    std::string error;
    // The qualifier is needed: inside the class the plain name would find this method, not the
    // function of the namespace.
    if (!host::make_work_directory(command_, path, error)) return fail(error);
    work_dirs_.push_back(path);
    return true;
}

void Job::fit_unless_given() {
    HostState& s = state();
    // A scale that was given is kept, and without molecules there is nothing to fit.
    if (!s.window_scale_given && !s.molecules.empty()) fit_window(s);
}

bool Job::prepare(Session session) {
    std::string error;
    if (!setup_machine(machine_, error)) return fail(error);
    // From here on state_ is moved from, and the molecules and settings are read through host_.
    host_ = std::make_unique<Host>(std::move(state_));
    host_->set_session(std::move(session));
    host_->write_records();  // the loaders refuse what does not fit; a throw here is caught by run_command
    const HostState& st = host_->state();
    host_->add_note("[host settings: window scale " + std::to_string(st.window.scale) + ", display page " +
                    std::to_string(st.display_page) + ", pen speed " + std::to_string(st.pen_speed) +
                    ", plotter port " + std::to_string(st.plotter_port) + "]");
    host_->on_warning = [](const std::string& w) { std::cerr << "molhost: " << w << "\n"; };
    return true;
}

void Job::use_pen_table() { host_->add_note(provide_pen_table()); }

Outcome Job::run() {
    g_arm.arm();
    // Catches a stop marked since the signals were armed, for instance while a work directory was
    // made; the program is then not started at all.
    if (interrupted()) {
        Outcome out;
        out.ended_by = "interrupted by " + signal_name(g_stop_signal);
        out.reason = program_ + " was not started (" + out.ended_by + ")";
        return out;
    }
    int status = 0;
    std::string ended_by;
    {
        // The inner scope ends the watch before the outcome is judged; its reason is copied out
        // while the object still lives.
        ChildWatch watch(timeout_);
        status = run_child(program_path(program_), *host_);
        ended_by = watch.reason();
    }
    return judge_end(program_, *host_, 0, status, ended_by);
}

void Job::print_transcript() const {
    if (host_) std::cout << host_->transcript_text();
}

int Job::not_done(const Outcome& outcome, const std::string& not_done) {
    // Sends out what was printed so far before the error lines, which keeps their order where both
    // streams go to one place.
    std::cout.flush();
    for (const auto& t : outcome.failure_texts) std::cerr << t << "\n";
    fail(not_done_line(outcome, program_, not_done));
    return 1;
}

bool Job::write_output(const std::string& target, const FileWriter& write) {
    // Commits everything staged so far, not just this target.
    return stage_output(target, write) && commit_outputs();
}

bool Job::stage_output(const std::string& target, const FileWriter& write) {
    g_arm.arm();
    // A dash among the inputs is standard input, a different stream, so it is not compared with
    // the output.
    const bool to_stdout = target == STANDARD_OUTPUT;
    for (const auto& in : inputs_)
        if (!to_stdout && same_file(in, target)) return fail(target + ": that is an input of this run; nothing written");
    if (to_stdout) {
        // A later picture replaces an earlier one, as a file's rename would.
        for (auto it = staged_.begin(); it != staged_.end(); ++it) {
            if (it->target != STANDARD_OUTPUT) continue;
            discard(*it);
            staged_.erase(it);
            // The erase makes the iterator invalid, and since this step runs for each such output
            // there is never a second one to find.
            break;
        }
    }
    std::string error;
    // The entry is made first so that write_staged fills it in place; both failure paths below
    // remove it again, its file already discarded.
    staged_.emplace_back();
    bool written = false;
    try {
        written = write_staged(target, write, staged_.back(), error);
    } catch (...) {
        staged_.pop_back();
        throw;
    }
    if (!written) {
        staged_.pop_back();
        return fail(error);
    }
    return true;
}

bool Job::commit_outputs() {
    bool ok = true;
    if (interrupted()) {
        // An interrupted job with nothing staged has lost no output, so it is not reported here as
        // a failure.
        if (!staged_.empty()) ok = fail("nothing written (interrupted by " + signal_name(g_stop_signal) + ")");
        discard_staged();
        return ok;
    }
    // Each output stands alone: one that fails is reported and makes the result false, but the
    // rest are still put in place.
    for (StagedFile& s : staged_) {
        std::string error;
        if (s.target == STANDARD_OUTPUT) {
            if (!copy_to_stdout(s.path, error)) ok = fail(error);
        } else if (!put_in_place(s, error)) {
            ok = fail(s.target + ": " + error);
        }
        discard(s);
    }
    staged_.clear();
    return ok;
}

bool Job::stage_state(const std::string& path) {
    if (path.empty()) return true;
    // Taken once, at the time of this call, so later changes of the state do not reach the file.
    const std::string text = state_file_text(state());
    return stage_output(path, [&](const std::string& temp, std::string& err) {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        // Closed before the test, because a full disk may show only when the buffered rest is
        // written out.
        out.close();
        if (!out) err = path + ": cannot write the host state";
        return bool(out);
    });
}

void Job::discard_staged() {
    for (StagedFile& s : staged_) discard(s);
    staged_.clear();
}

void Job::save_pictures(const std::string& png, bool raw, bool numbered, int scale, const std::string& svg) {
    // Runs during run(), each time the host reports that a wait goes on, long after this call has
    // returned; the names and settings are therefore captured by value.
    host_->on_wait_continue = [this, png, svg, raw, numbered, scale] {
        // Counted once per wait, so the PNG and the SVG of one picture get the same number.
        ++pictures_;
        int page = host_->state().display_page & 1;
        for (const std::string* name : {&png, &svg}) {
            if (name->empty()) continue;
            const bool to_stdout = *name == STANDARD_OUTPUT;
            // Standard output holds one picture: a numbered second one has nowhere to go.
            if (to_stdout && numbered && pictures_ > 1) {
                // A run may show many pictures; the refusal is printed once, and picture_failed_
                // then also makes commit_pictures fail.
                if (!picture_failed_)
                    fail(std::string(name == &svg ? "--svg" : "--png") +
                         " -: the run showed more than one picture, and standard output holds one; give a file name");
                picture_failed_ = true;
                continue;
            }
            std::string path = numbered && !to_stdout ? numbered_picture(*name, pictures_) : *name;
            auto write = [&](const std::string& temp, std::string& err) {
                return name == &svg ? write_page_svg(temp, page, raw, err, scale) : write_page_png(temp, page, raw, err, scale);
            };
            // Without numbering, the same path is staged again for each picture. The commit places
            // them in order, so the last one stays, and the path is listed once.
            if (!stage_output(path, write))
                picture_failed_ = true;
            else if (std::find(picture_paths_.begin(), picture_paths_.end(), path) == picture_paths_.end())
                picture_paths_.push_back(path);
        }
    };
}

bool Job::commit_pictures() {
    // The commit comes first, so the pictures that were staged are still written when another one
    // failed; the result is false all the same.
    if (!commit_outputs() || picture_failed_) return false;
    for (const auto& p : picture_paths_) tell("picture: " + p);
    picture_paths_.clear();
    return true;
}

}  // namespace host
