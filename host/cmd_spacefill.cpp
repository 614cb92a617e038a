// molhost spacefill: loads molecules, sets up the display window, runs the spacefill program
// as a child with a session (by default: the screen picture, continue, leave) and saves the
// picture shown at each wait for the user as PNG.
#include <cctype>
#include <cmath>
#include <iostream>
#include <memory>
#include <sstream>

#include "host/commands.h"
#include "host/each.h"
#include "host/help_texts.h"
#include "host/host.h"
#include "host/input_options.h"
#include "host/view_options.h"

namespace host {
namespace {

struct SpacefillOptions {
    std::vector<std::string> files;
    std::string png = "spacefill.png";
    bool raw = false;
    ViewOptions view;
    EachOptions each;
    InputOptions input;
    int page = 0;
    std::string session;
    std::string mol_dir;
    std::vector<std::string> drives;
    std::string start_dir;
    bool transcript = false;
};

// "C:\DIR", "\DIR" or "DIR" (drive C): where DOS starts.
bool parse_start_dir(const std::string& text, MachineSettings& m, std::string& error) {
    std::string rest = text;
    if (rest.size() >= 2 && rest[1] == ':') {
        if (!std::isalpha(static_cast<unsigned char>(rest[0]))) {
            error = "--start-dir '" + text + "': expected a DOS path such as C:\\MOLS";
            return false;
        }
        m.current_drive = std::toupper(static_cast<unsigned char>(rest[0])) - 'A';
        rest = rest.substr(2);
    }
    while (!rest.empty() && (rest[0] == '\\' || rest[0] == '/')) rest.erase(0, 1);
    m.current_directory = rest;
    return true;
}

std::string dos_place() {
    int d = pc::dos::get_current_drive();
    return std::string(1, char('A' + d)) + ":\\" + pc::dos::current_directory(d);
}

int run_spacefill(const SpacefillOptions& opt) {
    auto fail = [](const std::string& line) {
        std::cerr << "molhost: " << line << "\n";
        return 1;
    };
    std::string error;
    MachineSettings machine = default_machine();
    for (const auto& d : opt.drives) {
        if (!add_drive_setting(machine, d, error)) return fail(error);
    }
    if (!opt.start_dir.empty() && !parse_start_dir(opt.start_dir, machine, error)) return fail(error);

    HostState state;
    if (!load_inputs_as(opt.files, opt.input, state, error)) return fail(error);
    if (!apply_view_options(opt.view, state, error)) return fail(error);
    state.display_page = int16_t(opt.page);
    if (opt.mol_dir.size() >= pc::dos::MAX_DIRECTORY) {
        // The host hands the program at most 63 characters; a cut path could name another directory.
        return fail("--mol-dir '" + opt.mol_dir + "': a DOS path has at most " +
                    std::to_string(pc::dos::MAX_DIRECTORY - 1) + " characters");
    }
    if (!opt.mol_dir.empty()) state.mol_path = opt.mol_dir;
    if (state.window.scale == 0) fit_window(state);

    Session session;
    if (opt.session.empty()) {
        Step screen;
        screen.choice = 1;
        screen.source = "default session: choose 1";
        Step done;
        done.kind = Step::CONTINUE;
        done.source = "default session: continue";
        Step leave;
        leave.choice = -1;
        leave.source = "default session: leave";
        session.steps = {screen, done, leave};
    } else if (!load_session_file(opt.session, session, error)) {
        return fail(error);
    }
    if (!setup_machine(machine, error)) return fail(error);
    std::string start_place = dos_place();

    Host host(state);
    host.set_session(session);
    try {
        host.write_records();
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    int pictures = 0;
    bool picture_failed = false;
    host.on_wait_continue = [&] {
        std::string path = numbered_picture(opt.png, ++pictures);
        std::string err;
        if (write_page_png(path, host.state().display_page & 1, opt.raw, err, opt.view.scale)) {
            std::cout << "picture: " << path << "\n";
        } else {
            picture_failed = true;
            std::cerr << "molhost: " << err << "\n";
        }
    };
    host.on_warning = [](const std::string& w) { std::cerr << "molhost: " << w << "\n"; };

    int status = run_child(program_path("spacefill"), host);
    if (opt.transcript) {
        std::cout << host.transcript_text();
        std::cout << "[dos directory " << start_place << " at start, " << dos_place() << " at the end]\n";
    }
    if (status != 0) {
        std::string last;
        for (const auto& t : host.shown_texts()) {
            if (t.find_first_not_of(' ') != std::string::npos) last = t;
        }
        return fail("spacefill ended with exit status " + std::to_string(status) +
                    (last.empty() ? std::string() : ": " + last));
    }
    if (picture_failed) return 1;
    if (pictures == 0) std::cerr << "molhost: spacefill showed no picture\n";
    return 0;
}

}  // namespace

void add_spacefill_command(CLI::App& app, int& exit_code) {
    auto opt = std::make_shared<SpacefillOptions>();
    CLI::App* cmd = app.add_subcommand("spacefill", "draw a space-filling picture of the molecules and save it as PNG");
    cmd->add_option("files", opt->files, help::FILES)->required()->type_name("FILE");
    cmd->add_option("--png", opt->png, "the picture file; later pictures get -2, -3, ...")->capture_default_str()->type_name("FILE");
    cmd->add_flag("--raw", opt->raw, help::RAW);
    add_input_options(*cmd, opt->input);
    add_view_options(*cmd, opt->view);
    cmd->add_option("--page", opt->page, "EGA display page the picture is drawn on (0 or 1)")
        ->check(CLI::Range(0, 1).description(""))
        ->type_name("N");
    cmd->add_option("--session", opt->session, "a session script (docs/sessions.md) instead of: choose 1, continue, leave")
        ->type_name("FILE");
    cmd->add_option("--mol-dir", opt->mol_dir, help::MOL_DIR)->type_name("DOSPATH");
    cmd->add_option("--drive", opt->drives, help::DRIVE)
        ->type_name("LETTER=DIR")
        ->allow_extra_args(false);
    cmd->add_option("--start-dir", opt->start_dir, "DOS current drive and directory at start (default C:\\)")->type_name("DOSPATH");
    cmd->add_flag("--transcript", opt->transcript, "print the message-area transcript and the DOS directory at start and end");
    add_each_options(*cmd, opt->each);
    cmd->callback([opt, &exit_code] {
        if (!opt->each.each) {
            exit_code = run_spacefill(*opt);
            return;
        }
        exit_code = run_each(opt->files, {opt->png}, opt->each.jobs, [opt](const std::string& file) {
            SpacefillOptions one = *opt;
            one.files = {file};
            one.png = name_after(opt->png, file);
            return run_spacefill(one);
        });
    });
}

}  // namespace host
