// molhost plot: loads molecules and runs spacefill's plot as a child: to a .PLT file (option 3),
// to a plotter on a serial line (option 2), or both (option 4). The host plays the user: it
// chooses the option, names the file, types the title and continues at the end. The serial
// ports are machine settings: no device, an OS serial device or pty by path, or a fresh pty.
//
// A plotter that sends Xoff and never Xon stops the program for good; the way out is the
// host's: --timeout ends the child after that many seconds, and so do Ctrl-C, SIGTERM and
// SIGHUP (host/job.h), and the host then reports where the plot stood.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/cli/commands.h"
#include "host/run/each.h"
#include "host/cli/files_from.h"
#include "host/cli/help_texts.h"
#include "host/core/files.h"  // copy_file_whole, memory_file, write_failure_hint, temp_directory_named
#include "host/core/host.h"
#include "host/core/process.h"  // start_helper
#include "host/core/text.h"     // extension
#include "host/cli/input_options.h"
#include "host/run/job.h"
#include "host/run/plot_outputs.h"
#include "host/run/serial_line.h"
#include "host/cli/view_options.h"

namespace host {
namespace {

namespace fs = std::filesystem;

struct PlotOptions {
    std::vector<std::string> files;
    std::string plt;
    std::string port;
    std::string title;
    std::optional<int> pen_speed;  // only when given: a host-state file's pen speed stands otherwise
    std::string plot_tab;
    std::string com1 = "none", com2 = "none";
    int plotter_com = 0;  // 0: the port that has a line, COM1 first
    uint32_t baud = 9600;
    bool keep_rate = false;
    std::string preview;
    std::string svg;
    std::string svg_travel = "program";
    std::string png;
    double timeout = 0;
    bool transcript = false;
    ViewOptions view;
    EachOptions each;
    InputOptions input;
    std::string save_state;
};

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

// True when the SVG file ends with its closing tag (after white space), as a whole one does.
bool svg_file_whole(const std::string& path, std::string& why) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const std::streamoff size = in ? std::streamoff(in.tellg()) : 0;
    std::string tail(size_t(std::min<std::streamoff>(size, 256)), '\0');
    in.seekg(size - std::streamoff(tail.size()));
    if (!in.read(tail.data(), std::streamsize(tail.size()))) {
        why = "it cannot be read back";
        return false;
    }
    size_t end = tail.find_last_not_of(" \t\r\n");
    if (end == std::string::npos || end + 1 < 6 || tail.compare(end + 1 - 6, 6, "</svg>") != 0) {
        why = "it does not end with </svg>";
        return false;
    }
    return true;
}

// hp2xx turns the plot file into a picture; it is started with its arguments as they are, no
// shell between, and what it says goes into the error line when it fails. The pens' colours
// come with the plot (PC instructions before it), so hp2xx is given none of its own. It reads
// the plot on its standard input, from memory, and writes the picture to its standard output,
// which is the file out: hp2xx overflows a buffer of its own on an output name of more than
// about a hundred characters (a deep directory), but never on "-".
bool run_hp2xx(const std::string& plot, const std::string& out, bool svg, std::string& error) {
    std::vector<std::string> args = {"hp2xx", "-q", "-m", svg ? "svg" : "png"};
    if (!svg) args.insert(args.end(), {"-d", "150"});
    args.insert(args.end(), {"-p", "44444444", "-x", "0", "-X", "10990", "-y", "0", "-Y", "7887",
                             "-f", "-"});
    int picture = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (picture < 0) {
        const std::string hint = write_failure_hint(out, errno);
        error = "no preview: " + out + ": " + std::strerror(errno) + (hint.empty() ? "" : "; " + hint);
        return false;
    }
    int pipe_fds[2];
    const int input = memory_file(plot, "molhost-preview-plot");
    if (input < 0 || pipe2(pipe_fds, O_CLOEXEC) != 0) {
        error = std::string("cannot start hp2xx: ") + std::strerror(errno);
        if (input >= 0) close(input);
        close(picture);
        return false;
    }
    HelperStart start;
    start.descriptors = {{0, input}, {1, picture}, {2, pipe_fds[1]}};
    start.executable = "hp2xx";
    start.arguments = args;
    const pid_t pid = start_helper(start, error);
    close(pipe_fds[1]);
    close(input);
    close(picture);
    if (pid < 0) {
        error = "cannot start hp2xx: " + error;
        close(pipe_fds[0]);
        return false;
    }
    std::string said;
    char buf[512];
    for (ssize_t n; (n = read(pipe_fds[0], buf, sizeof buf)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        said.append(buf, size_t(n));
    }
    close(pipe_fds[0]);
    const int status = wait_helper(pid);
    std::string first = said.substr(0, said.find('\n'));
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
        error = "no preview: hp2xx could not be started (is it installed?)";
        return false;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = "no preview: hp2xx could not convert the plot file (" + status_text(status) +
                (first.empty() ? "" : ": " + first) + ")";
        return false;
    }
    std::error_code ec;
    if (fs::file_size(out, ec) == 0 || ec) {
        error = "no preview: hp2xx wrote nothing" + (first.empty() ? std::string() : " (" + first + ")");
        return false;
    }
    // hp2xx ends with status 0 when its writes fail (a full disk): what it made must be whole
    // before it may replace a preview.
    std::string why;
    if (svg ? !svg_file_whole(out, why) : !png_file_whole(out, why)) {
        struct statvfs disk {};
        bool full = statvfs(out.c_str(), &disk) == 0 && disk.f_bavail == 0;
        error = std::string("no preview: hp2xx wrote no whole ") + (svg ? "SVG" : "PNG") + " (" + why +
                (full ? "; the disk is full" : "") + (first.empty() ? "" : "; hp2xx said: " + first) + ")";
        return false;
    }
    return true;
}

int run_plot(const PlotOptions& opt) {
    Job job("plot", "spacefill");
    bool to_file = !opt.plt.empty() || !opt.svg.empty();
    bool to_plotter = !opt.port.empty() || opt.com1 != "none" || opt.com2 != "none";
    if (!to_file && !to_plotter) return job.refuse("plot: give --plt FILE, --svg FILE, --port DEVICE, or several");
    if (!opt.preview.empty() && !to_file) return job.refuse("plot: --preview needs --plt or --svg");
    if (!std::isfinite(opt.timeout) || opt.timeout < 0)
        return job.refuse("--timeout: expected a number of seconds, 0 or more (0: no limit)");
    if (!opt.plot_tab.empty()) job.add_input(opt.plot_tab);

    if (!job.load(opt.files, opt.input)) return 1;
    if (!job.check_output("--svg", opt.svg, SVG_OUTPUT) || !job.check_output("--plt", opt.plt, PLOT_OUTPUT) ||
        !job.check_output("--preview", opt.preview, PREVIEW_OUTPUT) || !job.check_output("--png", opt.png, PNG_OUTPUT) ||
        !job.check_output("--save-state", opt.save_state, STATE_OUTPUT))
        return 1;
    if (opt.transcript && !job.check_prints("--transcript")) return 1;
    HostState& state = job.state();
    std::string view_error;
    if (!apply_view_options(opt.view, state, view_error)) return job.refuse(view_error);
    job.fit_unless_given();
    apply_view_scale(opt.view, state);
    if (opt.pen_speed) state.pen_speed = int16_t(*opt.pen_speed);
    // The state as loaded and viewed, before the plot's own drives, molecule directory and port;
    // committed with the plot.
    if (!job.stage_state(opt.save_state)) return 1;

    // C: holds PLOT.TAB and is where the program starts; D: is the molecule directory, where
    // the program creates its plot file, which then goes to the name asked for.
    ensure_region();  // before anything of the job's own exists: a failure here ends molhost
    std::string work_dir;
    if (!job.make_work_directory(work_dir)) return 1;
    fs::path work = work_dir;
    for (const char* drive : {"C", "D"})
        if (mkdir((work / drive).c_str(), 0700) != 0)
            return job.refuse("cannot make " + (work / drive).string() + ": " + std::strerror(errno));
    // The pen table as the program would find it in the user's directory: the one named, else
    // PLOT.TAB in the current directory, else the built-in table.
    std::string pen_table = opt.plot_tab;
    std::error_code ec;
    if (pen_table.empty() && fs::is_regular_file("PLOT.TAB", ec)) pen_table = "PLOT.TAB";
    std::string pen_note;
    const std::string table_copy = (work / "C" / "PLOT.TAB").string();
    std::string copy_error;
    if (!pen_table.empty()) {
        // A missing or unreadable table is named as the user gave it; a copy that cannot be
        // written, with the copy's place and the cause.
        const std::string named = (opt.plot_tab.empty() ? "" : "--plot-tab ") + pen_table;
        if (fs::is_directory(pen_table, ec)) return job.refuse(named + ": " + std::strerror(EISDIR));
        if (access(pen_table.c_str(), R_OK) != 0) return job.refuse(named + ": " + std::strerror(errno));
        if (!copy_file_whole(pen_table, table_copy, copy_error))
            return job.refuse(named + ": not copied for the program: " + copy_error);
        pen_note = "[pen table: " + (opt.plot_tab.empty() ? "PLOT.TAB in the current directory, the user's" : pen_table) + "]";
    } else {
        if (!write_file_whole(table_copy, BUILT_IN_PLOT_TAB, copy_error))
            return job.refuse("the built-in pen table could not be written for the program: " + table_copy + ": " +
                              copy_error);
        pen_note = "[pen table: the built-in table (no PLOT.TAB in the current directory)]";
    }

    pc::SerialSetting com1, com2;
    serial_setting_of(opt.port.empty() ? opt.com1 : opt.port, opt.baud, opt.keep_rate, com1);
    serial_setting_of(opt.com2, opt.baud, opt.keep_rate, com2);
    pc::set_serial_setting(1, com1);
    pc::set_serial_setting(2, com2);
    int com = opt.plotter_com;
    if (com == 0) com = opt.port.empty() && opt.com1 == "none" && opt.com2 != "none" ? 2 : 1;
    state.plotter_port = to_plotter ? int16_t(opt.port.empty() ? com : 1) : 0;
    SerialDevices devices;
    std::string device_error;
    if (!devices.open(device_error)) return job.refuse(device_error + "; nothing was plotted");

    MachineSettings& machine = job.machine();
    machine.drives = {{2, (work / "C").string()}, {3, (work / "D").string()}};
    machine.current_drive = 2;
    machine.current_directory.clear();
    state.mol_path = "D:\\";

    Session session;
    auto step = [&](Step s, const std::string& what) {
        s.source = "plot session: " + what;
        session.steps.push_back(s);
    };
    Step choice;
    choice.choice = to_file ? (to_plotter ? 4 : 3) : 2;
    step(choice, "option");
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

    if (!job.prepare(session)) return 1;
    Host& host = job.host();
    host.add_note(pen_note);
    if (!opt.png.empty()) job.save_pictures(opt.png, false, false, opt.view.scale);

    job.set_timeout(opt.timeout);
    LineWatch line_watch(job.state().plotter_port);
    Outcome outcome = job.run();
    LineReport line = line_watch.finish();
    pc::serial_close_lines();
    if (opt.transcript) job.print_transcript();
    if (!outcome.ended_by.empty() && to_plotter) {
        outcome.reason += "; " + line.summary();
        // Only a plot that ran out of its time may have been held by its plotter; one ended by
        // a signal is told by the signal alone.
        if (!Job::interrupted())
            outcome.reason += "; a plotter that holds Xoff and never sends Xon stops the plot for good";
    }
    // The line hung up (the watch ended the program) or lost bytes: the plot is not complete.
    if (to_plotter && outcome.ended_by.empty() && !line.failure().empty()) return job.refuse("no plot: " + line.failure());
    if (!outcome.ok()) {
        // The program writes its plot file into the work directory, which is in the temporary
        // directory: its own report says only that a write failed.
        const std::string made = (work / "D" / "PLOT.PLT").string();
        const std::string hint = to_file ? write_failure_hint(made, 0) : "";
        if (!hint.empty())
            outcome.reason += "; its plot file is written in the temporary directory " + temp_directory_named() +
                              ", and " + hint;
        return job.not_done(outcome, "no plot");
    }
    if (to_plotter) std::cerr << "molhost: " << line.summary() << "\n";
    if (to_file) {
        fs::path made = work / "D" / "PLOT.PLT";
        if (!fs::exists(made)) return job.refuse("no plot: spacefill wrote no plot file");
        if (!opt.plt.empty()) {
            if (!job.write_output(opt.plt, [&](const std::string& temp, std::string& err) {
                    return copy_file_whole(made.string(), temp, err);
                }))
                return 1;
            job.tell("plot file: " + opt.plt + " (" + std::to_string(fs::file_size(made)) + " bytes)");
        }
        if (!opt.svg.empty() &&
            !write_plotter_svg(job, opt.svg, made.string(), (work / "C" / "PLOT.TAB").string(), opt.svg_travel == "short"))
            return 1;
        if (!opt.preview.empty()) {
            bool svg = extension(opt.preview) == "svg";
            std::string coloured;
            if (!coloured_plot(made.string(), (work / "C" / "PLOT.TAB").string(), coloured, copy_error))
                return job.refuse(copy_error);
            // hp2xx writes into the work directory; what it made is copied once it is known whole.
            const std::string drawn = (work / (svg ? "preview.svg" : "preview.png")).string();
            if (!run_hp2xx(coloured, drawn, svg, copy_error)) return job.refuse(copy_error);
            if (!job.write_output(opt.preview, [&](const std::string& temp, std::string& err) {
                    return copy_file_whole(drawn, temp, err);
                }))
                return 1;
            job.tell("preview: " + opt.preview);
        }
    }
    return job.commit_pictures() ? 0 : 1;
}

}  // namespace

