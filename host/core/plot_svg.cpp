// The plot as a pen plotter's SVG (see svg.h): the HP-GL the program wrote is read back into
// its pen selections, the selections are named by the pen table the plot used, the labels are
// typeset in single strokes, and every stroke is written in plotter units under a flip of y,
// so a path's numbers are the plot file's own.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>

#include "host/core/hershey.h"
#include "host/core/host.h"
#include "host/core/svg.h"

namespace host {

namespace {

// ---------------------------------------------------------------------------------------------
// The pen table

struct ColourName {
    const char* name;
    // An index from 0 to 15 into the program's 16 colours; read_pen_table uses it as a subscript,
    // so every entry here has to stay in that range.
    int colour;
};

// The names a pen table may give, searched first entry first; several share a colour.
constexpr ColourName COLOUR_NAMES[] = {
    {"BLUE", 1},       {"GREEN", 2},       {"CYAN", 3},       {"DARK_CYAN", 3},  {"RED", 4},
    {"PURPLE", 5},     {"BROWN", 6},       {"AMBER", 6},      {"WHITE", 7},      {"LIGHT_GREY", 7},
    {"DGRAY", 8},      {"DARK_GREY", 8},   {"LBLUE", 9},      {"SKY_BLUE", 9},   {"LGREEN", 10},
    {"MINT_GREEN", 10}, {"LCYAN", 11},     {"LIGHT_CYAN", 11}, {"LRED", 12},     {"PINK", 12},
    {"MAGENTA", 13},   {"YELLOW", 14},     {"BWHITE", 15},    {"BRIGHT_WHITE", 15},
};
// One record for each colour from 1 to 15. No name in the table gives colour 0, so its slot keeps
// only the colour number it starts with.
constexpr int COLOUR_RECORDS = 15;
// The bound applies to number words too: pen_number refuses a pen or line type longer than this,
// sign included.
constexpr size_t COLOUR_WORD_MAX = 19;
constexpr size_t SETTING_WORD_MAX = 5;
// The colour of the title, frame and title block. Its pen comes from the record named WHITE or
// LIGHT_GREY.
constexpr int LABEL_COLOUR = 7;

// A decimal word with an optional sign, kept to 16 bits as the program keeps it.
bool pen_number(const std::string& word, int& out) {
    // An empty word or a lone sign is refused. Larger numbers wrap instead of failing: 65537
    // becomes 1, and 40000 becomes -25536.
    size_t at = 0;
    bool negative = false;
    if (at < word.size() && (word[at] == '+' || word[at] == '-')) negative = word[at++] == '-';
    if (at == word.size() || word.size() > COLOUR_WORD_MAX) return false;
    uint16_t value = 0;
    for (; at < word.size(); ++at) {
        if (!std::isdigit(static_cast<unsigned char>(word[at]))) return false;
        value = uint16_t(value * 10u + unsigned(word[at] - '0'));
    }
    if (negative) value = uint16_t(0u - value);
    out = int16_t(value);
    return true;
}

// The first name of a colour in the table of names.
std::string pen_colour_name(int colour) {
    // Where names share a colour the earlier entry wins, so 7 gives WHITE and 3 gives CYAN. Colour
    // 0 has no entry and falls through to the general word.
    for (const ColourName& n : COLOUR_NAMES)
        if (n.colour == colour) return n.name;
    return "COLOUR";
}

// ---------------------------------------------------------------------------------------------
// HP-GL

constexpr char ESCAPE = '\x1b';
constexpr char LABEL_END = '\x03';

// The state of the plotter while read_hpgl walks the instructions. Drawing goes into the last
// selection in out, so strokes and labels belong to the most recent SP.
struct Plotter {
    explicit Plotter(std::vector<PenSelection>& selections) : out(selections) {}
    // The caller's vector, not a copy: it must outlive the plotter. A reference obtained from
    // selection() is good only until the next push_back on it.
    std::vector<PenSelection>& out;
    PlotPoint at;
    bool down = false;
    bool relative = false;
    bool stroking = false;  // the last stroke of the selection is still being drawn
    PlotLabel style;        // size, slant and direction for the next label

