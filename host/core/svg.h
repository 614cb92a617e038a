// Vector pictures for today's tools: the EGA page as an SVG of flat rectangles (for papers and
// slides), and a plot's HP-GL as a pen plotter's SVG, one Inkscape layer per pen pass, in
// millimetres (for plotters driven by Inkscape or vpype); the pen table as the host reads it,
// for the layers' names and the preview's colours.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace host {

// ---------------------------------------------------------------------------------------------
// The screen picture

// The shown page as SVG, the same picture as write_page_png with the same arguments: 640 x 465
// (or raw 640 x 350), each pixel scale x scale. Each line's runs of one colour are rectangles
// in the picture's own pixels, joined with the runs of the next lines where they line up, one
// path per colour over a black page; rasterised at its own size it gives the PNG's pixels.
std::string page_svg(int page, bool raw, int scale = 1);
bool write_page_svg(const std::string& path, int page, bool raw, std::string& error, int scale = 1);

// Writes text to path whole; a file cut short by a failure is removed. `what` names the file
// in the error line ("the picture", "the plotter SVG").
bool write_text_file(const std::string& path, const std::string& text, const std::string& what, std::string& error);

// ---------------------------------------------------------------------------------------------
// The pen table, as a plot that ran read it

struct PenEntry {
    int colour = 0;      // EGA colour number 0..15
    int pen = 0;         // the plotter pen; 0 draws nothing
    int line_type = 0;   // -1 solid, else the HP-GL line type as the file gives it
    std::string name;    // the file's name of the colour ("BLUE", "SKY_BLUE"), "" where none set it
};

struct PenTable {
    // In pen order, equal pens in colour order: the order of the plot's passes.
    std::array<PenEntry, 16> slots{};
    int label_pen = 0;        // the pen of colour 7: frame, title and title block
    bool title_block = true;
};

// Reads a pen table's text as the plot run does (15 records of colour name, pen and line type,
// then an optional setting whose second word OFF switches the title block off). False with a
// line saying why for a table that the plot would refuse as well.
bool read_pen_table(const std::string& text, PenTable& table, std::string& error);
// The colour a pen draws in: that of the first slot in pen order with that pen (where a pen
// serves several colours, the one it draws first). -1 for a pen no slot has.
int pen_colour(const PenTable& table, int pen);
// HP-GL pen colour instructions (PC) for the pens 1..8 an HP-GL reader knows, each pen in the
// EGA colour pen_colour gives it; pens without one stay black.
std::string pen_colour_instructions(const PenTable& table);
// The standard palette as "#RRGGBB".
std::string ega_colour_hex(int colour);

// ---------------------------------------------------------------------------------------------
// The plot as a pen plotter's SVG

struct PlotPoint {
    double x = 0, y = 0;  // plotter units (0.025 mm), y up
};

// One pen-down line: from where the pen went down through every point it was moved to.
struct Stroke {
    std::vector<PlotPoint> points;
};

// A label (LB) as the plotter draws it: where it begins and the character size, slant and
// direction set when it came.
struct PlotLabel {
    std::string text;
    PlotPoint at;
    double width_cm = 0.187, height_cm = 0.269;  // SI (the plotter's own size after IN)
    double slant = 0;                            // SL: tangent of the slant
    double run = 1, rise = 0;                    // DI: the direction of the text
};

// Everything one pen selection (SP) draws, in the plot's order.
struct PenSelection {
    int pen = 0;
    std::vector<Stroke> strokes;  // each label's glyph strokes come in its place when typeset
    std::vector<PlotLabel> labels;
    // Where each label comes among the strokes: label k goes before stroke label_at[k].
    std::vector<size_t> label_at;
};

// Reads the HP-GL of a plot file into its pen selections: PU, PD, PA, SP, LT, VS, SI, SL, DI,
// LB and IN; device-control sequences (ESC ... :) are skipped. False with a line saying why
// for an instruction outside these or a malformed number.
bool read_hpgl(const std::string& bytes, std::vector<PenSelection>& out, std::string& error);

// One layer of the plotter SVG: a pen pass, or the frame and title, or the title block.
struct PlotLayer {
    int pen = 0;
    std::string label;  // "2 BLUE": the pen first, as plotter software reads it
    int colour = -1;    // the EGA colour the layer is drawn in (the pen's colour), -1 black
    std::vector<Stroke> strokes;
};

// The layers of a plot: the selections before the passes (title and frame), one layer per
// pass named by its pen and the colour it draws (the pen table's slots of the colours the
// molecules use, in pen order), then the title block. Labels become single strokes of the
// Hershey font. Pen 0 draws nothing and gives no layer. When the selections do not follow the
// table, every selection is a layer named by its pen.
struct HersheyFont;
std::vector<PlotLayer> plot_layers(const std::vector<PenSelection>& selections, const PenTable& table,
                                   const std::vector<int>& used_colours, const HersheyFont& font);

// The pen-up distance of the layers in plotter units: from the plotter's origin to the first
// stroke and from each stroke's end to the next stroke's start, layer after layer.
double pen_up_travel(const std::vector<PlotLayer>& layers);
// Reorders and turns the strokes within each layer to shorten the pen-up travel: nearest
// neighbour first (from where the pen stands), then 2-opt moves over a window of neighbours.
void shorten_travel(std::vector<PlotLayer>& layers);

// What make_plot_svg made.
struct PlotSvgReport {
    size_t layers = 0, strokes = 0;
    double travel = 0;        // pen-up travel in the plot's order, plotter units
    double shortened = -1;    // after shorten_travel, when asked for
};
// The plotter SVG of a plot file's bytes, named by the pen table text the plot used and the
// colours of the molecules' atoms, its labels in the Hershey font (HERSHEY_ROMAN_SIMPLEX);
// with short_travel, each layer's strokes reordered. False with a line saying why.
bool make_plot_svg(const std::string& hpgl, const std::string& pen_table_text, const std::vector<int>& used_colours,
                   bool short_travel, std::string& svg, PlotSvgReport& report, std::string& error);

// The SVG of the layers: width and height in millimetres (the plotter's area of the picture,
// 0..10990 x 0..7887 units, with a margin of 5 mm), each stroke a path in plotter units.
std::string plot_svg(const std::vector<PlotLayer>& layers);

}  // namespace host
