// Hershey stroke letters and HP-GL labels (see hershey.h). The font is read from the file the
// Debian package installs, at run time: its data stays the package's, with the package's
// acknowledgements beside it, and the 96 lines take well under a millisecond to read.
#include "host/core/hershey.h"

#include <cmath>
#include <fstream>
#include <sstream>

namespace host {

namespace {

// The capitals of the Roman fonts are 14 units wide (H: -7..7) and 21 tall (-12..9).
constexpr double CAPITAL_WIDTH = 14;
constexpr double CAPITAL_HEIGHT = 21;
constexpr int BASE_LINE = 9;
constexpr double UNITS_PER_CM = 400;  // plotter units of 0.025 mm
// The plotter's character cell: a character and half a character of space; two heights a line.
constexpr double CELL_WIDTHS = 1.5;
constexpr double LINE_HEIGHTS = 2;

}  // namespace

bool parse_hershey_font(const std::string& text, HersheyFont& font, std::string& error) {
    size_t at = 0;
    auto skip_line_ends = [&] {
        while (at < text.size() && (text[at] == '\n' || text[at] == '\r')) ++at;
    };
    for (size_t g = 0; g < font.glyphs.size(); ++g) {
        skip_line_ends();
        if (at + 8 > text.size()) {
            error = "the font ends after " + std::to_string(g) + " glyphs; it needs 95, ' ' to '~'";
            return false;
        }
        int pairs = 0;
        try {
            pairs = std::stoi(text.substr(at + 5, 3));
        } catch (const std::exception&) {
            pairs = 0;
        }
        if (pairs < 1) {
            error = "glyph " + std::to_string(g + 1) + " has no count of coordinate pairs";
            return false;
        }
        at += 8;
        // The pairs, possibly over several lines.
        std::string data;
        while (data.size() < size_t(2 * pairs) && at < text.size()) {
            if (text[at] != '\n' && text[at] != '\r') data.push_back(text[at]);
            ++at;
        }
        if (data.size() < size_t(2 * pairs)) {
            error = "glyph " + std::to_string(g + 1) + " is cut short";
            return false;
        }
        HersheyGlyph& glyph = font.glyphs[g];
        glyph = {};
        glyph.left = data[0] - 'R';
        glyph.right = data[1] - 'R';
        bool pen_up = true;
        for (size_t k = 2; k + 1 < data.size(); k += 2) {
            if (data[k] == ' ' && data[k + 1] == 'R') {
                pen_up = true;
                continue;
            }
            if (pen_up) glyph.strokes.emplace_back();
            pen_up = false;
            glyph.strokes.back().push_back({data[k] - 'R', data[k + 1] - 'R'});
        }
    }
    return true;
}

bool read_hershey_font(const std::string& path, HersheyFont& font, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": the Hershey font cannot be read (Debian's hershey-fonts-data installs it)";
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (!parse_hershey_font(text.str(), font, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

namespace {

// Lays the label out; with a font, its strokes go to out. Gives where the pen stands after it.
PlotPoint lay_out(const HersheyFont* font, const PlotLabel& label, std::vector<Stroke>* out) {
    const double width = label.width_cm * UNITS_PER_CM, height = label.height_cm * UNITS_PER_CM;
    const double sx = width / CAPITAL_WIDTH, sy = height / CAPITAL_HEIGHT;
    const double cell = CELL_WIDTHS * width;
    // The direction of the text and the one square to it (toward the tops of the letters).
    double length = std::hypot(label.run, label.rise);
    double ux = 1, uy = 0;
    if (length > 0) {
        ux = label.run / length;
        uy = label.rise / length;
    }
    auto place = [&](double along, double up) {
        return PlotPoint{label.at.x + along * ux - up * uy, label.at.y + along * uy + up * ux};
    };
    double along = 0, line = 0;  // the cell's left end, and the base line, in label coordinates
    for (unsigned char c : label.text) {
        if (c == '\r') {
            along = 0;
            continue;
        }
        if (c == '\n') {
            line -= LINE_HEIGHTS * height;
            continue;
        }
        if (c == '\b') {
            along -= cell;
            continue;
        }
        if (c < 32) continue;  // other control characters move nothing
        if (c <= 126 && font) {
            const HersheyGlyph& glyph = font->glyphs[c - 32];
            for (const auto& s : glyph.strokes) {
                Stroke stroke;
                for (auto [gx, gy] : s) {
                    const double up = (BASE_LINE - gy) * sy;
                    const double x = along + width / 2 + gx * sx + label.slant * up;
                    stroke.points.push_back(place(x, line + up));
                }
                if (!stroke.points.empty()) out->push_back(std::move(stroke));
            }
        }
        along += cell;  // a character the font lacks keeps its cell, blank
    }
    return place(along, line);
}

}  // namespace

PlotPoint label_strokes(const HersheyFont& font, const PlotLabel& label, std::vector<Stroke>& out) {
    return lay_out(&font, label, &out);
}

PlotPoint label_end(const PlotLabel& label) { return lay_out(nullptr, label, nullptr); }

}  // namespace host
