// Single-stroke letters for the plotter SVG: a Hershey font read from its .jhf file, and HP-GL
// labels typeset with it at the plotter's character size, slant and direction, so that a pen
// draws the text as one line per stroke instead of an outline.
#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "host/core/svg.h"  // PlotLabel, Stroke

namespace host {

// Roman simplex of Debian's hershey-fonts-data, read where the package puts it.
inline constexpr const char* HERSHEY_ROMAN_SIMPLEX = "/usr/share/hershey-fonts/rowmans.jhf";

// One glyph in the font's units: x to the right from the glyph's centre line, y downward, the
// capitals from -12 to the base line at 9.
struct HersheyGlyph {
    int left = 0, right = 0;  // the glyph's extent left and right of its centre line
    std::vector<std::vector<std::pair<int, int>>> strokes;
};

struct HersheyFont {
    // The printable characters, ' ' (32) to '~' (126), in the order of the file.
    std::array<HersheyGlyph, 95> glyphs;
};

// Reads a font in the .jhf layout: per glyph a 5-column number, a 3-column count of pairs, the
// extent pair and the coordinate pairs (each character minus 'R'; " R" lifts the pen), a glyph
// possibly running over several lines. False with a line saying why.
bool parse_hershey_font(const std::string& text, HersheyFont& font, std::string& error);
bool read_hershey_font(const std::string& path, HersheyFont& font, std::string& error);

// A label's strokes as the plotter lays it out with its standard font: each character in a
// cell 1.5 character widths wide, its capitals `width` wide and `height` tall standing on the
// base line through the label's point, slanted and turned as set; a carriage return goes back
// to the label's start, a line feed down two heights, a backspace one cell back. Gives where
// the pen stands after the label.
PlotPoint label_strokes(const HersheyFont& font, const PlotLabel& label, std::vector<Stroke>& out);
// Where the pen stands after the label, without drawing it.
PlotPoint label_end(const PlotLabel& label);

}  // namespace host
