// molhost spacefill: loads molecules, sets up the display window, runs the spacefill program
// as a child with a session (by default: the screen picture, continue, leave) and saves the
// picture shown at each wait for the user as PNG.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>

#include "host/commands.h"
#include "host/host.h"
#include "host/job.h"

namespace host {
namespace {

struct SpacefillOptions {
    std::vector<std::string> files;
    std::string png = "spacefill.png";
    bool raw = false;
    double rotate_x = 0, rotate_y = 0, rotate_z = 0;
    std::string mode;  // empty: as the files say (one image for molecule files)
    int image_offset = -1;  // -1: chosen with the window scale
    std::string window;
    int page = -1;  // -1: as the files say (page 0 for molecule files)
    std::string session;
    std::string mol_dir;
    std::vector<std::string> drives;
    std::string start_dir;
    bool transcript = false;
};

// "X0,X1,Y0,Y1": left and right column, bottom and top line, all inclusive.
bool parse_window(const std::string& text, rec::PC_WINDOW& w, std::string& error) {
    std::vector<long> v;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, ',')) {
        char* end = nullptr;
        long n = std::strtol(part.c_str(), &end, 10);
        if (part.empty() || *end != 0) {
            v.clear();
            break;
        }
        v.push_back(n);
    }
    if (v.size() != 4 || v[0] < 0 || v[0] >= v[1] || v[1] > 639 || v[2] < 0 || v[2] >= v[3] || v[3] > 349) {
        error = "--window '" + text + "': expected X0,X1,Y0,Y1 with 0 <= X0 < X1 <= 639 and 0 <= Y0 < Y1 <= 349";
        return false;
    }
    w.left_x = int16_t(v[0]);
    w.right_x = int16_t(v[1]);
    w.first_line = int16_t(v[2]);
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
        m.current_drive = std::toupper(static_cast<unsigned char>(rest[0])) - 'A';
        rest = rest.substr(2);
    }
    while (!rest.empty() && (rest[0] == '\\' || rest[0] == '/')) rest.erase(0, 1);
    m.current_directory = rest;
    return true;
}

// An angle of a view option: a number whose radians are a finite number too.
bool check_angle(const char* option, double degrees, std::string& error) {
    double radians = degrees * M_PI / 180.0;
    if (std::isfinite(radians) && std::isfinite(std::cos(radians))) return true;
    char text[64];
    std::snprintf(text, sizeof text, "%g", degrees);
    error = std::string(option) + " " + text + ": expected a finite number of degrees";
    return false;
}

// The window's view: turned about x, then y, then z (degrees), for points as row vectors.
rec::PC_TRANSFORM view_transform(double ax, double ay, double az) {
    auto rad = [](double d) { return d * M_PI / 180.0; };
    double cx = std::cos(rad(ax)), sx = std::sin(rad(ax));
    double cy = std::cos(rad(ay)), sy = std::sin(rad(ay));
    double cz = std::cos(rad(az)), sz = std::sin(rad(az));
    const double rx[3][3] = {{1, 0, 0}, {0, cx, sx}, {0, -sx, cx}};
    const double ry[3][3] = {{cy, 0, -sy}, {0, 1, 0}, {sy, 0, cy}};
    const double rz[3][3] = {{cz, sz, 0}, {-sz, cz, 0}, {0, 0, 1}};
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
    const int16_t t[3] = {0, 0, 0};
    return make_transform(m, t);
}

std::string dos_place() {
    int d = pc::dos::get_current_drive();
    return std::string(1, char('A' + d)) + ":\\" + pc::dos::current_directory(d);
}

