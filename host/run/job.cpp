// One program run of a molhost command: load, records, child, outcome (see job.h).
#include "host/run/job.h"

#include "host/core/files.h"  // make_work_directory

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace host {

namespace fs = std::filesystem;

const char BUILT_IN_PLOT_TAB[] =
    "BLUE 2 7\nGREEN 3 7\nCYAN 4 7\nRED 5 7\nPURPLE 6 7\nBROWN 6 7\nWHITE 1 7\nDGRAY 1 7\n"
    "LBLUE 2 7\nLGREEN 3 7\nLCYAN 4 7\nLRED 5 7\nMAGENTA 6 7\nYELLOW 6 7\nBWHITE 4 7\nTITLE ON\n";

namespace {

// The signal that asked the host to stop (SIGINT, SIGTERM, SIGHUP), 0 while none came.
volatile std::sig_atomic_t g_stop_signal = 0;
extern "C" void on_stop_signal(int s) { g_stop_signal = s; }

constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// While a job holds a child or a file of its own, the stop signals only mark the wish: the job
// then ends the child, removes what it made and reports, instead of dying with things left. A
// stop signal ignored when molhost started (SIGHUP under nohup) stays ignored.
class SignalArm {
public:
    void arm() {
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

SignalArm g_arm;

// The children of this process's main thread (Linux keeps them per thread of the parent).
std::vector<pid_t> children_of(pid_t tid) {
    std::vector<pid_t> out;
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/children");
    pid_t p;
    while (in >> p) out.push_back(p);
    return out;
}

// Ends the child when the time is up or a stop signal came; the main thread then comes back
// from run_child with the child's signal status. It looks every 20 ms; the end of the watch
// wakes it at once, so a run that ends is not held up by the rest of a look's wait.
class ChildWatch {
public:
    explicit ChildWatch(double seconds) : seconds_(seconds), main_tid_(gettid()) {
        thread_ = std::thread([this] { watch(); });
    }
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
    void watch() {
        auto start = std::chrono::steady_clock::now();
        std::unique_lock<std::mutex> lock(mutex_);
        while (!wake_.wait_for(lock, std::chrono::milliseconds(20), [this] { return done_; })) {
            double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            bool late = seconds_ > 0 && elapsed >= seconds_;
            int sig = g_stop_signal;
            if ((late || sig != 0) && reason_.empty()) {
                reason_ = sig != 0 ? "interrupted by " + signal_name(sig) : "the time of --timeout ran out";
                for (pid_t p : children_of(main_tid_)) kill(p, SIGTERM);
            }
        }
    }
    double seconds_;
    pid_t main_tid_;
    mutable std::mutex mutex_;  // guards done_ and reason_
    std::condition_variable wake_;
    bool done_ = false;
    std::string reason_;
    std::thread thread_;
};

std::string trimmed(const std::string& s) {
    size_t b = s.find_first_not_of(" \n\r");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \n\r");
    return s.substr(b, e - b + 1);
}

// "\nPC-EFILE-F-FILE_OPEN_ERROR\n": the first line of an entry of an error report.
bool is_report_header(const std::string& text) {
    std::string t = trimmed(text);
    if (text.empty() || text[0] != '\n' || t.empty()) return false;
    int hyphens = 0;
    for (char c : t) {
        if (c == '-') ++hyphens;
        else if (!std::isupper(static_cast<unsigned char>(c)) && !std::isdigit(static_cast<unsigned char>(c)) && c != '_')
            return false;
    }
    return hyphens == 3;
}

struct Notice {
    const char* text;    // as shown (a prefix where it ends in "(")
    const char* reason;  // what it means for the run
};

// The programs' notices of a run that could not do what was asked, in their own words.
constexpr Notice NOTICES[] = {
    {"NOT ENOUGH MEMORY - SORRY!", "there was not enough memory for the scene"},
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

const Notice* notice_of(const std::string& text) {
    std::string t = trimmed(text);
    for (const Notice& n : NOTICES) {
        size_t len = std::strlen(n.text);
        bool prefix = n.text[len - 1] == '(';
        if (prefix ? t.compare(0, len, n.text) == 0 : t == n.text) return &n;
    }
    return nullptr;
}

bool same_file(const std::string& a, const std::string& b) {
    std::error_code ec;
    if (fs::exists(a, ec) && fs::exists(b, ec)) return fs::equivalent(a, b, ec);
    return fs::weakly_canonical(fs::absolute(a, ec), ec) == fs::weakly_canonical(fs::absolute(b, ec), ec);
}

// A fresh name beside the target's directory for a file on its way in: short, whatever the
// target's name (a name of 255 bytes has no room for more), and taken by no other file.
std::string fresh_name(const std::string& dir, std::string& error) {
    std::string name = dir + "/.molhost-XXXXXX";
    int fd = mkstemp(name.data());
    if (fd < 0) {
        error = std::strerror(errno);
        return "";
    }
    close(fd);
    return name;
}

}  // namespace

// An output is written into an unnamed file of its target's directory (O_TMPFILE), through the
// path of its descriptor, and given a name only when it is complete: a molhost killed outright
// leaves nothing. Where the file system makes no unnamed file, it is a named one beside the
// target.
bool Job::stage_file(const std::string& dir, Staged& s, std::string& error) {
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
    mode_t mask = umask(0);
    umask(mask);
    chmod(s.path.c_str(), 0666 & ~mask);
    s.named = true;
    return true;
}

bool Job::put_in_place(Staged& s, std::string& error) {
    std::string name = s.path;
    if (!s.named) {
        // The unnamed file gets a fresh name beside the target, then the target's by rename,
        // which replaces the old file in one step.
        fs::path t(s.target);
        const std::string dir = t.has_parent_path() ? t.parent_path().string() : std::string(".");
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

void Job::discard(Staged& s) {
    if (s.named) unlink(s.path.c_str());
    if (s.fd >= 0) close(s.fd);
    s.fd = -1;
    s.named = false;
}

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
    std::string dos_path = place + (dir.empty() ? "" : "\\") + "PLOT.TAB";
    std::string host = pc::dos::host_path(dos_path);
    struct stat st {};
    if (!host.empty() && stat(host.c_str(), &st) == 0) {
        pc::dos::supply_file(dos_path, "");
        return "[pen table: PLOT.TAB in " + place + ", the user's]";
    }
    pc::dos::supply_file(dos_path, BUILT_IN_PLOT_TAB);
    return "[pen table: the built-in table (no PLOT.TAB in " + place + ")]";
}

void judge_texts(const Host& host, Outcome& out) {
    const auto& shown = host.shown_places();
    std::string reason;
    bool pen_table = false;
    bool after_header = false;
    bool in_report = false;
    for (const ShownText& s : shown) {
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
            after_header = false;
            if (s.text.find("plot_read_init_file") != std::string::npos) pen_table = true;
            std::string t = s.text;
            while (!t.empty() && (t.back() == '\n' || t.back() == ' ')) t.pop_back();
            while (!t.empty() && t[0] == '\n') t.erase(0, 1);
            if (!t.empty()) out.failure_texts.push_back(t);
            continue;
        }
        in_report = false;
        if (const Notice* n = notice_of(s.text)) {
            out.failure_texts.push_back(trimmed(s.text));
            if (reason.empty() && n->reason) reason = n->reason;
        }
    }
    if (pen_table) reason = "the pen table could not be used";
    if (reason.empty() && !out.failure_texts.empty()) reason = "the program reported an error";
    if (out.reason.empty()) out.reason = reason;
}

Job::Job(std::string command, std::string program) : command_(std::move(command)), program_(std::move(program)) {
    g_stop_signal = 0;
}

Job::~Job() {
    host_.reset();
    discard_staged();
    for (const auto& d : work_dirs_) {
        std::error_code ec;
        fs::remove_all(d, ec);
    }
    g_arm.disarm();
}

bool Job::interrupted() { return g_stop_signal != 0; }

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
    for (const auto& f : files) inputs_.push_back(f);
    return true;
}

bool Job::check_output(const std::string& option, const std::string& path) {
    if (path.empty()) return true;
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
    outputs_.push_back(path);
    return true;
}

bool Job::make_work_directory(std::string& path) {
    g_arm.arm();
    std::string error;
    if (!host::make_work_directory(command_, path, error)) return fail(error);
    work_dirs_.push_back(path);
    return true;
}

void Job::fit_unless_given() {
    HostState& s = state();
    if (!s.window_scale_given && !s.molecules.empty()) fit_window(s);
}

bool Job::prepare(Session session) {
    std::string error;
    if (!setup_machine(machine_, error)) return fail(error);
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
    Outcome out;
    g_arm.arm();
    if (interrupted()) {
        out.ended_by = "interrupted by " + signal_name(g_stop_signal);
        out.reason = program_ + " was not started (" + out.ended_by + ")";
        return out;
    }
    {
        ChildWatch watch(timeout_);
        out.status = run_child(program_path(program_), *host_);
        out.ended_by = watch.reason();
    }
    out.killed = out.status > 128;
    if (!out.ended_by.empty()) out.reason = program_ + " was ended (" + out.ended_by + ")";
    else if (out.killed) out.reason = program_ + " was ended by " + signal_name(out.status - 128);
    judge_texts(*host_, out);
    if (out.reason.empty() && out.status != 0)
        out.reason = program_ + " ended with exit status " + std::to_string(out.status);
    return out;
}

void Job::print_transcript() const {
    if (host_) std::cout << host_->transcript_text();
}

int Job::not_done(const Outcome& outcome, const std::string& not_done) {
    std::cout.flush();
    for (const auto& t : outcome.failure_texts) std::cerr << t << "\n";
    std::string reason = outcome.reason.empty() ? program_ + " did not do it" : outcome.reason;
    fail(not_done + ": " + reason);
    return 1;
}

bool Job::write_output(const std::string& target,
                       const std::function<bool(const std::string&, std::string&)>& write) {
    return stage_output(target, write) && commit_outputs();
}

bool Job::stage_output(const std::string& target,
                       const std::function<bool(const std::string&, std::string&)>& write) {
    g_arm.arm();
    for (const auto& in : inputs_)
        if (same_file(in, target)) return fail(target + ": that is an input of this run; nothing written");
    fs::path t(target);
    const std::string dir = t.has_parent_path() ? t.parent_path().string() : std::string(".");
    Staged staged;
    staged.target = target;
    std::string error;
    if (!stage_file(dir, staged, error)) return fail(target + ": cannot write beside it in " + dir + ": " + error);
    staged_.push_back(staged);
    bool written = false;
    try {
        written = write(staged.path, error);
    } catch (...) {
        discard(staged_.back());
        staged_.pop_back();
        throw;
    }
    if (!written) {
        discard(staged_.back());
        staged_.pop_back();
        const std::string& temp = staged.path;
        for (size_t at; (at = error.find(temp)) != std::string::npos;) error.replace(at, temp.size(), target);
        return fail(error.empty() ? target + ": could not be written" : error);
    }
    return true;
}

bool Job::commit_outputs() {
    bool ok = true;
    if (interrupted()) {
        if (!staged_.empty()) ok = fail("nothing written (interrupted by " + signal_name(g_stop_signal) + ")");
        discard_staged();
        return ok;
    }
    for (Staged& s : staged_) {
        std::string error;
        if (!put_in_place(s, error)) ok = fail(s.target + ": " + error);
        discard(s);
    }
    staged_.clear();
    return ok;
}

void Job::discard_staged() {
    for (Staged& s : staged_) discard(s);
    staged_.clear();
}

void Job::save_pictures(const std::string& png, bool raw, bool numbered, int scale) {
    host_->on_wait_continue = [this, png, raw, numbered, scale] {
        std::string path = numbered ? numbered_picture(png, ++pictures_) : (++pictures_, png);
        int page = host_->state().display_page & 1;
        auto write = [&](const std::string& temp, std::string& err) { return write_page_png(temp, page, raw, err, scale); };
        if (!stage_output(path, write))
            picture_failed_ = true;
        else if (std::find(picture_paths_.begin(), picture_paths_.end(), path) == picture_paths_.end())
            picture_paths_.push_back(path);
    };
}

bool Job::commit_pictures() {
    if (!commit_outputs() || picture_failed_) return false;
    for (const auto& p : picture_paths_) std::cout << "picture: " << p << "\n";
    picture_paths_.clear();
    return true;
}

}  // namespace host
