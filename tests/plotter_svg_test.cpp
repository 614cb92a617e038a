// molhost plot --svg: the pen plotter's SVG of a real plot run beside its .PLT. The plot file is
// read here by a small HP-GL reader of the test's own, the SVG by its text, and every pen-down
// stroke of the plot file must be in the layers of its pen, to the plotter unit, in the plot's
// order (or, reordered, once either way round), with nothing else there but the letters of the
// plot's labels where the labels stand. And the preview (hp2xx) in the pens' colours: each pen
// in the colour of the first pen table entry that has it, for data/PLOT.TAB, the built-in table
// and a table of the user's.
#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/testkit.h"

namespace fs = std::filesystem;

namespace {

const std::string CAFFEINE = "/usr/share/chemical-structures/polycyclic_aromatics/caffeine.cml";

using Points = std::vector<std::pair<long, long>>;

// A label of the plot file: where it stands and the box its letters may fill.
struct Label {
    int pen;
    double x0, y0, x1, y1;
};

struct Hpgl {
    std::vector<int> pens;                  // every pen selection, in order
    std::map<int, std::vector<Points>> strokes;  // per pen, the pen-down lines in order
    std::vector<Label> labels;
};

// PU/PD with absolute points, SP, SI, SL and LB (up to ETX); ESC sequences to their colon;
// everything else is passed over.
Hpgl read_plot(const std::string& bytes) {
    Hpgl h;
    int pen = 0;
    long x = 0, y = 0;
    bool down = false, open = false;
    double width = 0.187, height = 0.269, slant = 0;
    size_t at = 0;
    while (at < bytes.size()) {
        if (bytes[at] == '\x1b') {
            at = bytes.find(':', at) + 1;
            continue;
        }
        if (bytes[at] == ';') {
            ++at;
            continue;
        }
        const std::string name = bytes.substr(at, 2);
        at += 2;
        if (name == "LB") {
            const size_t end = bytes.find('\x03', at);
            const double n = double(end - at), w = width * 400, hh = height * 400;
            h.labels.push_back({pen, x - 1.0, y - 0.5 * hh, x + n * 1.5 * w + slant * hh * 1.1 + 1, y + 1.2 * hh});
            x += long(n * 1.5 * w);  // (the labels of a plot of ours hold no line ends)
            at = end + 1;
            open = false;
            continue;
        }
        const size_t end = bytes.find_first_of(";\x1b", at);
        std::vector<double> v;
        std::string args = bytes.substr(at, end - at);
        for (size_t p = 0; p < args.size();) {
            size_t used = 0;
            v.push_back(std::stod(args.substr(p), &used));
            p += used;
            if (p < args.size() && args[p] == ',') ++p;
        }
        at = end;
        if (name == "SP") {
            pen = v.empty() ? 0 : int(v[0]);
            h.pens.push_back(pen);
            down = open = false;
        } else if (name == "SI" && v.size() == 2) {
            width = v[0], height = v[1];
        } else if (name == "SL") {
            slant = v.empty() ? 0 : v[0];
        } else if (name == "PU" || name == "PD") {
            down = name == "PD";
            if (!down) open = false;
            for (size_t k = 0; k + 1 < v.size(); k += 2) {
                if (down) {
                    if (!open) h.strokes[pen].push_back({{x, y}});
                    open = true;
                    h.strokes[pen].back().push_back({long(v[k]), long(v[k + 1])});
                }
                x = long(v[k]), y = long(v[k + 1]);
            }
        }
    }
    return h;
}

struct SvgLayer {
    std::string label;
    int pen = 0;
    std::vector<std::vector<std::pair<double, double>>> strokes;
};

struct Svg {
    std::string width, height;
    double box[4] = {};
    std::vector<SvgLayer> layers;
};

Svg read_svg(const std::string& text) {
    Svg svg;
    std::smatch m;
    EXPECT_TRUE(std::regex_search(text, m, std::regex("<svg [^>]*width=\"([0-9.]+)mm\" height=\"([0-9.]+)mm\" "
                                                      "viewBox=\"(-?[0-9]+) (-?[0-9]+) ([0-9]+) ([0-9]+)\"")));
    if (m.empty()) return svg;
    svg.width = m[1], svg.height = m[2];
    for (int k = 0; k < 4; ++k) svg.box[k] = std::stod(m[size_t(k) + 3]);
    const std::regex layer("<g inkscape:groupmode=\"layer\" id=\"[^\"]*\" inkscape:label=\"([^\"]*)\" transform=\"scale\\(1 -1\\)\"");
    const std::regex path("<path d=\"([^\"]*)\"/>");
    const std::regex point("[ML](-?[0-9.]+) (-?[0-9.]+)");
    size_t at = 0;
    while (std::regex_search(text.begin() + std::ptrdiff_t(at), text.end(), m, layer)) {
        SvgLayer l;
        l.label = m[1];
        l.pen = std::stoi(l.label);
        const size_t begin = at + size_t(m.position(0)) + size_t(m.length(0));
        const size_t end = text.find("</g>", begin);
        const std::string body = text.substr(begin, end - begin);
        for (std::sregex_iterator p(body.begin(), body.end(), path), last; p != last; ++p) {
            const std::string d = (*p)[1];
            l.strokes.emplace_back();
            for (std::sregex_iterator q(d.begin(), d.end(), point); q != last; ++q)
                l.strokes.back().push_back({std::stod((*q)[1]), std::stod((*q)[2])});
        }
        svg.layers.push_back(std::move(l));
        at = end;
    }
    return svg;
}

bool as_points(const std::vector<std::pair<double, double>>& s, Points& out) {
    out.clear();
    for (auto [x, y] : s) {
        if (x != std::floor(x) || y != std::floor(y)) return false;
        out.push_back({long(x), long(y)});
    }
    return true;
}

bool inside_a_label(const std::vector<std::pair<double, double>>& s, int pen, const std::vector<Label>& labels) {
    for (const Label& l : labels) {
        if (l.pen != pen) continue;
        bool in = true;
        for (auto [x, y] : s) in = in && x >= l.x0 && x <= l.x1 && y >= l.y0 && y <= l.y1;
        if (in) return true;
    }
    return false;
}

class PlotSvg : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(CAFFEINE)) GTEST_SKIP() << CAFFEINE << " is not installed";
        std::string templ = (fs::temp_directory_path() / "plot-svg-XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir_ = templ;
    }
    void TearDown() override {
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    testkit::Outcome plot(const std::vector<std::string>& args) {
        std::vector<std::string> all = {"plot", CAFFEINE};
        all.insert(all.end(), args.begin(), args.end());
        return testkit::run(testkit::binary_path("bin/molhost"), all, dir_);
    }
    static std::vector<std::string> labels(const Svg& svg) {
        std::vector<std::string> v;
        for (const SvgLayer& l : svg.layers) v.push_back(l.label);
        return v;
    }
    // Every stroke of the plot file in the SVG's layers of its pen: in order, or once either way
    // round when reordered; the SVG's other strokes stand where a label of that pen stands.
    // Gives the count of those letter strokes.
    static size_t expect_same_strokes(const Hpgl& plot, const Svg& svg, bool reordered) {
        std::map<int, std::vector<std::vector<std::pair<double, double>>>> by_pen;
        for (const SvgLayer& l : svg.layers)
            for (const auto& s : l.strokes) by_pen[l.pen].push_back(s);
        size_t letters = 0;
        std::set<int> pens;
        for (const auto& [pen, strokes] : plot.strokes) pens.insert(pen);
        for (const auto& [pen, strokes] : by_pen) pens.insert(pen);
        for (int pen : pens) {
            SCOPED_TRACE("pen " + std::to_string(pen));
            if (pen == 0) {
                EXPECT_EQ(by_pen.count(0), 0u) << "pen 0 draws nothing and has no layer";
                continue;
            }
            const std::vector<Points>& want = plot.strokes.count(pen) ? plot.strokes.at(pen) : std::vector<Points>{};
            std::multiset<Points> unmatched;
            for (const Points& p : want) {
                Points r = p;
                std::reverse(r.begin(), r.end());
                unmatched.insert(reordered ? std::min(p, r) : p);
            }
            size_t next = 0;  // in order: the next stroke of the plot file to find
            for (const auto& s : by_pen[pen]) {
                Points p;
                bool whole = as_points(s, p);
                if (whole && !reordered && next < want.size() && p == want[next]) {
                    ++next;
                    continue;
                }
                if (whole && reordered) {
                    Points r = p;
                    std::reverse(r.begin(), r.end());
                    auto found = unmatched.find(std::min(p, r));
                    if (found != unmatched.end()) {
                        unmatched.erase(found);
                        continue;
                    }
                }
                if (!inside_a_label(s, pen, plot.labels)) {
                    ADD_FAILURE() << "a stroke of no plot file stroke and no label, from " << s.front().first << ","
                                  << s.front().second;
                    return letters;
                }
                ++letters;
            }
            if (reordered) EXPECT_TRUE(unmatched.empty()) << unmatched.size() << " strokes of the plot file missing";
            else EXPECT_EQ(next, want.size()) << "strokes of the plot file missing or out of order";
        }
        return letters;
    }
    std::string dir_;
};