void add_plot_command(CLI::App& app, int& exit_code) {
    auto opt = std::make_shared<PlotOptions>();
    CLI::App* cmd = app.add_subcommand(
        "plot", "plot a space-filling picture with pens: to a .PLT file, to a plotter on a serial line, or both");
    CLI::Option* files = cmd->add_option("files", opt->files, help::FILES)->required()->type_name("FILE");
    auto from = std::make_shared<FilesFrom>();
    add_files_from_option(*cmd, files, *from);
    cmd->add_option("--plt", opt->plt, "write the HP-GL plot file, .PLT (option 3; with --port, option 4; - for standard output)")
        ->type_name("FILE");
    cmd->add_option("--port", opt->port, "the plotter on COM1, backed by this serial device or pty (option 2)")
        ->type_name("DEVICE");
    cmd->add_option("--title", opt->title, "the title typed for the plot (none when empty)")
        ->type_name("TEXT");
    cmd->add_option("--pen-speed", opt->pen_speed, "the configured pen speed (default 10; sent limited to 1..127)")
        ->check(CLI::Range(-32768, 32767).description(""))
        ->type_name("N");
    cmd->add_option("--plot-tab", opt->plot_tab, "the pen table (default: PLOT.TAB in the current directory, else the built-in one)")
        ->type_name("FILE");
    cmd->add_option("--com1", opt->com1, "COM1's line: none, a device PATH, or pty (a fresh pseudo-terminal)")
        ->type_name("LINE");
    cmd->add_option("--com2", opt->com2, "COM2's line: none, a device PATH, or pty")
        ->type_name("LINE");
    cmd->add_option("--plotter-com", opt->plotter_com, "the port the host reports for the plotter (1 or 2; default: the one that has a line, COM1 first)")
        ->check(CLI::Range(1, 2).description(""))
        ->type_name("N");
    cmd->add_option("--baud", opt->baud, "the rate the ports have at start (the program keeps it)")->capture_default_str()
        ->type_name("RATE");
    cmd->add_flag("--keep-rate", opt->keep_rate, "leave the OS device's own speed alone");
    cmd->add_option("--preview", opt->preview, "convert the plot file with hp2xx to this PNG or SVG (by its name's end), each pen in its colour")
        ->type_name("FILE");
    cmd->add_option("--svg", opt->svg,
                    "the plot as a pen plotter's SVG, .svg: a layer per pen pass, in millimetres, labels in single strokes "
                    "(- for standard output)")
        ->type_name("FILE");
    cmd->add_option("--svg-travel", opt->svg_travel,
                    "the order of the SVG's strokes: program (as plotted) or short (each layer reordered for less pen-up travel)")
        ->check(CLI::IsMember({"program", "short"}).description(""))
        ->capture_default_str()
        ->type_name("ORDER");
    cmd->add_option("--png", opt->png, "save the screen picture painted during the plot (- for standard output)")
        ->type_name("FILE");
    cmd->add_option("--timeout", opt->timeout,
                    "end spacefill after SECONDS (a plotter that never sends Xon stops it for good); Ctrl-C too")
        ->type_name("SECONDS");
    add_input_options(*cmd, opt->input);
    add_view_options(*cmd, opt->view);
    cmd->add_flag("--transcript", opt->transcript, help::TRANSCRIPT);
    cmd->add_option("--save-state", opt->save_state, help::SAVE_STATE)->type_name("FILE");
    add_each_options(*cmd, opt->each);
    cmd->callback([opt, from, &exit_code] {
        if (!take_files_from("plot", *from, opt->files)) {
            exit_code = 1;
            return;
        }
        if (!opt->each.each) {
            exit_code = run_command("plot", [&] { return run_plot(*opt); });
            return;
        }
        if (opt->each.jobs > 1 && (!opt->port.empty() || opt->com1 != "none" || opt->com2 != "none")) {
            std::cerr << "molhost: plot --each: a plotter line takes one plot at a time; use -j 1\n";
            exit_code = 1;
            return;
        }
        if (!take_same_scale(opt->each.same_scale, opt->files, opt->input, opt->view)) {
            exit_code = 1;
            return;
        }
        exit_code = run_each(opt->files, {opt->plt, opt->preview, opt->svg, opt->png, opt->save_state}, opt->each.jobs,
                             [opt](const std::string& file) {
            PlotOptions one = *opt;
            one.files = {file};
            one.save_state = name_after(opt->save_state, file);
            one.plt = name_after(opt->plt, file);
            one.preview = name_after(opt->preview, file);
            one.svg = name_after(opt->svg, file);
            one.png = name_after(opt->png, file);
            return run_command("plot", [&] { return run_plot(one); });
        });
    });
}

}  // namespace host
