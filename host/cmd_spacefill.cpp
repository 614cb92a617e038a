// molhost spacefill: loads molecules, sets up the display window, runs the spacefill program
// as a child with a session (by default: the screen picture, continue, leave) and saves the
// picture shown at each wait for the user as PNG.
#include <cctype>
#include <cmath>
#include <iostream>
#include <memory>
#include <sstream>

#include "host/commands.h"
#include "host/host.h"

namespace host {
namespace {

// Turns the command line into two things, a HostState with the molecules and the view and a
// MachineSettings with the drives and the start directory, and runs the child against them. The
// input files are loaded first and the options are laid over them, so an option left at its
// default keeps what the files said. The machine is set up only once all settings have been
// accepted, and the host's callbacks are in place before the child starts, since they fire while
// it runs. The callback that saves pictures shares a counter and a failure flag with the end of
// the run, where the exit code is decided.
struct SpacefillOptions {
    std::vector<std::string> files;
    std::string png = "spacefill.png";
    bool raw = false;
    double rotate_x = 0, rotate_y = 0, rotate_z = 0;
    std::string mode;  // empty: as the files say (one image for molecule files)
    int image_offset = -1;  // -1: chosen with the window scale
    std::string window;
    int page = 0;
    std::string session;
    std::string mol_dir;
    std::vector<std::string> drives;
    std::string start_dir;
    bool transcript = false;
};

// "X0,X1,Y0,Y1": left and right column, bottom and top line, all inclusive.
bool parse_window(const std::string& text, rec::PC_WINDOW& w, std::string& error) {
    // Filled only with parts that are whole decimal numbers. A number too big for long comes back
    // from strtol as the type's limit and then fails the range test below.
    std::vector<long> v;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, ',')) {
        char* end = nullptr;
        long n = std::strtol(part.c_str(), &end, 10);
        if (part.empty() || *end != 0) {
            // Emptying the list makes the size test fail, so a bad part such as in "0,,5,9" ends
            // in the same message as a wrong count or range.
            v.clear();
            break;
        }
        v.push_back(n);
    }
    if (v.size() != 4 || v[0] < 0 || v[0] >= v[1] || v[1] > 639 || v[2] < 0 || v[2] >= v[3] || v[3] > 349) {
        error = "--window '" + text + "': expected X0,X1,Y0,Y1 with 0 <= X0 < X1 <= 639 and 0 <= Y0 < Y1 <= 349";
        return false;
    }
    // The casts cannot lose anything, as the test above has limited the values to 0..639 and
    // 0..349.
    w.left_x = int16_t(v[0]);
    w.right_x = int16_t(v[1]);
    w.first_line = int16_t(v[2]);
    // end_line is one past the last line, while Y1 is inclusive: the full height 0,349 is stored
    // as first_line 0 and end_line 350.
    w.end_line = int16_t(v[3] + 1);
    return true;
}

// "C:\DIR", "\DIR" or "DIR" (drive C): where DOS starts.
bool parse_start_dir(const std::string& text, MachineSettings& m, std::string& error) {
    std::string rest = text;
    if (rest.size() >= 2 && rest[1] == ':') {
        if (!std::isalpha(static_cast<unsigned char>(rest[0]))) {
            error = "--start-dir '" + text + "': expected a DOS path such as C:\\MOLS";
            return false;
        }
        // Drives count from 0 for A, so "c:" and "C:" both give 2. Without a drive letter the
        // drive already in the settings stays.
        m.current_drive = std::toupper(static_cast<unsigned char>(rest[0])) - 'A';
        rest = rest.substr(2);
    }
    while (!rest.empty() && (rest[0] == '\\' || rest[0] == '/')) rest.erase(0, 1);
    // Stored relative to the drive's root, without a leading separator: "C:\MOLS" leaves "MOLS",
    // and "C:\" leaves an empty string for the root itself.
    m.current_directory = rest;
    return true;
}

