// The outputs a plot run makes from its plot file besides the file itself: the pen plotter's
// SVG, and the copy of the plot that the preview converts, its pens in their colours.
#pragma once

#include <string>

#include "host/run/job.h"

namespace host {

// Writes the plotter SVG of the plot file (made with the pen table the run used) to target, as
// every output is written, and prints what it holds and its pen-up travel; with short_travel,
// each layer's strokes reordered. False after one line on stderr.
bool write_plotter_svg(Job& job, const std::string& target, const std::string& plot, const std::string& pen_table,
                       bool short_travel);

// Writes to `copy` the plot with its pens given the colours of the pen table first, for the
// preview. Gives the copy's path in `made`, or the line that says why there is none.
bool coloured_plot(const std::string& plot, const std::string& pen_table, const std::string& copy, std::string& made);

}  // namespace host
