// A plot run's outputs made from its plot file (see plot_outputs.h).
#include "host/run/plot_outputs.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "host/core/svg.h"

namespace host {

namespace {

// Metres in one plotter unit (0.025 mm): a travel of 40000 units is told as 1.00 m.
constexpr double METRES_PER_UNIT = 0.025e-3;

// Binary mode keeps the bytes as they are; a file that cannot be opened reads as empty text.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

bool coloured_plot(const std::string& plot, const std::string& pen_table, std::string& coloured, std::string& error) {
    PenTable table;
    // On failure coloured is left as it was, and error gains the prefix that says what was not
    // made.
    if (!read_pen_table(slurp(pen_table), table, error)) {
        error = "no preview: " + error;
        return false;
    }
    // The pen colours go ahead of the plot, so they are set before its first stroke.
    coloured = pen_colour_instructions(table) + slurp(plot);
    return true;
}

bool write_plotter_svg(Job& job, const std::string& target, const std::string& plot, const std::string& pen_table,
                       bool short_travel) {
    // The colours the plot made passes for: every atom's, as scene preparation marks them.
    std::vector<int> used;
    // One entry an atom, so a colour repeats as often as atoms have it.
    for (const Molecule& m : job.state().molecules)
        for (const Atom& a : m.atoms) used.push_back(a.colour);
    std::string svg, error;
    PlotSvgReport report;
    if (!make_plot_svg(slurp(plot), slurp(pen_table), used, short_travel, svg, report, error))
        return job.fail("no plotter SVG: " + error);
    // The SVG is complete in memory by now; write_output prints its own error line, so a failure
    // here adds none.
    if (!job.write_output(target, [&](const std::string& temp, std::string& err) {
            return write_text_file(temp, svg, "the plotter SVG", err);
        }))
        return false;
    char travel[160];
    // A negative shortened means there is no such figure; 0 is still shown.
    if (report.shortened >= 0) {
        std::snprintf(travel, sizeof travel, "pen-up travel %.2f m in the plot's order, %.2f m shortened",
                      report.travel * METRES_PER_UNIT, report.shortened * METRES_PER_UNIT);
    } else {
        std::snprintf(travel, sizeof travel, "pen-up travel %.2f m", report.travel * METRES_PER_UNIT);
    }
    job.tell("plotter SVG: " + target + " (" + std::to_string(report.layers) + " layers, " + std::to_string(report.strokes) +
             " strokes; " + travel + ")");
    return true;
}

}  // namespace host
