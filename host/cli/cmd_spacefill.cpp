// molhost spacefill: loads molecules, sets up the display window, runs the spacefill program
// as a child with a session (by default: the screen picture, continue, leave) and saves the
// picture shown at each wait for the user as PNG.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>

#include "host/cli/commands.h"
#include "host/cli/dos_options.h"
#include "host/run/each.h"
#include "host/cli/files_from.h"
#include "host/cli/help_texts.h"
#include "host/core/host.h"
#include "host/cli/input_options.h"
#include "host/run/job.h"
#include "host/cli/view_options.h"

namespace host {
namespace {

// Turns a spacefill command line into one or more runs of the program and its saved pictures. The
// parser fills one shared options record, and the subcommand's callback first completes the file
// list, then starts either a single run or, with --each, one run per file on its own copy of the
// record. A run loads the files into the host state, lays the view settings over it, picks a
// session, runs it and commits the pictures last. The exit status travels back through the
// reference given at registration.
struct SpacefillOptions {
    std::vector<std::string> files;
    std::string png = "spacefill.png";
    std::string svg;
    bool raw = false;
    ViewOptions view;
    EachOptions each;
    InputOptions input;
    int page = -1;  // -1: as the files say (page 0 for molecule files)
    std::string session;
    std::string mol_dir;
    std::vector<std::string> drives;
    std::string start_dir;
    bool transcript = false;
    std::string save_state;
};

// "C:\DIR", "\DIR" or "DIR" (drive C): where DOS starts.
bool parse_start_dir(const std::string& text, MachineSettings& m, std::string& error) {
    std::string rest = text;
    // Without a drive prefix the machine keeps the current drive it already had, and only the
    // directory is set.
    if (rest.size() >= 2 && rest[1] == ':') {
        if (!std::isalpha(static_cast<unsigned char>(rest[0]))) {
            error = "--start-dir '" + text + "': expected a DOS path such as C:\\MOLS";
            return false;
        }
        // Drives count from 0 for A, so "c:" and "C:" both give 2.
        m.current_drive = std::toupper(static_cast<unsigned char>(rest[0])) - 'A';
        rest = rest.substr(2);
    }
    while (!rest.empty() && (rest[0] == '\\' || rest[0] == '/')) rest.erase(0, 1);
    // Kept without its leading separators: "C:\MOLS" and "C:MOLS" both leave "MOLS", and "C:\"
    // leaves an empty string, the root.
    m.current_directory = rest;
    return true;
}

// Puts back the "\" that the stored directory lacks, so drive 2 with directory "MOLS" reads
// "C:\MOLS".
std::string dos_place() {
    int d = pc::dos::get_current_drive();
    return std::string(1, char('A' + d)) + ":\\" + pc::dos::current_directory(d);
}

// Everything that can be refused from the options alone or from the loaded files is settled before
// the session starts. Settings written to the state come after the load, so that they override
// what a host-state file brought.
int run_spacefill(const SpacefillOptions& opt) {
    Job job("spacefill", "spacefill");
    std::string error;
    if (!job.add_drives(opt.drives)) return 1;
    if (!opt.start_dir.empty() && !parse_start_dir(opt.start_dir, job.machine(), error)) return job.refuse(error);
    if (!check_mol_path(opt.mol_dir, "--mol-dir", error)) return job.refuse(error);
    if (!opt.session.empty()) job.add_input(opt.session);

    if (!job.load(opt.files, opt.input)) return 1;
    // Output names are checked before the run, so a refused one costs no session.
    if (!job.check_output("--svg", opt.svg, SVG_OUTPUT) || !job.check_output("--png", opt.png, PNG_OUTPUT) ||
        !job.check_output("--save-state", opt.save_state, STATE_OUTPUT))
        return 1;
    // The transcript goes to standard output, which "-" may also claim for a picture or the state.
    if (opt.transcript && !job.check_prints("--transcript")) return 1;
    HostState& state = job.state();
    if (!apply_view_options(opt.view, state, error)) return job.refuse(error);
    // Only 0 or 1 gets past the parser, so the cast loses nothing; -1 leaves the page the load
    // gave.
    if (opt.page >= 0) state.display_page = int16_t(opt.page);
    if (!opt.mol_dir.empty()) state.mol_path = opt.mol_dir;
    job.fit_unless_given();
    // Comes after the fit, so it works on the scale the fit left in the state.
    apply_view_scale(opt.view, state);
    // Staged once page, directory, fit and scale are in the state, and before the session can
    // change anything.
    if (!job.stage_state(opt.save_state)) return 1;  // committed with the pictures

    Session session;
    // The default session answers the program in a fixed order: choice 1 draws, a continue ends
    // the wait at the picture, and choice -1 leaves.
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
        return job.refuse(error);
    }
    if (!job.prepare(session)) return 1;
    job.use_pen_table();  // a session may plot
    // Read before the run because the session may change drive or directory; the transcript shows
    // both places.
    std::string start_place = dos_place();

