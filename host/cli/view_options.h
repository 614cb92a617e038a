// The view of a picture as the command line gives it, the same for spacefill, plot and run:
// the turn of the window transform, the image mode, the window, the distance of the two
// images of a pair, and how much the saved PNG is enlarged.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

#include "host/core/host.h"
#include "host/run/inputs.h"  // InputOptions

namespace host {

struct ViewOptions {
    double rotate_x = 0, rotate_y = 0, rotate_z = 0;  // degrees, applied x first, then y, then z
    std::string mode;       // "one", "stereo", "side"; empty: as the files say (one image for molecule files)
    std::string window;     // "X0,X1,Y0,Y1"; empty: as the files say (the whole screen for molecule files)
    int image_offset = -1;  // -1: chosen with the window scale
    int scale = 1;          // every pixel of the PNG becomes scale x scale pixels
    std::string colour;     // "element", "chain", "residue", "hetero"; empty: by element, as loaded
    double pixels_per_angstrom = 0;  // the window scale as screen columns per Angstrom; 0: fitted
    int32_t window_scale = 0;        // the window scale itself (--each --same-scale); 0: none
};

// Adds --rotate-x, --rotate-y, --rotate-z, --mode, --window, --image-offset, --scale, --colour
// and --pixels-per-angstrom to a subcommand. Rotations that are not finite numbers are refused while parsing.
void add_view_options(CLI::App& cmd, ViewOptions& view);

// Sets the window record, the window transform and the atoms' colours of a state loaded by
// load_inputs, before fit_window; false with one error line when --window is malformed. Options not given leave
// the state as the files made it.
bool apply_view_options(const ViewOptions& view, HostState& state, std::string& error);

// After the window is fitted (the two images of a pair placed): the window scale of
// --pixels-per-angstrom, or of --each --same-scale, over the fitted one.
void apply_view_scale(const ViewOptions& view, HostState& state);
// The window scale of X screen columns per Angstrom (pixels = world x scale x 210 / 2^18, and an
// Angstrom is 400 world units).
int32_t scale_for_pixels_per_angstrom(double x);

// --each --same-scale: the window scale that fits the largest of the files, each loaded alone and
// seen as the view options say: the smallest of their fitted scales (or of the scales their
// host-state files give). False with the first file's error.
bool common_scale(const std::vector<std::string>& files, const InputOptions& input, const ViewOptions& view,
                  int32_t& scale, std::string& error);

// With same_scale, sets the view's window scale to the common scale of the files before their
// runs; false after one line on stderr. Without it, does nothing.
bool take_same_scale(bool same_scale, const std::vector<std::string>& files, const InputOptions& input,
                     ViewOptions& view);

// "X0,X1,Y0,Y1": left and right column, bottom and top line, all inclusive, into the window.
bool parse_window(const std::string& text, rec::PC_WINDOW& w, std::string& error);

// The window's view turned about x, then y, then z (degrees), for points as row vectors.
rec::PC_TRANSFORM view_transform(double ax, double ay, double az);

// Adds --colour SCHEME (element, chain, residue or hetero) to a subcommand.
void add_colour_option(CLI::App& cmd, std::string& colour);

}  // namespace host