TEST_F(PlotSvg, EveryStrokeOfThePlotFileIsInItsPensLayerInPlotOrder) {
    testkit::Outcome r = plot({"--title", "Caffeine, 1 mol", "--plt", "P.PLT", "--svg", "P.svg"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::regex_search(r.out, std::regex("plotter SVG: P.svg \\(6 layers, [0-9]+ strokes; pen-up travel "
                                                    "[0-9]+\\.[0-9][0-9] m\\)\n")))
        << r.out;
    const Hpgl hpgl = read_plot(testkit::slurp(dir_ + "/P.PLT"));
    const Svg svg = read_svg(testkit::slurp(dir_ + "/P.svg"));
    // The passes of the built-in table for carbon, nitrogen, hydrogen and oxygen, in pen order,
    // after the title and frame and before the title block.
    EXPECT_EQ(labels(svg), (std::vector<std::string>{"1 WHITE frame and title", "1 DGRAY", "2 BLUE", "4 BWHITE", "5 RED",
                                                     "1 WHITE title block"}));
    EXPECT_EQ(hpgl.pens, (std::vector<int>{1, 1, 1, 2, 4, 5, 1, 0}));
    // The page in millimetres: 0.025 mm a plotter unit, the picture's area (0..10990, 0..7887)
    // and the labels with a margin.
    EXPECT_EQ(std::stod(svg.width), svg.box[2] * 0.025);
    EXPECT_EQ(std::stod(svg.height), svg.box[3] * 0.025);
    EXPECT_LE(svg.box[0], 0);
    EXPECT_LE(svg.box[1], -7887);
    EXPECT_GE(svg.box[0] + svg.box[2], 10990);
    EXPECT_GE(svg.box[1] + svg.box[3], 0);
    EXPECT_GT(expect_same_strokes(hpgl, svg, false), 40u) << "the title and the title block in letters";
    ASSERT_EQ(hpgl.labels.size(), 4u);
    // An SVG reader takes it whole (librsvg refuses a file that is not well-formed).
    testkit::Outcome drawn = testkit::run("/usr/bin/rsvg-convert", {"P.svg", "-o", "P.png"}, dir_);
    EXPECT_EQ(drawn.status, 0) << drawn.err;
}

TEST_F(PlotSvg, ShortTravelKeepsEveryStrokeAndShortensTheWayBetween) {
    testkit::Outcome r = plot({"--title", "Caffeine", "--plt", "P.PLT", "--svg", "P.svg", "--svg-travel", "short"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex("pen-up travel ([0-9.]+) m in the plot's order, ([0-9.]+) m "
                                                       "shortened\\)")))
        << r.out;
    EXPECT_LT(std::stod(m[2]) * 3, std::stod(m[1]));
    const Hpgl hpgl = read_plot(testkit::slurp(dir_ + "/P.PLT"));
    const Svg svg = read_svg(testkit::slurp(dir_ + "/P.svg"));
    EXPECT_EQ(svg.layers.size(), 6u);
    EXPECT_GT(expect_same_strokes(hpgl, svg, true), 10u);
    // The plot file is the program's own, whatever the SVG's order: the same as without.
    testkit::Outcome again = plot({"--title", "Caffeine", "--plt", "Q.PLT"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(testkit::slurp(dir_ + "/P.PLT"), testkit::slurp(dir_ + "/Q.PLT"));
}

TEST_F(PlotSvg, TwoPassesOfOnePenAndNoTitleBlockFollowTheUsersTable) {
    // Nitrogen and oxygen on pen 2, and no title block: without labels, the SVG holds the plot
    // file's strokes and nothing else.
    std::string table = testkit::slurp(testkit::source_path("data/PLOT.TAB"));
    table.replace(table.find("RED 5 7"), 7, "RED 2 7");
    table.replace(table.find("TITLE ON"), 8, "TITLE OFF");
    std::ofstream(dir_ + "/PLOT.TAB") << table;
    testkit::Outcome r = plot({"--plt", "P.PLT", "--svg", "P.svg"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Hpgl hpgl = read_plot(testkit::slurp(dir_ + "/P.PLT"));
    const Svg svg = read_svg(testkit::slurp(dir_ + "/P.svg"));
    EXPECT_EQ(labels(svg), (std::vector<std::string>{"1 WHITE frame", "1 DGRAY", "2 BLUE", "2 RED", "4 BWHITE"}));
    EXPECT_TRUE(hpgl.labels.empty());
    EXPECT_EQ(expect_same_strokes(hpgl, svg, false), 0u);
}

TEST_F(PlotSvg, AnSvgAloneNeedsNoPlotFileAndRefusesWhatItCannotWrite) {
    testkit::Outcome r = plot({"--svg", "P.svg"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("plot file:"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::exists(dir_ + "/P.svg"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1) << "nothing else is left";

    struct Case {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--svg", "nowhere/P.svg"}, "--svg nowhere/P.svg: there is no directory nowhere"},
        {{"--svg", "P.svg", "--plt", "P.svg"}, "another output of this run goes there already"},
        {{"--svg", "P.svg", "--svg-travel", "shortest"}, "--svg-travel"},
        {{"--preview", "P.png", "--com1", "pty"}, "--preview needs --plt or --svg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        const std::string before = testkit::slurp(dir_ + "/P.svg");
        testkit::Outcome bad = plot(c.args);
        EXPECT_NE(bad.status, 0);
        EXPECT_NE(bad.err.find(c.says), std::string::npos) << bad.err;
        EXPECT_EQ(testkit::slurp(dir_ + "/P.svg"), before);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
    }
}

// ---------------------------------------------------------------------------------------------
// The preview in the pens' colours

struct Rgb {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    uint32_t at(int x, int y) const {
        const uint8_t* p = &pixels[3 * (size_t(y) * size_t(width) + size_t(x))];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
};

bool read_rgb(const std::string& path, Rgb& out) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    out.width = int(image.width);
    out.height = int(image.height);
    out.pixels.assign(PNG_IMAGE_SIZE(image), 0);
    return png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr) != 0;
}

constexpr uint32_t WHITE_PAPER = 0xFFFFFF;
// Caffeine's colours on the screen (0xRRGGBB of the standard palette).
constexpr uint32_t CARBON = 0x555555, NITROGEN = 0x0000AA, OXYGEN = 0xAA0000, HYDROGEN = 0xFFFFFF;

// The pen tables of the cases, and the colour each of caffeine's colours is previewed in.
struct PreviewCase {
    const char* what;
    const char* table;  // the file given with --plot-tab, "" for none (the built-in table)
    std::map<uint32_t, uint32_t> drawn_as;  // screen colour -> preview colour
    uint32_t label_pen;                     // the frame's and the title block's colour
};

const char USERS_TABLE[] =
    "BLUE 2 7\nGREEN 5 7\nCYAN 5 7\nRED 3 7\nPURPLE 6 7\nBROWN 6 7\nWHITE 1 7\nDGRAY 4 7\nLBLUE 5 7\nLGREEN 5 7\n"
    "LCYAN 5 7\nLRED 5 7\nMAGENTA 6 7\nYELLOW 6 7\nBWHITE 2 7\n";

const PreviewCase PREVIEW_CASES[] = {
    // Pen 1 white (light grey) for carbon, pen 2 blue, pen 4 cyan (its first entry, before
    // light cyan and bright white) for hydrogen, pen 5 red.
    {"data/PLOT.TAB", "data", {{CARBON, 0xAAAAAA}, {NITROGEN, 0x0000AA}, {OXYGEN, 0xAA0000}, {HYDROGEN, 0x00AAAA}}, 0xAAAAAA},
    {"the built-in table", "", {{CARBON, 0xAAAAAA}, {NITROGEN, 0x0000AA}, {OXYGEN, 0xAA0000}, {HYDROGEN, 0x00AAAA}},
     0xAAAAAA},
    // Hydrogen shares pen 2 with nitrogen, which comes first; carbon has pen 4 to itself.
    {"a table of the user's", "users", {{CARBON, 0x555555}, {NITROGEN, 0x0000AA}, {OXYGEN, 0xAA0000}, {HYDROGEN, 0x0000AA}},
     0xAAAAAA},
};

class PlotPreviewColours : public PlotSvg {
protected:
    std::vector<std::string> table_args(const PreviewCase& c) {
        if (std::string(c.table) == "data") return {"--plot-tab", testkit::source_path("data/PLOT.TAB")};
        if (std::string(c.table) == "users") {
            std::ofstream(dir_ + "/mine.tab") << USERS_TABLE;
            return {"--plot-tab", "mine.tab"};
        }
        return {};
    }
};

TEST_F(PlotPreviewColours, EachPenInTheColourOfItsFirstEntry) {
    for (const PreviewCase& c : PREVIEW_CASES) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"--plt", "P.PLT", "--preview", "P.png", "--png", "screen.png"};
        for (const auto& a : table_args(c)) args.push_back(a);
        testkit::Outcome r = plot(args);
        ASSERT_EQ(r.status, 0) << r.err;
        Rgb screen, preview;
        ASSERT_TRUE(read_rgb(dir_ + "/screen.png", screen));
        ASSERT_TRUE(read_rgb(dir_ + "/P.png", preview));

        // Only the pens' colours are on the paper.
        std::set<uint32_t> allowed = {WHITE_PAPER, c.label_pen};
        for (auto [from, to] : c.drawn_as) allowed.insert(to);
        std::set<uint32_t> seen;
        for (int y = 0; y < preview.height; ++y)
            for (int x = 0; x < preview.width; ++x) seen.insert(preview.at(x, y));
        for (uint32_t colour : seen) EXPECT_TRUE(allowed.count(colour)) << std::hex << colour;

        // Where the screen shows one colour over a whole cell, the plot's ink there is that
        // colour's pen (cells of a grid laid over both pictures; the plot maps the screen onto
        // the page whole).
        const int nx = 32, ny = 20;
        std::map<uint32_t, int> cells;
        for (int cy = 0; cy < ny; ++cy) {
            for (int cx = 0; cx < nx; ++cx) {
                std::map<uint32_t, int> on_screen, ink;
                for (int y = cy * screen.height / ny; y < (cy + 1) * screen.height / ny; ++y)
                    for (int x = cx * screen.width / nx; x < (cx + 1) * screen.width / nx; ++x) ++on_screen[screen.at(x, y)];
                if (on_screen.size() != 1 || on_screen.begin()->first == 0) continue;
                const uint32_t colour = on_screen.begin()->first;
                for (int y = cy * preview.height / ny; y < (cy + 1) * preview.height / ny; ++y)
                    for (int x = cx * preview.width / nx; x < (cx + 1) * preview.width / nx; ++x)
                        if (preview.at(x, y) != WHITE_PAPER) ++ink[preview.at(x, y)];
                int all = 0;
                for (auto [k, n] : ink) all += n;
                SCOPED_TRACE("cell " + std::to_string(cx) + "," + std::to_string(cy));
                ASSERT_TRUE(c.drawn_as.count(colour));
                EXPECT_GE(ink[c.drawn_as.at(colour)] * 10, all * 9);
                EXPECT_GT(all, 0);
                ++cells[colour];
            }
        }
        for (auto [from, to] : c.drawn_as) EXPECT_GT(cells[from], 0) << "no cell of screen colour " << std::hex << from;
    }
}

TEST_F(PlotPreviewColours, TheSvgPreviewHasThePensColoursToo) {
    for (const PreviewCase& c : PREVIEW_CASES) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"--plt", "P.PLT", "--preview", "P.svg"};
        for (const auto& a : table_args(c)) args.push_back(a);
        testkit::Outcome r = plot(args);
        ASSERT_EQ(r.status, 0) << r.err;
        // hp2xx's groups, each of one pen's colour; those that hold paths are the pens used.
        const std::string svg = testkit::slurp(dir_ + "/P.svg");
        const std::regex group("<g style=\"stroke:rgb\\(([0-9]+),([0-9]+),([0-9]+)\\);[^\"]*\" >\\s*<path");
        std::set<uint32_t> seen, want = {c.label_pen};
        for (std::sregex_iterator g(svg.begin(), svg.end(), group), last; g != last; ++g)
            seen.insert(uint32_t(std::stoi((*g)[1])) << 16 | uint32_t(std::stoi((*g)[2])) << 8 | uint32_t(std::stoi((*g)[3])));
        for (auto [from, to] : c.drawn_as) want.insert(to);
        EXPECT_EQ(seen, want);
    }
}

}  // namespace