    job.save_pictures(opt.png, opt.raw, true, opt.view.scale, opt.svg);

    Outcome outcome = job.run();
    // Printed before the outcome is judged, so a failed run still shows its messages.
    if (opt.transcript) {
        job.print_transcript();
        std::cout << "[dos directory " << start_place << " at start, " << dos_place() << " at the end]\n";
    }
    // A picture of a run that failed is not one (the scene of "NOT ENOUGH MEMORY" is black).
    if (!outcome.ok()) return job.not_done(outcome, opt.session.empty() ? "no picture" : opt.session + ": not everything done");
    // A session of the user's may well show no picture (a cancel, a plot); the default one must.
    if (job.pictures_shown() == 0 && opt.session.empty()) return job.refuse("no picture: spacefill showed none");
    // Only a warning: with a session file the run goes on to the commit, which decides the exit
    // status.
    if (job.pictures_shown() == 0) std::cerr << "molhost: spacefill showed no picture\n";
    return job.commit_pictures() ? 0 : 1;
}

}  // namespace

void add_spacefill_command(CLI::App& app, int& exit_code) {
    // The options below are bound to fields of this record, which must outlive this function until
    // the parse. The callback's copy of the pointer keeps it alive; exit_code is held by reference
    // and has to outlive the callback too.
    auto opt = std::make_shared<SpacefillOptions>();
    CLI::App* cmd = app.add_subcommand("spacefill", "draw a space-filling picture of the molecules and save it as PNG (or SVG)");
    CLI::Option* files = cmd->add_option("files", opt->files, help::FILES)->required()->type_name("FILE");
    auto from = std::make_shared<FilesFrom>();
    add_files_from_option(*cmd, files, *from);
    // The handle is kept so that the callback can tell a --png that was typed from the default
    // name.
    CLI::Option* png = cmd->add_option("--png", opt->png, "the picture file (- for standard output); later pictures get -2, -3, ...")
                           ->capture_default_str()
                           ->type_name("FILE");
    cmd->add_option("--svg", opt->svg,
                    "the picture also as SVG (alone: instead of the PNG; - for standard output); later pictures get -2, -3, ...")
        ->type_name("FILE");
    cmd->add_flag("--raw", opt->raw, help::RAW);
    add_input_options(*cmd, opt->input);
    add_view_options(*cmd, opt->view);
    cmd->add_option("--page", opt->page, "EGA display page the picture is drawn on, 0 or 1 (default: as a host-state file says, else 0)")
        ->check(CLI::Range(0, 1).description(""))
        ->type_name("N");
    cmd->add_option("--session", opt->session, "a session script (SESSION SCRIPTS in man molhost) instead of: choose 1, continue, leave")
        ->type_name("FILE");
    add_mol_dir_option(*cmd, opt->mol_dir);
    add_drive_option(*cmd, opt->drives);
    cmd->add_option("--start-dir", opt->start_dir, "DOS current drive and directory at start (default C:\\)")->type_name("DOSPATH");
    cmd->add_flag("--transcript", opt->transcript, "print the message-area transcript and the DOS directory at start and end");
    cmd->add_option("--save-state", opt->save_state, help::SAVE_STATE)->type_name("FILE");
    add_each_options(*cmd, opt->each);
    cmd->callback([opt, png, from, &exit_code] {
        // Listed names have to join the files before either branch below, since both work from
        // opt->files.
        if (!take_files_from("spacefill", *from, opt->files)) {
            exit_code = 1;
            return;
        }
        // An SVG alone is asked for instead of the PNG, not beside a PNG of the default name.
        if (!opt->svg.empty() && png->count() == 0) opt->png.clear();
        if (!opt->each.each) {
            exit_code = run_command("spacefill", [&] { return run_spacefill(*opt); });
            return;
        }
        // Done once over the whole list, before the records are copied, because each later run
        // sees just its own file and could not compare sizes.
        if (!take_same_scale(opt->each.same_scale, opt->files, opt->input, opt->view)) {
            exit_code = 1;
            return;
        }
        exit_code = run_each(opt->files, {opt->png, opt->svg, opt->save_state}, opt->each.jobs, [opt](const std::string& file) {
            // A copy per file keeps the shared record unchanged for the other runs. With --png
            // out/x.png each run gets its own out/FILE.png, so runs do not overwrite one another's
            // output.
            SpacefillOptions one = *opt;
            one.files = {file};
            one.png = name_after(opt->png, file);
            one.svg = name_after(opt->svg, file);
            one.save_state = name_after(opt->save_state, file);
            return run_command("spacefill", [&] { return run_spacefill(one); });
        });
    });
}

}  // namespace host
