// molhost plot: loads molecules and runs spacefill's plot as a child: to a .PLT file (option 3),
// to a plotter on a serial line (option 2), or both (option 4). The host plays the user: it
// chooses the option, names the file, types the title and continues at the end. The serial
// ports are machine settings: no device, an OS serial device or pty by path, or a fresh pty.
//
// A plotter that sends Xoff and never Xon stops the program for good; the way out is the
// host's: --timeout ends the child after that many seconds, and so does Ctrl-C, and the host
// then reports where the plot stood.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "host/commands.h"
#include "host/host.h"
#include "host/serial_line.h"

namespace host {
namespace {

namespace fs = std::filesystem;

// The pen table used when none is given; the same text as data/PLOT.TAB.
const char DEFAULT_PLOT_TAB[] =
    "BLUE 2 7\nGREEN 3 7\nCYAN 4 7\nRED 5 7\nPURPLE 6 7\nBROWN 6 7\nWHITE 1 7\nDGRAY 1 7\n"
    "LBLUE 2 7\nLGREEN 3 7\nLCYAN 4 7\nLRED 5 7\nMAGENTA 6 7\nYELLOW 6 7\nBWHITE 1 7\nTITLE ON\n";

// Filled by the parser and read by run_plot. An empty string means that the option was not given,
// except for the two COM lines, where "none" says so. A timeout of 0 sets no limit.
struct PlotOptions {
    std::vector<std::string> files;
    std::string plt;
    std::string port;
    std::string title;
    int pen_speed = 10;
    std::string plot_tab;
    std::string com1 = "none", com2 = "none";
    int plotter_com = 0;  // 0: the port that has a line, COM1 first
    uint32_t baud = 9600;
    bool keep_rate = false;
    std::string preview;
    std::string png;
    double timeout = 0;
    bool transcript = false;
};

// Every text other than "none", "pty" or the empty one is taken as a device path without looking
// at it, and the result is always true. A path that cannot be opened shows up later, when run_plot
// opens the devices.
bool serial_setting_of(const std::string& text, uint32_t baud, bool keep_rate, pc::SerialSetting& out) {
    out = {};
    out.power_on_rate = baud;
    out.keep_rate = keep_rate;
    if (text == "none" || text.empty()) {
        out.line = pc::SerialLine::NONE;
    } else if (text == "pty") {
        out.line = pc::SerialLine::PTY;
    } else {
        out.line = pc::SerialLine::DEVICE;
        out.path = text;
    }
    return true;
}

// Set in the signal handler and read by the watching thread, hence atomic. Nothing sets it back to
// false, so one Ctrl-C counts for the rest of the process.
std::atomic<bool> g_interrupted{false};
extern "C" void on_interrupt(int) { g_interrupted = true; }

// The children of this process (Linux keeps them per thread of the parent).
std::vector<pid_t> children_of_main_thread(pid_t main_tid) {
    // Where the file cannot be opened, the read fails at once and the list is empty, so no process
    // gets a signal.
    std::vector<pid_t> out;
    std::ifstream in("/proc/self/task/" + std::to_string(main_tid) + "/children");
    pid_t p;
    while (in >> p) out.push_back(p);
    return out;
}

// Ends the child when the time is up or the user presses Ctrl-C; the main thread then comes
// back from run_child with the child's signal status.
class ChildWatch {
public:
    // Must be made on the thread that will call run_child, because its thread id is the one whose
    // children are ended. The handler is in place before the watching thread starts, so a Ctrl-C
    // from then on is noted instead of ending molhost and leaving its temporary directory behind.
    ChildWatch(double seconds) : seconds_(seconds), main_tid_(gettid()) {
        struct sigaction sa {};
        sa.sa_handler = on_interrupt;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGINT, &sa, &old_int_);
        thread_ = std::thread([this] { watch(); });
    }
    // The thread is joined before the old handler returns, since it uses this object's members. It
    // looks at done_ after each 50 ms sleep, so the wait is short.
    ~ChildWatch() {
        done_ = true;
        thread_.join();
        sigaction(SIGINT, &old_int_, nullptr);
    }
    std::string reason() const { return reason_; }

private:
    void watch() {
        // The steady clock keeps the limit right when the system time is changed during a plot.
        auto start = std::chrono::steady_clock::now();
        while (!done_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            bool late = seconds_ > 0 && elapsed >= seconds_;
            // The reason doubles as the mark that the signal was sent, so the children get SIGTERM
            // once and not every 50 ms. If both causes hold in the same round, the time limit is
            // the one told.
            if ((late || g_interrupted) && reason_.empty()) {
                reason_ = late ? "the time of --timeout ran out" : "interrupted by Ctrl-C";
                for (pid_t p : children_of_main_thread(main_tid_)) kill(p, SIGTERM);
            }
        }
    }
    double seconds_;
    pid_t main_tid_;
    std::atomic<bool> done_{false};
    std::string reason_;
    std::thread thread_;
    struct sigaction old_int_ {};
};

// It works in stages: check the options, load the molecules, lay out the temporary drives, open
// the serial lines, script the session, run the child, then judge the result and copy the plot
// file out. Each failure gives one line on stderr and exit status 1.
int run_plot(const PlotOptions& opt) {
    auto fail = [](const std::string& line) {
        std::cerr << "molhost: " << line << "\n";
        return 1;
    };
    bool to_file = !opt.plt.empty();
    bool to_plotter = !opt.port.empty() || opt.com1 != "none" || opt.com2 != "none";
    if (!to_file && !to_plotter) return fail("plot: give --plt FILE, --port DEVICE, or both");
    if (!opt.preview.empty() && !to_file) return fail("plot: --preview needs --plt");

    std::string error;
    HostState state;
    if (!load_inputs(opt.files, state, error)) return fail(error);
    // A scale that came with a host-state file is kept; only a window without one is fitted.
    if (state.window.scale == 0) fit_window(state);
    state.pen_speed = int16_t(opt.pen_speed);

    // C: holds PLOT.TAB and is where the program starts; D: is the molecule directory, where
    // the program creates its plot file, which then goes to the name asked for.
    std::string work_template = (fs::temp_directory_path() / "molhost-plot-XXXXXX").string();
    // mkdtemp writes the real name over the X's in the string's own buffer, so `work` can be set
    // only after it.
    if (!mkdtemp(work_template.data())) return fail("cannot make a temporary directory");
    fs::path work = work_template;
    // Removes the directory on every way out of the function, early failures included. The
    // error_code form keeps a failed removal from throwing in a destructor.
    struct Cleanup {
        fs::path p;
        ~Cleanup() {
            std::error_code ec;
            fs::remove_all(p, ec);
        }
    } cleanup{work};
    fs::create_directories(work / "C");
    fs::create_directories(work / "D");
    if (!opt.plot_tab.empty()) {
        std::error_code ec;
        fs::copy_file(opt.plot_tab, work / "C" / "PLOT.TAB", ec);
        if (ec) return fail("--plot-tab " + opt.plot_tab + ": " + ec.message());
    } else {
        std::ofstream(work / "C" / "PLOT.TAB") << DEFAULT_PLOT_TAB;
    }

    ensure_region();
    pc::SerialSetting com1, com2;
    // --port takes the place of --com1: when both are given, the --com1 text is not used.
    serial_setting_of(opt.port.empty() ? opt.com1 : opt.port, opt.baud, opt.keep_rate, com1);
    serial_setting_of(opt.com2, opt.baud, opt.keep_rate, com2);
    pc::set_serial_setting(1, com1);
    pc::set_serial_setting(2, com2);
    int com = opt.plotter_com;
    // With no port named, COM2 is taken only if it is the only one with a line; `--com1 pty --com2
    // pty` gives 1.
    if (com == 0) com = opt.port.empty() && opt.com1 == "none" && opt.com2 != "none" ? 2 : 1;
    // --port always puts its line on COM1, so it overrides --plotter-com. 0 tells of no plotter.
    state.plotter_port = to_plotter ? int16_t(opt.port.empty() ? com : 1) : 0;
    SerialDevices devices;
    // Opened before the child starts, so that a wrong device path ends the command before any
    // plotting.
    if (!devices.open(error)) return fail(error + "; nothing was plotted");

    MachineSettings machine;
    // Drives count from A as 0, so 2 is C and 3 is D.
    machine.drives = {{2, (work / "C").string()}, {3, (work / "D").string()}};
    machine.current_drive = 2;
    if (!setup_machine(machine, error)) return fail(error);
    state.mol_path = "D:\\";

    Session session;
    // Takes the step by value, so the caller's copy keeps its own source; the label says which
    // answer a step was.
    auto step = [&](Step s, const std::string& what) {
        s.source = "plot session: " + what;
        session.steps.push_back(s);
    };
    Step choice;
    // 4 for file and plotter, 3 for the file alone, 2 for the plotter alone.
    choice.choice = to_file ? (to_plotter ? 4 : 3) : 2;
    step(choice, "option");
    // The steps are answers in the order of the program's questions. Without a plot file no name
    // is asked for, and an extra step here would be taken as the answer to the next question, the
    // title.
    if (to_file) {
        Step name;
        name.kind = Step::TEXT;
        name.text = "PLOT";
        step(name, "file name");
    }
    Step title;
    title.kind = Step::TEXT;
    title.text = opt.title;
    step(title, "title");
    Step done;
    done.kind = Step::CONTINUE;
    step(done, "continue");
    Step leave;
    leave.choice = -1;
    step(leave, "leave");

    Host host(state);
    host.set_session(session);
    try {
        // An exception from writing the records becomes an ordinary error line, and the child is
        // not started.
        host.write_records();
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    bool picture_failed = false;
    host.on_wait_continue = [&] {
        if (opt.png.empty()) return;
        std::string err;
        // The mask leaves page 0 or 1, whatever else the field holds.
        if (write_page_png(opt.png, host.state().display_page & 1, false, err)) std::cout << "picture: " << opt.png << "\n";
        else picture_failed = !(std::cerr << "molhost: " << err << "\n");
    };
    host.on_warning = [](const std::string& w) { std::cerr << "molhost: " << w << "\n"; };

    int status = 0;
    std::string ended;
    LineReport line;
    {
        // The block ends both watches as soon as the child is done. Their findings are copied out
        // first, because the checks below need them after the watches are gone.
        ChildWatch watch(opt.timeout);
        LineWatch line_watch(state.plotter_port);
        status = run_child(program_path("spacefill"), host);
        line = line_watch.finish();
        ended = watch.reason();
    }
    // Comes after the block, so the line watch has finished before its line is closed.
    pc::serial_close_lines();
    // Printed before the checks, so that a failed or interrupted plot shows its transcript too.
    if (opt.transcript) std::cout << host.transcript_text();
    // Asked before the exit status: a child ended by the watch has a status of its own, and
    // reporting that would hide the real cause.
    if (!ended.empty()) {
        return fail("spacefill was ended (" + ended + ")" + (to_plotter ? "; " + line.summary() : "") +
                    (to_plotter ? "; a plotter that holds Xoff and never sends Xon stops the plot for good" : ""));
    }
    // A failure of the line is told ahead of the exit status, as it names the cause more closely.
    if (to_plotter && !line.failure().empty()) return fail(line.failure());
    if (to_plotter) std::cerr << "molhost: " << line.summary() << "\n";
    if (status != 0) {
        // The last text shown that is not blank goes into the error line, as the program's own
        // last word on what happened.
        std::string last;
        for (const auto& t : host.shown_texts()) {
            if (t.find_first_not_of(' ') != std::string::npos) last = t;
        }
        return fail("spacefill ended with exit status " + std::to_string(status) + (last.empty() ? "" : ": " + last));
    }
    // An exit status of 0 does not prove that anything was plotted: the program can show this
    // message and still end normally.
    for (const auto& t : host.shown_texts()) {
        if (t.find("Plotter not connected") != std::string::npos) return fail("no plotter port: " + t);
    }
    if (picture_failed) return 1;
    if (to_file) {
        // The name comes from the scripted answer "PLOT" and the molecule directory D:, so it
        // changes if either does.
        fs::path made = work / "D" / "PLOT.PLT";
        if (!fs::exists(made)) return fail("spacefill wrote no plot file");
        std::error_code ec;
        // Copied and not renamed, because a rename fails when the target lies on another file
        // system than the temporary directory. An existing file of that name is replaced.
        fs::copy_file(made, opt.plt, fs::copy_options::overwrite_existing, ec);
        if (ec) return fail(opt.plt + ": " + ec.message());
        std::cout << "plot file: " << opt.plt << " (" << fs::file_size(opt.plt) << " bytes)\n";
        if (!opt.preview.empty()) {
            // Only the exact ending ".svg" after at least one other character chooses SVG; every
            // other name, ".SVG" included, gets a PNG.
            bool svg = opt.preview.size() > 4 && opt.preview.substr(opt.preview.size() - 4) == ".svg";
            std::string cmd = std::string("hp2xx -q -m ") + (svg ? "svg" : "png -d 150") +
                              " -c 1234567 -p 4444444 -x 0 -X 10990 -y 0 -Y 7887 -f '" + opt.preview + "' '" + opt.plt +
                              "' </dev/null >/dev/null 2>&1";
            int r = std::system(cmd.c_str());
            // A missing hp2xx also ends up here, since the shell then returns a nonzero status.
            // The plot file is already in its place and stays there, although the command ends
            // with 1.
            if (r != 0) return fail("hp2xx could not convert " + opt.plt + " (is hp2xx installed?)");
            std::cout << "preview: " << opt.preview << "\n";
        }
    }
    return 0;
}

}  // namespace

// The options live in a shared_ptr that the callback holds, because they are filled and used
// during the parse, long after this function has returned. exit_code is held by reference and must
// outlive the parse as well.
void add_plot_command(CLI::App& app, int& exit_code) {
    auto opt = std::make_shared<PlotOptions>();
    CLI::App* cmd = app.add_subcommand(
        "plot", "plot a space-filling picture with pens: to a .PLT file, to a plotter on a serial line, or both");
    cmd->add_option("files", opt->files, "molecule files (PDB, SDF, MOL2, CML, XYZ, ...) or host-state files")->required();
    cmd->add_option("--plt", opt->plt, "write the HP-GL plot file (option 3; with --port, option 4)");
    cmd->add_option("--port", opt->port, "the plotter on COM1, backed by this serial device or pty (option 2)");
    cmd->add_option("--title", opt->title, "the title typed for the plot (none when empty)");
    cmd->add_option("--pen-speed", opt->pen_speed, "the configured pen speed (sent limited to 1..127)")->capture_default_str();
    cmd->add_option("--plot-tab", opt->plot_tab, "the pen table (default: the built-in data/PLOT.TAB)");
    cmd->add_option("--com1", opt->com1, "COM1's line: none, a device PATH, or pty (a fresh pseudo-terminal)");
    cmd->add_option("--com2", opt->com2, "COM2's line: none, a device PATH, or pty");
    // The range applies to a value that is given, so the default of 0 remains and lets run_plot
    // choose the port.
    cmd->add_option("--plotter-com", opt->plotter_com, "the port the host reports for the plotter (1 or 2; default: the one that has a line, COM1 first)")
        ->check(CLI::Range(1, 2));
    cmd->add_option("--baud", opt->baud, "the rate the ports have at start (the program keeps it)")->capture_default_str();
    cmd->add_flag("--keep-rate", opt->keep_rate, "leave the OS device's own speed alone");
    cmd->add_option("--preview", opt->preview, "convert the plot file with hp2xx to this PNG or SVG");
    cmd->add_option("--png", opt->png, "save the screen picture painted during the plot");
    cmd->add_option("--timeout", opt->timeout,
                    "end spacefill after SECONDS (a plotter that never sends Xon stops it for good); Ctrl-C too");
    cmd->add_flag("--transcript", opt->transcript, "print the message-area transcript");
    // The callback runs once the command line has been parsed and carries out the whole plot; its
    // status goes back through exit_code.
    cmd->callback([opt, &exit_code] { exit_code = run_plot(*opt); });
}

}  // namespace host