int run_spacefill(const SpacefillOptions& opt) {
    Job job("spacefill", "spacefill");
    std::string error;
    if (!job.add_drives(opt.drives)) return 1;
    if (!opt.start_dir.empty() && !parse_start_dir(opt.start_dir, job.machine(), error)) return job.refuse(error);
    if (!check_angle("--rotate-x", opt.rotate_x, error) || !check_angle("--rotate-y", opt.rotate_y, error) ||
        !check_angle("--rotate-z", opt.rotate_z, error))
        return job.refuse(error);
    if (opt.mol_dir.size() >= pc::dos::MAX_DIRECTORY) {
        // The host hands the program at most 63 characters; a cut path could name another directory.
        return job.refuse("--mol-dir '" + opt.mol_dir + "': a DOS path has at most " +
                        std::to_string(pc::dos::MAX_DIRECTORY - 1) + " characters");
    }
    if (!opt.session.empty()) job.add_input(opt.session);

    if (!job.load(opt.files)) return 1;
    if (!job.check_output("--png", opt.png)) return 1;
    HostState& state = job.state();
    if (!opt.window.empty()) {
        if (!parse_window(opt.window, state.window, error)) return job.refuse(error);
        state.window_scale_given = false;  // a window of the user's own is fitted
    }
    if (opt.mode == "stereo") state.window.image_mode = 2;
    else if (opt.mode == "side") state.window.image_mode = 4;
    else if (opt.mode == "one") state.window.image_mode = 1;
    if (opt.image_offset >= 0) state.window.image_offset = int16_t(opt.image_offset);
    if (opt.rotate_x != 0 || opt.rotate_y != 0 || opt.rotate_z != 0)
        state.window_transform = view_transform(opt.rotate_x, opt.rotate_y, opt.rotate_z);
    if (opt.page >= 0) state.display_page = int16_t(opt.page);
    if (!opt.mol_dir.empty()) state.mol_path = opt.mol_dir;
    job.fit_unless_given();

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
        return job.refuse(error);
    }
    if (!job.prepare(session)) return 1;
    job.use_pen_table();  // a session may plot
    std::string start_place = dos_place();

    job.save_pictures(opt.png, opt.raw, true);

    Outcome outcome = job.run();
    if (opt.transcript) {
        job.print_transcript();
        std::cout << "[dos directory " << start_place << " at start, " << dos_place() << " at the end]\n";
    }
    // A picture of a run that failed is not one (the scene of "NOT ENOUGH MEMORY" is black).
    if (!outcome.ok()) return job.not_done(outcome, opt.session.empty() ? "no picture" : opt.session + ": not everything done");
    // A session of the user's may well show no picture (a cancel, a plot); the default one must.
    if (job.pictures_shown() == 0 && opt.session.empty()) return job.refuse("no picture: spacefill showed none");
    if (job.pictures_shown() == 0) std::cerr << "molhost: spacefill showed no picture\n";
    return job.commit_pictures() ? 0 : 1;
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
    cmd->add_option("--image-offset", opt->image_offset, "pixels by which the two images of a pair move apart")
        ->check(CLI::Range(0, 639));
    cmd->add_option("--window", opt->window, "window X0,X1,Y0,Y1: left and right column, bottom and top line");
    cmd->add_option("--page", opt->page, "EGA display page the picture is drawn on (default: as a host-state file says, else 0)")
        ->check(CLI::Range(0, 1));
    cmd->add_option("--session", opt->session, "a session script (docs/sessions.md) instead of: choose 1, continue, leave");
    cmd->add_option("--mol-dir", opt->mol_dir, "the molecule directory the host reports (DOS path, where plot files go)");
    cmd->add_option("--drive", opt->drives, "DOS drive LETTER=DIRECTORY, once per drive (default: C is the current directory)")
        ->allow_extra_args(false);
    cmd->add_option("--start-dir", opt->start_dir, "DOS current drive and directory at start (default C:\\)");
    cmd->add_flag("--transcript", opt->transcript, "print the message-area transcript and the DOS directory");
    cmd->callback([opt, &exit_code] { exit_code = run_command("spacefill", [&] { return run_spacefill(*opt); }); });
}

}  // namespace host
