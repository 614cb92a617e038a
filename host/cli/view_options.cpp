// The view options of the picture commands, and the window record and window transform they
// make.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <iostream>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "host/cli/view_options.h"

namespace host {

namespace {

// A number of degrees: any finite number whose radians are finite too; inf and nan would turn
// the view into nothing.
const CLI::Validator FINITE_DEGREES(
    [](std::string& text) -> std::string {
        // strtod reports a range error only through errno, which it does not clear on success,
        // hence the reset. The end pointer shows leftover text, as in "90x". The product is tested
        // too: 1e308 is finite, but times pi it overflows.
        char* end = nullptr;
        errno = 0;
        double v = std::strtod(text.c_str(), &end);
        if (text.empty() || *end != 0 || errno == ERANGE || !std::isfinite(v) || !std::isfinite(v * M_PI / 180.0))
            return "'" + text + "' is not a finite number of degrees";
        return "";
    },
    "DEG");

constexpr double MIN_PIXELS_PER_ANGSTROM = 0.01, MAX_PIXELS_PER_ANGSTROM = 1000;

// Columns per Angstrom: a number within the bounds (nan is within no bounds).
const CLI::Validator PIXELS_PER_ANGSTROM(
    [](std::string& text) -> std::string {
        char* end = nullptr;
        errno = 0;
        double v = std::strtod(text.c_str(), &end);
        // Written as a negated "within" test because each comparison with nan is false; "outside"
        // tests joined by || would let nan through.
        if (text.empty() || *end != 0 || errno == ERANGE || !(v >= MIN_PIXELS_PER_ANGSTROM && v <= MAX_PIXELS_PER_ANGSTROM))
            return "'" + text + "' is not a number of columns per Angstrom from 0.01 to 1000";
        return "";
    },
    "X");

}  // namespace

// The options write straight into `view`, which must outlive the parse. Each check gets an empty
// description so that the help shows just the type name and not the validator's own text beside
// it.
void add_view_options(CLI::App& cmd, ViewOptions& view) {
    cmd.add_option("--rotate-x", view.rotate_x, "turn the view about x by DEG degrees (first)")
        ->check(FINITE_DEGREES.description(""))
        ->type_name("DEG");
    cmd.add_option("--rotate-y", view.rotate_y, "turn the view about y by DEG degrees (second)")
        ->check(FINITE_DEGREES.description(""))
        ->type_name("DEG");
    cmd.add_option("--rotate-z", view.rotate_z, "turn the view about z by DEG degrees (third)")
        ->check(FINITE_DEGREES.description(""))
        ->type_name("DEG");
    cmd.add_option("--mode", view.mode, "one image, a stereo pair, or a side view pair: one, stereo or side (default: one)")
        ->check(CLI::IsMember({"one", "stereo", "side"}).description(""))
        ->type_name("MODE");
    // No check is made here: the text is kept as it is, and apply_view_options has parse_window
    // judge it.
    cmd.add_option("--window", view.window, "the window: left and right column, bottom and top line (default: the whole screen)")
        ->type_name("X0,X1,Y0,Y1");
    cmd.add_option("--image-offset", view.image_offset, "pixels by which the two images of a pair move apart (0..639)")
        ->check(CLI::Range(0, 639).description(""))
        ->type_name("PIXELS");
    cmd.add_option("--scale", view.scale, "enlarge the PNG N times, every pixel N x N (1..8)")
        ->check(CLI::Range(1, 8).description(""))
        ->type_name("N")
        ->capture_default_str();
    add_colour_option(cmd, view.colour);
    cmd.add_option("--pixels-per-angstrom", view.pixels_per_angstrom,
                   "draw at this many screen columns per Angstrom (0.01..1000) instead of fitting the window; the "
                   "same number gives every picture the same scale")
        ->check(PIXELS_PER_ANGSTROM.description(""))
        ->type_name("X");
}

// The window formula solved for the scale: x * 262144 / 84000, about 3.12 per column. 10 columns
// per Angstrom give 31.2, rounded to 31. At 0.01 the result would round to 0, which stands for no
// scale, so 1 is the least.
int32_t scale_for_pixels_per_angstrom(double x) {
    return int32_t(std::max(1.0, std::nearbyint(x * 262144.0 / (400.0 * 210.0))));
}

// A common scale from take_same_scale wins over --pixels-per-angstrom; with neither, the scale
// already in the window stays. It has to run after the fitting, which would otherwise replace the
// value set here.
void apply_view_scale(const ViewOptions& view, HostState& state) {
    int32_t scale = view.window_scale > 0 ? view.window_scale
                    : view.pixels_per_angstrom > 0 ? scale_for_pixels_per_angstrom(view.pixels_per_angstrom)
                                                   : 0;
    if (scale == 0) return;
    state.window.scale = scale;
    state.window_scale_given = true;
}

bool common_scale(const std::vector<std::string>& files, const InputOptions& input, const ViewOptions& view,
                  int32_t& scale, std::string& error) {
    // 0 means that no scale was found yet. It stays 0 for an empty file list, and apply_view_scale
    // then changes nothing.
    scale = 0;
    InputOptions quiet = input;
    quiet.tell = false;  // each run tells what it loads
    for (const std::string& file : files) {
        // A new state for each file, so that its scale depends on that file alone and not on
        // molecules loaded before it.
        HostState state;
        if (!load_inputs_as({file}, quiet, state, error)) return false;
        // The options come before the fit because the scale must suit the window and the turn the
        // run will use. With --window a scale from a host-state file is dropped, and that file is
        // fitted too.
        if (!apply_view_options(view, state, error)) return false;
        if (!state.window_scale_given && !state.molecules.empty()) fit_window(state);
        // A smaller scale draws smaller, so the minimum fits every file: scales of 40, 25 and 31
        // give 25. Scales that are not positive are passed over.
        if (state.window.scale > 0 && (scale == 0 || state.window.scale < scale)) scale = state.window.scale;
    }
    return true;
}

bool take_same_scale(bool same_scale, const std::vector<std::string>& files, const InputOptions& input,
                     ViewOptions& view) {
    if (!same_scale) return true;
    std::string error;
    // The result goes into the same view that is passed in for reading. That works because neither
    // common_scale nor apply_view_options reads window_scale; code added there that does would see
    // a half-made minimum.
    if (common_scale(files, input, view, view.window_scale, error)) return true;
    std::cerr << "molhost: " << error << "\n";
    return false;
}

void add_colour_option(CLI::App& cmd, std::string& colour) {
    cmd.add_option("--colour", colour,
                   "colour the atoms by element (default), chain, residue (amino-acid classes, nucleotides) or "
                   "hetero (the polymer, ligands and waters apart)")
        ->check(CLI::IsMember({"element", "chain", "residue", "hetero"}).description(""))
        ->type_name("SCHEME");
}

bool parse_window(const std::string& text, rec::PC_WINDOW& w, std::string& error) {
    std::vector<long> v;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, ',')) {
        char* end = nullptr;
        errno = 0;
        long n = std::strtol(part.c_str(), &end, 10);
        if (part.empty() || *end != 0 || errno == ERANGE) {
            // Emptying the list makes the count test below fail, so a bad number and a wrong count
            // share one error line.
            v.clear();
            break;
        }
        v.push_back(n);
    }
    // The count is tested first, as the other tests index the list. Together the limits keep each
    // value between 0 and 639, so the casts to int16_t lose nothing.
    if (v.size() != 4 || v[0] < 0 || v[0] >= v[1] || v[1] > 639 || v[2] < 0 || v[2] >= v[3] || v[3] > 349) {
        error = "--window '" + text + "': expected X0,X1,Y0,Y1 with 0 <= X0 < X1 <= 639 and 0 <= Y0 < Y1 <= 349";
        return false;
    }
    w.left_x = int16_t(v[0]);
    w.right_x = int16_t(v[1]);
    w.first_line = int16_t(v[2]);
    // The option's last line is inclusive, the record's end line is one past it: 0,639,0,349 gives
    // first_line 0 and end_line 350.
    w.end_line = int16_t(v[3] + 1);
    return true;
}

