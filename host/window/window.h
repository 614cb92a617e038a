// molhost window: an interactive session at a desktop window. The EGA screen and the message
// area are shown as the programs leave them; keys and the mouse become the host's input events;
// between runs the host draws the molecules itself (small discs the user can turn) and marks
// the atoms a program picks. This header is the door of the window room: the pieces that do
// not need a display (settings file, the host's own display, picking and the names of picks,
// the results as a text, the pixel font) and the window itself.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/core/host.h"

namespace host::window {

// ---------------------------------------------------------------------------------------------
// Host settings the user changes from the window, kept in a small "key = value" file.

struct Settings {
    std::string mol_dir;                // the molecule directory the host reports (DOS path)
    int16_t plotter_port = 0;           // 0 none, 1 COM1, 2 COM2
    int16_t pen_speed = 10;             // 1..127
    std::string plotter_device = "none";  // the port's line: "none", "pty" or an OS device path
    ColourScheme colour = ColourScheme::ELEMENT;  // how the atoms are coloured
};

// $XDG_CONFIG_HOME/molhost/settings, else ~/.config/molhost/settings; "" when neither is known.
std::string default_settings_path();
// Reads the settings text over out; every line that cannot be used gives one warning
// ("FILE:LINE: ...") and leaves its setting as it was.
void parse_settings(const std::string& text, const std::string& source, Settings& out,
                    std::vector<std::string>& warnings);
std::string format_settings(const Settings& settings);
// A missing file leaves the defaults and is no error; false with an error line when it exists
// but cannot be read.
bool load_settings(const std::string& path, Settings& out, std::vector<std::string>& warnings, std::string& error);
// Writes the file (and its directory) whole: a new file renamed over the old one.
bool save_settings(const std::string& path, const Settings& settings, std::string& error);
// The settings into the host's state (the atoms' colours included) and the stand-in PC's serial
// ports (the region must exist).
void apply_settings(const Settings& settings, HostState& state);

// ---------------------------------------------------------------------------------------------
// The host's own display: every atom a small disc in its colour, seen through the window
// transform with the programs' projection, bonds as lines, marks as rings with their number.

// One atom on the page: centre column and screen row (row 0 at the top), depth toward the
// viewer, the disc's half width in columns and half height in rows.
struct Disc {
    int molecule = 0;      // 1-based, in load order
    int16_t mol_seg = 0;
    int32_t atom_index = 0;  // 0-based within the molecule
    double x = 0, row = 0, z = 0;
    double rx = 0, ry = 0;
    int8_t colour = 0;
};

// The discs of all atoms, in molecule and atom order.
std::vector<Disc> project_atoms(const HostState& state);
// Atom pairs of one molecule close enough to be bonded (0-based indices, first < second).
std::vector<std::pair<int, int>> find_bonds(const HostState& state, size_t molecule);
// Draws the host's display into an EGA page (0 or 1), replacing what the page showed. bonds
// holds one list per molecule (find_bonds), or is empty for none.
void draw_host_display(int page, const std::vector<Disc>& discs,
                       const std::vector<std::vector<std::pair<int, int>>>& bonds, const std::vector<Mark>& marks);
// Clears an EGA page to colour 0 in all planes.
void clear_page(int page);
// The atom under a point of the page: of the discs that cover it the front-most; where none
// does, the nearest within a few pixels; -1 when there is none.
int pick_disc(const std::vector<Disc>& discs, double x, double row);

// The view as the user turns, zooms and moves it: the window transform's rotation in double
// precision (kept here so that many small turns do not pile up rounding), applied to the state
// as Q30; the zoom over the fitted window scale; the shift of the picture on the screen, kept
// in the window transform's translation (world units) over the translation it was loaded with.
struct View {
    double m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    double zoom = 1.0;
    double shift[2] = {0, 0};     // world units, right and up
    int16_t base[3] = {0, 0, 0};  // the window transform's translation as loaded
};
// The programs' 32-bit products hold a picture up to 8192 pixels across: the zoom stays within
// these bounds, and the shift within one screen either way.
constexpr double MIN_ZOOM = 0.125, MAX_ZOOM = 8.0;
View view_of(const HostState& state);
// Turns the view about the screen's vertical axis by yaw and its horizontal axis by pitch
// (degrees; positive yaw brings the front to the right, positive pitch brings it down), sets
// the window transform and fits the window scale again (times the zoom).
void turn_view(View& view, double yaw, double pitch, HostState& state);
// Multiplies the zoom by factor (within MIN_ZOOM..MAX_ZOOM) and sets the window scale.
void zoom_view(View& view, double factor, HostState& state);
// Moves the picture by columns to the right and rows down the EGA screen.
void shift_view(View& view, double columns, double rows, HostState& state);
// Back to the unturned, unzoomed view at its loaded place, fitted.
void reset_view(View& view, HostState& state);

// ---------------------------------------------------------------------------------------------
// Picks and results: who a picked atom is, and the session's measurements with their atoms.

// One line naming an atom of the state (molecule 0-based, atom 0-based): its number as the
// programs count ("2:760", molecule and atom), then what the file says of it where it says
// it: atom name (else element), residue name and number with insertion code, chain, serial,
// and the molecule's title. "2:760 CA ALA102A chain B serial 1520 (1abc)".
std::string describe_atom(const HostState& state, size_t molecule, size_t atom);

struct Result {
    std::string text;                // the program's line ("DISTANCE = 1.527 ANGSTROMS")
    std::vector<std::string> atoms;  // describe_atom of each picked atom, in pick order
    std::vector<std::string> picks;  // pick_text of each, for the table
};
// The results as a text: each result's line, then its atoms numbered 1.. and indented.
std::string format_results(const std::vector<Result>& results);
// The results as the CSV table of molhost measure --csv.
std::string results_table(const std::vector<Result>& results);
// Writes the text to path whole (a new file renamed over an old one); false with an error line.
bool save_text(const std::string& path, const std::string& text, std::string& error);

// ---------------------------------------------------------------------------------------------
// The pixel font of the window: 5 x 7 glyphs for the printable ASCII characters.

constexpr int GLYPH_WIDTH = 5, GLYPH_HEIGHT = 7;
// Whether the pixel (col, row from the top) of the glyph is lit; other characters draw as "?".
bool glyph_pixel(char c, int col, int row);
// Draws text into a colour buffer of width w and height h (one byte per pixel), at (x, y) as
// the top left corner, one glyph every 6 columns; pixels outside are skipped.
void draw_text(std::vector<uint8_t>& pixels, int w, int h, int x, int y, const std::string& text, uint8_t colour);

// ---------------------------------------------------------------------------------------------
// The window.

struct Options {
    std::vector<std::string> files;  // molecule or host-state files loaded at start
    std::string settings_path;       // "" = default_settings_path()
    std::vector<std::string> drives; // DOS drive mappings LETTER=DIRECTORY
    int page = -1;                   // the EGA display page shown; -1: as the files say (0)
    double scale = 1.0;              // the screen's size: 640 x 465 pixels at 1
    bool transcript = false;         // print the message-area transcript at the end
    bool status = false;             // print one line per state and event of the session (for scripts)
    std::string shot = "molhost-window.png";  // where F12 writes the window (-2, -3, ... after)
    std::string colour;              // the colour scheme for this session; "": as the settings say
};

// Runs the interactive session; gives the exit status (1 when no display can be opened, with
// one line on stderr that points to the scripted mode).
int run(const Options& options);

}  // namespace host::window