// The window's view: turned about x, then y, then z (degrees), for points as row vectors.
rec::PC_TRANSFORM view_transform(double ax, double ay, double az) {
    // Whole turns off first: any finite angle makes a turn.
    auto rad = [](double d) { return std::fmod(d, 360.0) * M_PI / 180.0; };
    double cx = std::cos(rad(ax)), sx = std::sin(rad(ax));
    double cy = std::cos(rad(ay)), sy = std::sin(rad(ay));
    double cz = std::cos(rad(az)), sz = std::sin(rad(az));
    // Row vectors are multiplied from the left, so each row is the image of an axis and the
    // positive sine stands in the upper half for x and z. With 90 degrees about x, the second row
    // is 0, 0, 1: the y axis turns to z.
    const double rx[3][3] = {{1, 0, 0}, {0, cx, sx}, {0, -sx, cx}};
    const double ry[3][3] = {{cy, 0, -sy}, {0, 1, 0}, {sy, 0, cy}};
    const double rz[3][3] = {{cz, sz, 0}, {-sz, cz, 0}, {0, 0, 1}};
    // Both must start at zero because the loops add into them. For row vectors the first turn is
    // the leftmost factor, so a is x then y, and m adds z on the right; swapping factors would
    // change the view.
    double a[3][3] = {}, m[3][3] = {};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k) a[r][c] += rx[r][k] * ry[k][c];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k) m[r][c] += a[r][k] * rz[k][c];
    // Keep exact zeros and ones exact (cos 90 is not quite 0 in floating point).
    for (auto& row : m)
        for (double& e : row) e = std::nearbyint(e * 1e12) / 1e12;
    // The view only turns; nothing is shifted.
    const int16_t t[3] = {0, 0, 0};
    return make_transform(m, t);
}

// Asks the DOS layer afresh on each call, so the text follows a change of drive or directory.
// Drive 2 in its root gives "C:\".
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
    // Must come before the options below, which overwrite single fields of the loaded state.
    if (!load_inputs(opt.files, state, error)) return fail(error);
    if (!opt.window.empty() && !parse_window(opt.window, state.window, error)) return fail(error);
    // An empty mode matches none of the three and leaves the loaded image mode alone.
    if (opt.mode == "stereo") state.window.image_mode = 2;
    else if (opt.mode == "side") state.window.image_mode = 4;
    else if (opt.mode == "one") state.window.image_mode = 1;
    // Zero is a real offset here; only the default of -1 means that none was given.
    if (opt.image_offset >= 0) state.window.image_offset = int16_t(opt.image_offset);
    // Checked before use because an infinite or NaN angle would pass the test against 0 and fill
    // the whole matrix with NaN.
    const std::pair<const char*, double> turns[] = {
        {"--rotate-x", opt.rotate_x}, {"--rotate-y", opt.rotate_y}, {"--rotate-z", opt.rotate_z}};
    for (const auto& [name, degrees] : turns)
        if (!std::isfinite(degrees))
            return fail(std::string(name) + " " + std::to_string(degrees) + ": not a number of degrees");
    // The option angles replace the transform in the state and are not combined with it. With all
    // three at 0 that transform stands.
    if (opt.rotate_x != 0 || opt.rotate_y != 0 || opt.rotate_z != 0)
        state.window_transform = view_transform(opt.rotate_x, opt.rotate_y, opt.rotate_z);
    state.display_page = int16_t(opt.page);
    if (opt.mol_dir.size() >= pc::dos::MAX_DIRECTORY) {
        // The host hands the program at most 63 characters; a cut path could name another directory.
        return fail("--mol-dir '" + opt.mol_dir + "': a DOS path has at most " +
                    std::to_string(pc::dos::MAX_DIRECTORY - 1) + " characters");
    }
    if (!opt.mol_dir.empty()) state.mol_path = opt.mol_dir;
    // A scale of 0 means none has been chosen yet; any other scale is kept. The fit comes after
    // the window and mode options so that it is given the final rectangle and image mode.
    if (state.window.scale == 0) fit_window(state);

    Session session;
    // The default steps follow the order in which the program asks: choice 1 draws, the continue
    // step answers the wait at which the picture is saved, and -1 leaves.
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
    // Taken now because the program may change its directory; the transcript shows this place
    // beside the one at the end.
    std::string start_place = dos_place();

    Host host(state);
    host.set_session(session);
    // A failure here becomes the usual one-line message, and the child is never started.
    try {
        host.write_records();
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    // Both are captured by reference, so they must stay in scope until run_child has returned.
    int pictures = 0;
    bool picture_failed = false;
    host.on_wait_continue = [&] {
        // Counted up before the name is made, so the first picture is number 1. A picture that
        // fails to save still uses its number.
        std::string path = numbered_picture(opt.png, ++pictures);
        std::string err;
        // The mask reduces the page number to 0 or 1, the two pages the option allows.
        if (write_page_png(path, host.state().display_page & 1, opt.raw, err)) {
            std::cout << "picture: " << path << "\n";
        } else {
            // A failed save does not stop the session; later waits still try their pictures, and
            // the command ends with 1.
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
        // Keeps the last shown text that is not empty or all spaces, as the likeliest reason for
        // the failure: after "no atoms" and a blank line it is still "no atoms".
        for (const auto& t : host.shown_texts()) {
            if (t.find_first_not_of(' ') != std::string::npos) last = t;
        }
        // The child's status appears only in the message; the command itself returns 1 for any
        // nonzero value.
        return fail("spacefill ended with exit status " + std::to_string(status) +
                    (last.empty() ? std::string() : ": " + last));
    }
    if (picture_failed) return 1;
    // Only a note: a session may leave without drawing, and the command still succeeds.
    if (pictures == 0) std::cerr << "molhost: spacefill showed no picture\n";
    return 0;
}

}  // namespace