// Points are row vectors multiplied from the left, so the product rx * ry * rz turns about x
// first. Changing the order of the factors changes the picture whenever two angles are set.
rec::PC_TRANSFORM view_transform(double ax, double ay, double az) {
    // Whole turns off first: any finite angle makes a turn.
    auto rad = [](double d) { return std::fmod(d, 360.0) * M_PI / 180.0; };
    double cx = std::cos(rad(ax)), sx = std::sin(rad(ax));
    double cy = std::cos(rad(ay)), sy = std::sin(rad(ay));
    double cz = std::cos(rad(az)), sz = std::sin(rad(az));
    // For row vectors, row r is where axis r goes: at 90 degrees about x the y axis (0, 1, 0)
    // becomes (0, 0, 1).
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
    // The view only turns; it adds no shift.
    const int16_t t[3] = {0, 0, 0};
    return make_transform(m, t);
}

bool apply_view_options(const ViewOptions& view, HostState& state, std::string& error) {
    if (!view.window.empty()) {
        if (!parse_window(view.window, state.window, error)) return false;
        state.window_scale_given = false;  // a window of the user's own is fitted
    }
    // An empty mode matches none of these and keeps the files' image mode, while an explicit "one"
    // turns a pair from a host-state file back into a single image.
    if (view.mode == "stereo") state.window.image_mode = 2;
    else if (view.mode == "side") state.window.image_mode = 4;
    else if (view.mode == "one") state.window.image_mode = 1;
    if (view.image_offset >= 0) state.window.image_offset = int16_t(view.image_offset);
    // The turn replaces a transform that came with the files and is not added to it. Three zero
    // angles count as not given, so --rotate-x 0 alone does not reset the files' view.
    if (view.rotate_x != 0 || view.rotate_y != 0 || view.rotate_z != 0)
        state.window_transform = view_transform(view.rotate_x, view.rotate_y, view.rotate_z);
    if (!view.colour.empty()) {
        ColourScheme scheme = ColourScheme::ELEMENT;
        // The name is checked here as well, so a view filled in by other means than the parser
        // still gets an error line.
        if (!parse_colour_scheme(view.colour, scheme)) {
            error = "--colour '" + view.colour + "': expected element, chain, residue or hetero";
            return false;
        }
        colour_atoms(state, scheme);
    }
    return true;
}

}  // namespace host
