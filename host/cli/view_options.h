// The view of a picture as the command line gives it, the same for spacefill, plot and run:
// the turn of the window transform, the image mode, the window, the distance of the two
// images of a pair, and how much the saved PNG is enlarged.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

#include "host/core/host.h"

namespace host {

struct ViewOptions {
    double rotate_x = 0, rotate_y = 0, rotate_z = 0;  // degrees, applied x first, then y, then z
    std::string mode;       // "one", "stereo", "side"; empty: as the files say (one image for molecule files)
    std::string window;     // "X0,X1,Y0,Y1"; empty: as the files say (the whole screen for molecule files)
    int image_offset = -1;  // -1: chosen with the window scale
    int scale = 1;          // every pixel of the PNG becomes scale x scale pixels
    std::string colour;     // "element", "chain", "residue", "hetero"; empty: by element, as loaded
};

// Adds --rotate-x, --rotate-y, --rotate-z, --mode, --window, --image-offset, --scale and
// --colour to a subcommand. Rotations that are not finite numbers are refused while parsing.
void add_view_options(CLI::App& cmd, ViewOptions& view);

// Sets the window record, the window transform and the atoms' colours of a state loaded by
// load_inputs, before fit_window; false with one error line when --window is malformed. Options not given leave
// the state as the files made it.
bool apply_view_options(const ViewOptions& view, HostState& state, std::string& error);

// "X0,X1,Y0,Y1": left and right column, bottom and top line, all inclusive, into the window.
bool parse_window(const std::string& text, rec::PC_WINDOW& w, std::string& error);

// The window's view turned about x, then y, then z (degrees), for points as row vectors.
rec::PC_TRANSFORM view_transform(double ax, double ay, double az);

// Adds --colour SCHEME (element, chain, residue or hetero) to a subcommand.
void add_colour_option(CLI::App& cmd, std::string& colour);

}  // namespace host