    PenSelection& selection() {
        if (out.empty()) out.push_back({});  // drawn before any pen was selected: pen 0
        return out.back();
    }
    // Ends the stroke without raising the pen: the next pen-down move starts a new one at the
    // current position.
    void lift() { stroking = false; }
    // A stroke is opened lazily, with the position the pen came down on as its first point. From
    // (0,0), pen-down moves to (100,0) and (100,50) give one stroke of three points. With the pen
    // up only the position changes.
    void move(PlotPoint to) {
        if (down) {
            PenSelection& s = selection();
            if (!stroking) {
                s.strokes.push_back({{at}});
                stroking = true;
            }
            s.strokes.back().points.push_back(to);
        }
        at = to;
    }
    // Selections already read stay, so whatever is drawn after an IN without a new SP still joins
    // the current selection.
    void reset() {
        at = {};
        down = relative = stroking = false;
        style = PlotLabel{};
    }
};

// Splits a parameter text into numbers. An empty text succeeds with no numbers, which the
// instructions take as a request for their defaults. After a failure out may hold the numbers read
// so far.
bool numbers(const std::string& text, std::vector<double>& out) {
    out.clear();
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && (text[at] == ',' || text[at] == ' ')) ++at;
        if (at == text.size()) break;
        size_t used = 0;
        try {
            // stod takes the longest number it can and reports its length, so a sign also
            // separates: "10-5" yields 10 and -5. It throws both on text that is no number and on
            // one out of range.
            out.push_back(std::stod(text.substr(at), &used));
        } catch (const std::exception&) {
            return false;
        }
        // stod accepts words such as inf and nan, which would spoil every later position and the
        // picture's bounds.
        if (!std::isfinite(out.back())) return false;
        at += used;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The pen table

bool read_pen_table(const std::string& text, PenTable& table, std::string& error) {
    // A DOS text stream ends at ^Z.
    std::istringstream in(text.substr(0, text.find('\x1a')));
    // Indexed by colour until the sort below. A colour that no record names keeps its slot with
    // the number set here.
    std::array<PenEntry, 16> by_colour{};
    for (int c = 0; c < 16; ++c) by_colour[size_t(c)].colour = c;
    for (int record = 1; record <= COLOUR_RECORDS; ++record) {
        // Words are split at any white space, so line breaks carry no meaning: each record is
        // simply the next three words.
        std::string name, pen, line_type;
        int p = 0, t = 0;
        if (!(in >> name >> pen >> line_type) || !pen_number(pen, p) || !pen_number(line_type, t)) {
            error = "record " + std::to_string(record) + " of the pen table is not a colour, a pen and a line type";
            return false;
        }
        int colour = -1;
        // The comparison is exact, so a lower-case name is refused.
        if (name.size() <= COLOUR_WORD_MAX)
            for (const ColourName& n : COLOUR_NAMES)
                if (name == n.name) {
                    colour = n.colour;
                    break;
                }
        if (colour < 0) {
            error = "record " + std::to_string(record) + " of the pen table names no colour (" + name + ")";
            return false;
        }
        // When two records name the same colour, such as BROWN and AMBER, the later one replaces
        // the earlier. The name is kept as the file spells it, for the layer labels. Line type 7
        // is stored as -1.
        by_colour[size_t(colour)] = {colour, p, t == 7 ? -1 : t, name};
    }
    std::string first, second;
    // The title block is left out only when the second word after the records is exactly OFF. A
    // table that ends early, or any other word, keeps it.
    table.title_block = !(in >> first >> second && second.size() <= SETTING_WORD_MAX && second == "OFF");
    // This must come before the sort, after which a position no longer tells the colour.
    table.label_pen = by_colour[LABEL_COLOUR].pen;
    // Sorting by pen gives the order in which plot_layers expects the passes. Stability matters
    // for shared pens: if colours 3 and 9 both use pen 2, colour 3 stays first.
    std::stable_sort(by_colour.begin(), by_colour.end(), [](const PenEntry& a, const PenEntry& b) { return a.pen < b.pen; });
    table.slots = by_colour;
    return true;
}

// The first slot with the pen decides, so in a table from read_pen_table a shared pen takes its
// lowest colour number. -1 means that no slot uses the pen.
int pen_colour(const PenTable& table, int pen) {
    for (const PenEntry& e : table.slots)
        if (e.pen == pen) return e.colour;
    return -1;
}

// Builds one PC instruction, pen number then red, green and blue, for each of pens 1 to 8 that the
// table uses; the others are passed over.
std::string pen_colour_instructions(const PenTable& table) {
    std::string out;
    for (int pen = 1; pen <= 8; ++pen) {
        int colour = pen_colour(table, pen);
        if (colour < 0) continue;
        const uint8_t* rgb = EGA_PALETTE[colour];
        out += "PC" + std::to_string(pen) + "," + std::to_string(rgb[0]) + "," + std::to_string(rgb[1]) + "," +
               std::to_string(rgb[2]) + ";";
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// HP-GL

bool read_hpgl(const std::string& bytes, std::vector<PenSelection>& out, std::string& error) {
    // On failure out keeps the selections read up to the error. Byte numbers in the errors count
    // from 0.
    out.clear();
    Plotter plotter(out);
    std::vector<double> args;
    size_t at = 0;
    while (at < bytes.size()) {
        const char c = bytes[at];
        // Everything from the escape through the next colon is skipped, since it is addressed to
        // the device and draws nothing.
        if (c == ESCAPE) {
            size_t end = bytes.find(':', at);
            if (end == std::string::npos) {
                error = "byte " + std::to_string(at) + ": a device-control sequence without its end";
                return false;
            }
            at = end + 1;
            continue;
        }
        if (c == ';' || std::isspace(static_cast<unsigned char>(c))) {
            ++at;
            continue;
        }
        // An instruction needs two letters, so a single letter at the very end of the file is an
        // error as well.
        if (at + 1 >= bytes.size() || !std::isalpha(static_cast<unsigned char>(c)) ||
            !std::isalpha(static_cast<unsigned char>(bytes[at + 1]))) {
            error = "byte " + std::to_string(at) + ": no HP-GL instruction begins here";
            return false;
        }
        const std::string name = {char(std::toupper(static_cast<unsigned char>(c))),
                                  char(std::toupper(static_cast<unsigned char>(bytes[at + 1])))};
        // Kept because at moves on while the parameters are read; errors point at the
        // instruction's first letter.
        const size_t begins = at;
        at += 2;
        // Labels are handled before the general parameter scan, because their text may hold
        // letters and semicolons and ends only at its own end character.
        if (name == "LB") {
            size_t end = bytes.find(LABEL_END, at);
            if (end == std::string::npos) {
                error = "byte " + std::to_string(begins) + ": a label without its end";
                return false;
            }
            // A copy of the current style, so a later SI, SL or DI does not change a label already
            // read.
            PlotLabel label = plotter.style;
            label.text = bytes.substr(at, end - at);
            label.at = plotter.at;
            PenSelection& s = plotter.selection();
            // Records how many strokes came before the label, so that drawn_strokes can put it
            // back in sequence: 2 means after the second stroke and before the third.
            s.label_at.push_back(s.strokes.size());
            s.labels.push_back(label);
            // Without this, a pen-down move after the label would extend the stroke drawn before
            // it and join the two with a line.
            plotter.lift();
            // The position moves on to the label's end, where the next label or relative move
            // starts.
            plotter.at = label_end(label);
            at = end + 1;
            continue;
        }
        // The parameters run to the terminator, or to the next instruction's letters.
        size_t end = at;
        // Any letter ends the parameters, so "PU10,20PD" reads as two instructions without a
        // semicolon between them.
        while (end < bytes.size() && bytes[end] != ';' && bytes[end] != ESCAPE &&
               !std::isalpha(static_cast<unsigned char>(bytes[end])))
            ++end;
        if (!numbers(bytes.substr(at, end - at), args)) {
            error = "byte " + std::to_string(begins) + ": " + name + " with a parameter that is not a number";
            return false;
        }
        at = end;
        if (name == "IN") {
            plotter.reset();
        } else if (name == "SP") {
            plotter.lift();
            plotter.down = false;  // a plotter puts the pen away before it takes another
            // Every SP opens a selection, even for the pen already held or for pen 0. plot_layers
            // relies on this to match selections with passes one by one.
            out.push_back({});
            out.back().pen = args.empty() ? 0 : int(args[0]);
        } else if (name == "PU" || name == "PD" || name == "PA" || name == "PR") {
            // The pen changes before the coordinates are followed: PU with coordinates travels, PD
            // with coordinates draws.
            if (name == "PU") plotter.down = false;
            if (name == "PD") plotter.down = true;
            if (name == "PA") plotter.relative = false;
            if (name == "PR") plotter.relative = true;
            // With the pen down the stroke is left open, so "PD10,0;PD20,0" stays a single stroke.
            if (!plotter.down) plotter.lift();
            if (args.size() % 2 != 0) {
                error = "byte " + std::to_string(begins) + ": " + name + " with an odd number of coordinates";
                return false;
            }
            for (size_t k = 0; k + 1 < args.size(); k += 2) {
                PlotPoint to{args[k], args[k + 1]};
                // Each pair counts from the point the previous one reached: from (100,100),
                // PR10,0,5,5 goes to (110,100) and then (115,105). PU and PD follow whichever of
                // PA and PR came last.
                if (plotter.relative) to = {plotter.at.x + to.x, plotter.at.y + to.y};
                plotter.move(to);
            }
        } else if (name == "SI") {
            // Width and height are taken only as a pair; with fewer than two numbers both go back
            // to the defaults.
            PlotLabel defaults;
            plotter.style.width_cm = args.size() >= 2 ? args[0] : defaults.width_cm;
            plotter.style.height_cm = args.size() >= 2 ? args[1] : defaults.height_cm;
        } else if (name == "SL") {
            plotter.style.slant = args.empty() ? 0 : args[0];
        } else if (name == "DI") {
            // Run 1 and rise 0, the direction without parameters, is plain horizontal writing.
            plotter.style.run = args.size() >= 2 ? args[0] : 1;
            plotter.style.rise = args.size() >= 2 ? args[1] : 0;
        } else if (name == "LT" || name == "VS") {
            // Line types and speeds change how the pen moves, not where it draws.
        } else {
            // Stopping here keeps an instruction that might draw from going missing in the SVG
            // without notice.
            error = "byte " + std::to_string(begins) + ": the instruction " + name + " is not one a plot of ours holds";
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Layers

namespace {

// A selection's strokes with its labels typeset in their places.
std::vector<Stroke> drawn_strokes(const PenSelection& s, const HersheyFont& font) {
    // Relies on label_at never decreasing, which holds because read_hpgl only appends. The loop
    // runs one step past the last stroke to reach labels written after it: with two strokes and
    // labels at 0 and 2, the result is label, stroke, stroke, label.
    std::vector<Stroke> out;
    size_t label = 0;
    for (size_t k = 0; k <= s.strokes.size(); ++k) {
        for (; label < s.labels.size() && s.label_at[label] == k; ++label) label_strokes(font, s.labels[label], out);
        if (k < s.strokes.size()) out.push_back(s.strokes[k]);
    }
    return out;
}

}  // namespace

// Names each selection by its place in the plot run. The selections are compared with the sequence
// the pen table and used colours predict; if one pen differs, no name can be relied on and all
// layers get the plain "N PEN" label.
std::vector<PlotLayer> plot_layers(const std::vector<PenSelection>& selections, const PenTable& table,
                                   const std::vector<int>& used_colours, const HersheyFont& font) {
    std::vector<PenSelection> s = selections;
    // The last selection puts the pen away.
    if (!s.empty() && s.back().pen == 0 && s.back().strokes.empty() && s.back().labels.empty()) s.pop_back();

    const std::set<int> used(used_colours.begin(), used_colours.end());
    // Pointers into table.slots, in the table's order by pen, one for each used colour.
    std::vector<const PenEntry*> passes;
    for (const PenEntry& e : table.slots)
        if (used.count(e.colour)) passes.push_back(&e);

    // Title and frame, the passes, the title block: the plot run's order.
    const size_t block = table.title_block ? 1 : 0;
    // The passes are counted back from the end, since the number of selections before them varies.
    // With six selections, three passes and a title block, selections 0 and 1 are the opening, 2
    // to 4 the passes and 5 the block.
    bool follows = s.size() >= passes.size() + block;
    // The sizes are unsigned, so subtracting with too few selections would wrap to a huge number.
    const size_t before = follows ? s.size() - passes.size() - block : 0;
    for (size_t k = 0; follows && k < s.size(); ++k) {
        if (k < before || k >= before + passes.size()) follows = s[k].pen == table.label_pen;
        else follows = s[k].pen == passes[k - before]->pen;
    }

    // The table's own spelling goes first, so a file that says LIGHT_GREY is not labelled WHITE.
    std::string label_name = pen_colour_name(LABEL_COLOUR);
    for (const PenEntry& e : table.slots)
        if (e.colour == LABEL_COLOUR && !e.name.empty()) label_name = e.name;

    // What comes before the passes: the title (labels) and the window frame (strokes).
    bool title = false, frame = false;
    for (size_t k = 0; k < before; ++k) {
        title = title || !s[k].labels.empty();
        frame = frame || !s[k].strokes.empty();
    }
    const std::string opening = frame && title ? "frame and title" : title ? "title" : "frame";

    std::vector<PlotLayer> layers;
    for (size_t k = 0; k < s.size(); ++k) {
        const std::string pen = std::to_string(s[k].pen);
        std::string label;
        if (!follows) label = pen + " PEN";
        else if (k < before) label = pen + " " + label_name + " " + opening;
        else if (k < before + passes.size()) {
            const PenEntry& e = *passes[k - before];
            label = pen + " " + (e.name.empty() ? pen_colour_name(e.colour) : e.name);
        } else label = pen + " " + label_name + " title block";
        std::vector<Stroke> strokes = drawn_strokes(s[k], font);
        // The title and the frame are one layer, the same pen's; every pass is a layer of its
        // own, also where two passes share a pen.
        if (follows && k > 0 && k < before && !layers.empty() && layers.back().label == label) {
            // Opening selections all carry the same label, so each one after the first is appended
            // to the first one's layer, in drawing order.
            layers.back().strokes.insert(layers.back().strokes.end(), strokes.begin(), strokes.end());
            continue;
        }
        PlotLayer layer;
        layer.pen = s[k].pen;
        layer.label = label;
        // Looked up by pen, not by pass: two passes sharing a pen get the same colour. -1, for a
        // pen not in the table, is drawn black by plot_svg.
        layer.colour = pen_colour(table, s[k].pen);
        layer.strokes = std::move(strokes);
        layers.push_back(std::move(layer));
    }
    // Pen 0 is no pen: its strokes draw nothing.
    layers.erase(std::remove_if(layers.begin(), layers.end(), [](const PlotLayer& l) { return l.pen == 0; }), layers.end());
    return layers;
}

// ---------------------------------------------------------------------------------------------
// The SVG

namespace {

constexpr int PICTURE_RIGHT = 10990;  // column 639
constexpr int PICTURE_TOP = 7887;     // line 349
constexpr int MARGIN = 200;           // 5 mm
constexpr double MM_PER_UNIT = 0.025;
constexpr int PEN_WIDTH = 16;  // 0.4 mm

// A plotter coordinate as short as it is exact: 1719, -3.5, 226.07.
void put_number(std::string& out, double v) {
    char text[32];
    // Whole numbers skip the decimals. The bound keeps the conversion to long long within range.
    if (v == std::floor(v) && std::fabs(v) < 1e9) {
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(v));
    } else {
        // Two decimals, then trailing zeros and a bare point are dropped: 3.50 becomes 3.5 and
        // 2.999 becomes 3.
        std::snprintf(text, sizeof text, "%.2f", v);
        size_t n = std::strlen(text);
        while (n > 0 && text[n - 1] == '0') text[--n] = 0;
        if (n > 0 && text[n - 1] == '.') text[--n] = 0;
        // A small negative such as -0.001 rounds to "-0.00" and is trimmed to "-0".
        if (std::strcmp(text, "-0") == 0) std::strcpy(text, "0");
    }
    out += text;
}

std::string millimetres(double units) {
    char text[32];
    // With three decimals there is always a point to stop the trimming of zeros, so 300.000 ends
    // as 300 and not 3. The usual width of 11390 units gives 284.75mm.
    std::snprintf(text, sizeof text, "%.3f", units * MM_PER_UNIT);
    std::string s = text;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s + "mm";
}

// Layer labels contain names, and they are written inside double-quoted attributes; a raw quote or
// ampersand there would break the document.
std::string xml_text(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '"') out += "&quot;";
        else out += c;
    }
    return out;
}

}  // namespace

// The bounds start from the picture's area and only grow, so plots that stay inside it all come
// out the same size.
std::string plot_svg(const std::vector<PlotLayer>& layers) {
    // The picture's area, and whatever is drawn beyond it (a long title), with a margin.
    double x0 = 0, y0 = 0, x1 = PICTURE_RIGHT, y1 = PICTURE_TOP;
    for (const PlotLayer& l : layers)
        for (const Stroke& s : l.strokes)
            for (const PlotPoint& p : s.points) {
                x0 = std::min(x0, p.x);
                y0 = std::min(y0, p.y);
                x1 = std::max(x1, p.x);
                y1 = std::max(y1, p.y);
            }
    // Rounded outward to whole units, so nothing is cut off. A title reaching x = 11500.3 gives a
    // right edge of 11501 + 200 = 11701.
    const long long left = static_cast<long long>(std::floor(x0)) - MARGIN;
    const long long bottom = static_cast<long long>(std::floor(y0)) - MARGIN;
    const long long right = static_cast<long long>(std::ceil(x1)) + MARGIN;
    const long long top = static_cast<long long>(std::ceil(y1)) + MARGIN;
    const long long width = right - left, height = top - bottom;

    std::string out;
    out.reserve(1 << 20);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\"";
    // The size in millimetres and the viewBox describe the same extent, so the drawing keeps its
    // true scale. The flip sends the plotter's top to -top, hence the viewBox starts there: with
    // top at 8087 it runs from -8087 down to 200.
    out += " version=\"1.1\" width=\"" + millimetres(double(width)) + "\" height=\"" + millimetres(double(height)) +
           "\" viewBox=\"" + std::to_string(left) + " " + std::to_string(-top) + " " + std::to_string(width) + " " +
           std::to_string(height) + "\">\n";
    out += "<!-- plotter units of 0.025 mm; each layer's y runs upward as the plotter's does -->\n";
    int id = 0;
    for (const PlotLayer& l : layers) {
        out += "<g inkscape:groupmode=\"layer\" id=\"layer" + std::to_string(++id) + "\" inkscape:label=\"" +
               xml_text(l.label) + "\" transform=\"scale(1 -1)\" fill=\"none\" stroke=\"" +
               (l.colour < 0 ? std::string("#000000") : ega_colour_hex(l.colour)) + "\" stroke-width=\"" +
               std::to_string(PEN_WIDTH) + "\" stroke-linecap=\"round\" stroke-linejoin=\"round\">\n";
        for (const Stroke& s : l.strokes) {
            out += "<path d=\"";
            for (size_t k = 0; k < s.points.size(); ++k) {
                // The first point is a move and each later one a line, so a path reads like the
                // stroke it came from.
                out += k == 0 ? 'M' : 'L';
                put_number(out, s.points[k].x);
                out += ' ';
                put_number(out, s.points[k].y);
            }
            out += "\"/>\n";
        }
        out += "</g>\n";
    }
    out += "</svg>\n";
    return out;
}

// Runs the whole conversion: pen table, HP-GL, font, layers, then SVG. svg and report are written
// only after all three reads have succeeded; a failure leaves them as they were and sets error.
bool make_plot_svg(const std::string& hpgl, const std::string& pen_table_text, const std::vector<int>& used_colours,
                   bool short_travel, std::string& svg, PlotSvgReport& report, std::string& error) {
    PenTable table;
    if (!read_pen_table(pen_table_text, table, error)) return false;
    std::vector<PenSelection> selections;
    if (!read_hpgl(hpgl, selections, error)) {
        error = "the plot file: " + error;
        return false;
    }
    HersheyFont font;
    if (!read_hershey_font(HERSHEY_ROMAN_SIMPLEX, font, error)) return false;
    std::vector<PlotLayer> layers = plot_layers(selections, table, used_colours, font);
    report = {};
    report.layers = layers.size();
    for (const PlotLayer& l : layers) report.strokes += l.strokes.size();
    // Measured before any shortening, so the report can set the two distances side by side.
    // Without short_travel, shortened keeps its initial value.
    report.travel = pen_up_travel(layers);
    if (short_travel) {
        shorten_travel(layers);
        report.shortened = pen_up_travel(layers);
    }
    svg = plot_svg(layers);
    return true;
}

}  // namespace host
