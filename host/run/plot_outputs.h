// The outputs a plot run makes from its plot file besides the file itself: the pen plotter's
// SVG, and the plot that the preview converts, its pens in their colours.
#pragma once

#include <string>

#include "host/run/job.h"

namespace host {

// Writes the plotter SVG of the plot file (made with the pen table the run used) to target, as
// every output is written, and prints what it holds and its pen-up travel; with short_travel,
// each layer's strokes reordered. False after one line on stderr.
bool write_plotter_svg(Job& job, const std::string& target, const std::string& plot, const std::string& pen_table,
                       bool short_travel);

// The plot with its pens given the colours of the pen table first, for the preview, in
// `coloured`; false with the line that says why there is none in `error`.
bool coloured_plot(const std::string& plot, const std::string& pen_table, std::string& coloured, std::string& error);

}  // namespace host