void add_spacefill_command(CLI::App& app, int& exit_code) {
    auto opt = std::make_shared<SpacefillOptions>();
    CLI::App* cmd = app.add_subcommand("spacefill", "draw a space-filling picture of the molecules and save it as PNG");
    cmd->add_option("files", opt->files, "molecule files (PDB, SDF, MOL2, CML, XYZ, ...) or host-state files")->required();
    cmd->add_option("--png", opt->png, "the picture file (spacefill.png); later pictures get -2, -3, ...")->capture_default_str();
    cmd->add_flag("--raw", opt->raw, "the raw 640 x 350 page instead of the monitor's aspect (640 x 465)");
    cmd->add_option("--rotate-x", opt->rotate_x, "turn the view about x by DEG degrees (first)");
    cmd->add_option("--rotate-y", opt->rotate_y, "turn the view about y by DEG degrees (second)");
    cmd->add_option("--rotate-z", opt->rotate_z, "turn the view about z by DEG degrees (third)");
    cmd->add_option("--mode", opt->mode, "one image, a stereo pair, or a side view pair (one)")
        ->check(CLI::IsMember({"one", "stereo", "side"}));
    // The lower limit of 0 keeps -1 free as the sign that the option was not given.
    cmd->add_option("--image-offset", opt->image_offset, "pixels by which the two images of a pair move apart")
        ->check(CLI::Range(0, 639));
    cmd->add_option("--window", opt->window, "window X0,X1,Y0,Y1: left and right column, bottom and top line");
    cmd->add_option("--page", opt->page, "EGA display page the picture is drawn on")->check(CLI::Range(0, 1));
    cmd->add_option("--session", opt->session, "a session script (docs/sessions.md) instead of: choose 1, continue, leave");
    cmd->add_option("--mol-dir", opt->mol_dir, "the molecule directory the host reports (DOS path, where plot files go)");
    // Each --drive takes one value. Otherwise the list option would also swallow the molecule
    // files that follow it, as in "--drive C=. a.pdb".
    cmd->add_option("--drive", opt->drives, "DOS drive LETTER=DIRECTORY, once per drive (default: C is the current directory)")
        ->allow_extra_args(false);
    cmd->add_option("--start-dir", opt->start_dir, "DOS current drive and directory at start (default C:\\)");
    cmd->add_flag("--transcript", opt->transcript, "print the message-area transcript and the DOS directory");
    // The shared pointer is captured by value, which keeps the parsed options alive after this
    // function returns; exit_code is the caller's variable and must outlive the parse.
    cmd->callback([opt, &exit_code] { exit_code = run_spacefill(*opt); });
}

}  // namespace host
