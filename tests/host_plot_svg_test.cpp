// The pieces of the plotter SVG: the pen table as the host reads it (against the program's
// rules), the HP-GL reader, the Hershey font (Debian's hershey-fonts-data) and labels laid out
// as the plotter lays them out, the layers named after the pen passes, and the pen-up travel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>

#include "host/core/hershey.h"
#include "host/run/job.h"  // BUILT_IN_PLOT_TAB
#include "host/core/svg.h"
#include "tests/testkit.h"

namespace {

using host::PenSelection;
using host::PlotLayer;
using host::PlotPoint;
using host::Stroke;

// The built-in table with one line replaced (or removed, for ""), and its setting.
std::string table_with(const std::string& line, const std::string& instead, const std::string& setting = "TITLE ON\n") {
    std::string t = host::BUILT_IN_PLOT_TAB;
    // Only the records are kept: everything from the first TITLE on is cut off, and the setting
    // passed in takes its place. An empty setting leaves a table of records alone.
    t = t.substr(0, t.find("TITLE"));
    if (!line.empty()) {
        // The line has to match a whole record, so it is looked for at the very start or between
        // two newlines. A plain search for "BLUE 2 7" could stop inside "LBLUE 2 7" and change the
        // wrong record.
        size_t at = t.rfind(line + "\n", 0) == 0 ? 0 : t.find("\n" + line + "\n");
        // The search found the newline before the record; one step on is the record's first
        // character.
        if (at != 0 && at != std::string::npos) ++at;
        EXPECT_NE(at, std::string::npos) << line;
        // The count takes in the record's own newline, so an empty replacement removes the record
        // without leaving a blank line.
        t.replace(at, line.size() + 1, instead.empty() ? "" : instead + "\n");
    }
    return t + setting;
}

// Keeps the order of the slots, so one comparison checks both the pairs and the pass order.
std::vector<std::pair<int, int>> colours_and_pens(const host::PenTable& t) {
    std::vector<std::pair<int, int>> v;
    for (const auto& e : t.slots) v.push_back({e.colour, e.pen});
    return v;
}

// Turns strokes into nested pairs, which compare with == and <; either_way needs the ordering for
// its multiset.
std::vector<std::vector<std::pair<double, double>>> points_of(const std::vector<Stroke>& strokes) {
    std::vector<std::vector<std::pair<double, double>>> v;
    for (const Stroke& s : strokes) {
        v.emplace_back();
        for (const PlotPoint& p : s.points) v.back().push_back({p.x, p.y});
    }
    return v;
}

// ---------------------------------------------------------------------------------------------
// The pen table

TEST(PlotPenTable, TheBuiltInTableInPassOrderAndThePensColours) {
    host::PenTable t;
    std::string error;
    ASSERT_TRUE(host::read_pen_table(host::BUILT_IN_PLOT_TAB, t, error)) << error;
    // Pen 0 (colour 0, which no record names) first, then the pens up, equal pens in colour order.
    const std::vector<std::pair<int, int>> order = {{0, 0},  {7, 1},  {8, 1},  {1, 2},  {9, 2},  {2, 3},
                                                    {10, 3}, {3, 4},  {11, 4}, {15, 4}, {4, 5},  {12, 5},
                                                    {5, 6},  {6, 6},  {13, 6}, {14, 6}};
    EXPECT_EQ(colours_and_pens(t), order);
    EXPECT_EQ(t.label_pen, 1);
    EXPECT_TRUE(t.title_block);
    EXPECT_EQ(t.slots[3].name, "BLUE");
    EXPECT_EQ(t.slots[3].line_type, -1);  // 7: solid
    // Each pen in the colour of its first slot: pen 4 serves cyan, light cyan and bright white.
    const int want[] = {-1, 7, 1, 2, 3, 4, 5, -1};
    // Pen 0 is checked against colour 0 directly, so want[0] is not used. No record of the table
    // gives pen 7, and its answer is -1.
    for (int pen = 0; pen < 8; ++pen) EXPECT_EQ(host::pen_colour(t, pen), pen == 0 ? 0 : want[pen]) << pen;
    // Pens 1 to 6 get an instruction each, with the RGB of the colour pen_colour gives: pen 1 has
    // colour 7, hence 170,170,170, and pen 5 has colour 4, hence 170,0,0. Pen 0 gets none.
    EXPECT_EQ(host::pen_colour_instructions(t),
              "PC1,170,170,170;PC2,0,0,170;PC3,0,170,0;PC4,0,170,170;PC5,170,0,0;PC6,170,0,170;");

    // data/PLOT.TAB is the same table.
    host::PenTable file;
    ASSERT_TRUE(host::read_pen_table(testkit::slurp(testkit::source_path("data/PLOT.TAB")), file, error)) << error;
    EXPECT_EQ(colours_and_pens(file), order);
    EXPECT_EQ(host::pen_colour_instructions(file), host::pen_colour_instructions(t));
}

// Each case changes one thing in the built-in table. The label pen follows the WHITE record: the
// later LIGHT_GREY 4 moves it from 1 to 4, and pen 70001 comes out as 70001 - 65536 = 4465.
TEST(PlotPenTable, RecordsAndSettingsAsTheProgramReadsThem) {
    struct Case {
        const char* what;
        std::string text;
        bool ok;
        int label_pen;
        bool title_block;
        const char* says;
    } cases[] = {
        {"a later record replaces", table_with("DGRAY 1 7", "LIGHT_GREY 4 7"), true, 4, true, ""},
        {"TITLE OFF", table_with("", "", "TITLE OFF\n"), true, 1, false, ""},
        {"OFF TITLE", table_with("", "", "OFF TITLE\n"), true, 1, true, ""},
        {"no setting", table_with("", "", ""), true, 1, true, ""},
        {"a second word too long to be OFF", table_with("", "", "TITLE OFFOFF\n"), true, 1, true, ""},
        {"^Z ends the text", table_with("", "", "\x1aTITLE OFF\n"), true, 1, true, ""},
        {"a pen kept to 16 bits", table_with("WHITE 1 7", "WHITE 70001 7"), true, 70001 - 65536, true, ""},
        {"fourteen records", table_with("BLUE 2 7", "", ""), false, 0, true, "record 15"},
        {"a colour in lower case", table_with("WHITE 1 7", "white 1 7"), false, 0, true, "(white)"},
        {"a pen that is no number", table_with("BLUE 2 7", "BLUE 2x 7"), false, 0, true, "record 1 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host::PenTable t;
        std::string error;
        // The assertion is fatal: one wrong verdict ends the whole test, not just its case.
        ASSERT_EQ(host::read_pen_table(c.text, t, error), c.ok) << error;
        if (!c.ok) {
            // For a refused table only a part of the message is compared; the label_pen and
            // title_block given in its row are not looked at.
            EXPECT_NE(error.find(c.says), std::string::npos) << error;
            continue;
        }
        EXPECT_EQ(t.label_pen, c.label_pen);
        EXPECT_EQ(t.title_block, c.title_block);
    }
    // The name a record gives is the one its colour keeps.
    host::PenTable t;
    std::string error;
    ASSERT_TRUE(host::read_pen_table(table_with("LBLUE 2 7", "SKY_BLUE 7 3"), t, error));
    // Pen 7 is higher than the pens of the other records, so the changed record sorts last and
    // back() finds it. Its line type 3 is kept as 3, whereas 7 is read as -1.
    EXPECT_EQ(t.slots.back().name, "SKY_BLUE");
    EXPECT_EQ(t.slots.back().pen, 7);
    EXPECT_EQ(t.slots.back().line_type, 3);
    // A negative pen sorts before pen 0.
    ASSERT_TRUE(host::read_pen_table(table_with("RED 5 7", "RED -2 7"), t, error));
    // Colour 4 is RED's. Pens are compared as signed numbers, so -2 comes ahead of colour 0 with
    // its pen 0.
    EXPECT_EQ(t.slots.front().colour, 4);
}

// ---------------------------------------------------------------------------------------------
// HP-GL

TEST(PlotHpgl, StrokesOfEachPenSelectionInTheirOrder) {
    const std::string plot =
        "\x1b.@;0:\x1b.I81;;17:\x1b.N;19:IN;VS10;SP1;PU0,0;PD0,0,0,100,100,100;SP2;LT;PU;PU1719,226;PD1719,226;PU;"
        "PU171,22;PD206,22;PU;PU0,0;PD10,0;PD10,10;PU;PR5,5;PD5,0;PA0,0;PU;SP0;";
    std::vector<PenSelection> s;
    std::string error;
    ASSERT_TRUE(host::read_hpgl(plot, s, error)) << error;
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].pen, 1);
    EXPECT_EQ(s[1].pen, 2);
    EXPECT_EQ(s[2].pen, 0);
    using P = std::vector<std::pair<double, double>>;
    // A stroke opens with the point where the pen goes down, and the pairs of the PD follow.
    // PD0,0,0,100,100,100 after PU0,0 therefore gives 0,0 twice, then 0,100 and 100,100.
    EXPECT_EQ(points_of(s[0].strokes), (std::vector<P>{{{0, 0}, {0, 0}, {0, 100}, {100, 100}}}));
    // In the last stroke PR5,5 moves the raised pen from 10,10 to 15,15, PD5,0 is still relative
    // and draws to 20,15, and PA0,0 draws on to the absolute 0,0 because the pen is still down.
    EXPECT_EQ(points_of(s[1].strokes), (std::vector<P>{{{1719, 226}, {1719, 226}},  // a dot
                                                       {{171, 22}, {206, 22}},
                                                       {{0, 0}, {10, 0}, {10, 10}},  // one pen-down line
                                                       {{15, 15}, {20, 15}, {0, 0}}}));
    // SP0 opens a selection of its own although nothing is drawn after it, so a reader of the
    // result must expect selections without strokes.
    EXPECT_TRUE(s[2].strokes.empty());
}

TEST(PlotHpgl, LabelsTakeTheirSizeSlantAndDirectionAndMoveThePen) {
    const std::string plot =
        "IN;SP1;SL0.400000;SI0.200000,0.400000;PU1376,452;LBVeridan II\x03SL0.000000;SI0.2,0.2;PU1032,203;"
        "LBA;SP9;B\x03PD;PD300,203;PU;DI0,1;LBup\x03";
    std::vector<PenSelection> s;
    std::string error;
    ASSERT_TRUE(host::read_hpgl(plot, s, error)) << error;
    // A label's text runs to its \x03, semicolons included, so "SP9;" inside it is text and the
    // plot keeps its single selection.
    ASSERT_EQ(s.size(), 1u) << "an SP in a label's text selects nothing";
    ASSERT_EQ(s[0].labels.size(), 3u);
    const host::PlotLabel& a = s[0].labels[0];
    EXPECT_EQ(a.text, "Veridan II");
    EXPECT_EQ(a.at.x, 1376);
    EXPECT_EQ(a.at.y, 452);
    EXPECT_DOUBLE_EQ(a.slant, 0.4);
    EXPECT_DOUBLE_EQ(a.width_cm, 0.2);
    EXPECT_DOUBLE_EQ(a.height_cm, 0.4);
    EXPECT_EQ(s[0].labels[1].text, "A;SP9;B");
    // The second SI replaced the first: size and slant are those in force when the label is met.
    EXPECT_DOUBLE_EQ(s[0].labels[1].height_cm, 0.2);
    // The pen stands after the seventh cell of 1.5 x 0.2 cm (120 units) when it goes down.
    ASSERT_EQ(s[0].strokes.size(), 1u);
    // "A;SP9;B" has seven characters, so the label that began at 1032 leaves the pen at 1032 + 840
    // = 1872. The bare PD starts the stroke there and PD300,203 adds its second point.
    EXPECT_EQ(points_of(s[0].strokes)[0], (std::vector<std::pair<double, double>>{{1032 + 7 * 120, 203}, {300, 203}}));
    // For each label, the number of the selection's strokes that come before it: the first two
    // precede the only stroke, the third follows it.
    EXPECT_EQ(s[0].label_at, (std::vector<size_t>{0, 0, 1}));
    EXPECT_DOUBLE_EQ(s[0].labels[2].run, 0);
    EXPECT_DOUBLE_EQ(s[0].labels[2].rise, 1);
}

// Places in the messages are byte offsets counted from 0: in "IN;SP1;CI100;" the C of CI is byte
// 7. A label without its end is reported at the L of its LB, byte 3, not where the text runs out.
TEST(PlotHpgl, WhatNoPlotOfOursHoldsIsRefusedWithItsPlace) {
    struct Case {
        const char* plot;
        const char* says;
    } cases[] = {
        {"IN;SP1;CI100;", "byte 7: the instruction CI"},
        {"IN;LBno end", "byte 3: a label without its end"},
        {"IN;PU1,2,3;", "odd number of coordinates"},
        {"\x1b.@;0", "device-control sequence without its end"},
        {"IN;PU1,2;7", "byte 9: no HP-GL instruction"},
        {"IN;PU1,-;", "not a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plot);
        std::vector<PenSelection> s;
        std::string error;
        EXPECT_FALSE(host::read_hpgl(c.plot, s, error));
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}

// ---------------------------------------------------------------------------------------------
// The Hershey font and labels

class Hershey : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests of this fixture and of
    // PlotLayers can rely on a font that has been read.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(host::read_hershey_font(host::HERSHEY_ROMAN_SIMPLEX, font_, error)) << error;
    }
    // The extent of a label's strokes.
    static void extent(const std::vector<Stroke>& strokes, double& x0, double& y0, double& x1, double& y1) {
        // The box starts inside out, so the first point sets all four sides. Without any point it
        // stays infinite, and a comparison with real coordinates fails.
        x0 = y0 = INFINITY;
        x1 = y1 = -INFINITY;
        for (const Stroke& s : strokes)
            for (const PlotPoint& p : s.points) {
                x0 = std::min(x0, p.x), y0 = std::min(y0, p.y);
                x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
            }
    }
    host::HersheyFont font_;
};

TEST_F(Hershey, TheRomanSimplexFileReadsAsTheFontShipsIt) {
    // Glyphs are held from the space on, so a character's index is its code less 32; the 95 glyphs
    // reach up to '~'.
    const host::HersheyGlyph& h = font_.glyphs['H' - 32];
    EXPECT_EQ(h.left, -11);
    EXPECT_EQ(h.right, 11);
    using S = std::vector<std::pair<int, int>>;
    // In the font y grows downward: the H reaches from -12 at its top to 9 at its base line. On
    // the plot y grows upward, so laying out a label has to turn the letters over.
    EXPECT_EQ(h.strokes, (std::vector<S>{{{-7, -12}, {-7, 9}}, {{7, -12}, {7, 9}}, {{-7, -2}, {7, -2}}}));
    EXPECT_TRUE(font_.glyphs[0].strokes.empty());  // the space
    EXPECT_FALSE(font_.glyphs['~' - 32].strokes.empty());

    // A glyph may run over lines; a file cut short is refused.
    host::HersheyFont f;
    std::string error, file;
    // The count 6 takes in the JZ pair of side limits, and the line breaks after two pairs.
    // Coordinates are letters less 'R', so F is -12, and the pair " R" lifts the pen; that makes
    // two strokes. The other 94 glyphs have only their limits.
    for (int g = 0; g < 95; ++g) file += g == 1 ? "    1  6JZRF\nRR RRFSF\n" : "    1  1JZ\n";
    ASSERT_TRUE(host::parse_hershey_font(file, f, error)) << error;
    EXPECT_EQ(f.glyphs[1].strokes, (std::vector<S>{{{0, -12}, {0, 0}}, {{0, -12}, {1, -12}}}));
    // Half of the 1056 bytes is 528, which falls exactly between two glyphs, after the 47th. Each
    // line left is well formed, so the file can only be refused for having too few glyphs.
    EXPECT_FALSE(host::parse_hershey_font(file.substr(0, file.size() / 2), f, error));
    EXPECT_NE(error.find("ends after"), std::string::npos) << error;
}

TEST_F(Hershey, LabelsStandInThePlottersCharacterCells) {
    struct Case {
        const char* what;
        host::PlotLabel label;
        double x0, y0, x1, y1;  // the capitals' extent
        double end_x, end_y;
    };
    // All labels start at 1000,500 with characters of 0.2 x 0.4 cm, which is 80 x 160 units at 400
    // units to the centimetre; run and rise give the direction of writing.
    auto label = [](const char* text, double slant, double run, double rise) {
        host::PlotLabel l;
        l.text = text;
        l.at = {1000, 500};
        l.width_cm = 0.2;
        l.height_cm = 0.4;
        l.slant = slant;
        l.run = run;
        l.rise = rise;
        return l;
    };
    // In "HH" the second letter starts one cell on, at 1120, and its right stem stands at 1200,
    // while the pen ends after the full cell, at 1240. The end point is therefore not the edge of
    // the letters.
    const Case cases[] = {
        // A capital H is the character's width (80 units) and height (160); a cell is 120 wide.
        {"H", label("H", 0, 1, 0), 1000, 500, 1080, 660, 1120, 500},
        {"HH", label("HH", 0, 1, 0), 1000, 500, 1200, 660, 1240, 500},
        // Slanted by 0.4: the top of the H moves 64 units to the right.
        {"slanted", label("H", 0.4, 1, 0), 1000, 500, 1144, 660, 1120, 500},
        // Written upward (DI 0,1): the tops of the letters point to the left.
        {"upward", label("H", 0, 0, 1), 840, 500, 1000, 580, 1000, 620},
        // A carriage return and a line feed: the second line two heights lower, at the start.
        {"two lines", label("H\r\nH", 0, 1, 0), 1000, 180, 1080, 660, 1120, 180},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Stroke> strokes;
        PlotPoint end = host::label_strokes(font_, c.label, strokes);
        double x0, y0, x1, y1;
        extent(strokes, x0, y0, x1, y1);
        EXPECT_NEAR(x0, c.x0, 1e-9);
        EXPECT_NEAR(y0, c.y0, 1e-9);
        EXPECT_NEAR(x1, c.x1, 1e-9);
        EXPECT_NEAR(y1, c.y1, 1e-9);
        EXPECT_NEAR(end.x, c.end_x, 1e-9);
        EXPECT_NEAR(end.y, c.end_y, 1e-9);
        // label_end is given no font, so the pen's end must follow from the text, size and
        // direction alone. It has to agree with label_strokes, or what is drawn after a label
        // would start in the wrong place.
        PlotPoint bare = host::label_end(c.label);
        EXPECT_NEAR(bare.x, end.x, 1e-9);
        EXPECT_NEAR(bare.y, end.y, 1e-9);
    }
    // Descenders go below the base line; a character the font lacks keeps its blank cell.
    std::vector<Stroke> strokes;
    PlotPoint end = host::label_strokes(font_, label("g\xe9", 0, 1, 0), strokes);
    double x0, y0, x1, y1;
    extent(strokes, x0, y0, x1, y1);
    EXPECT_LT(y0, 500);
    // Two cells of 120 from 1000: the character without a glyph draws nothing but still moves the
    // pen.
    EXPECT_NEAR(end.x, 1240, 1e-9);
}

// ---------------------------------------------------------------------------------------------
// Layers

class PlotLayers : public Hershey {
protected:
    // The strokes are 5 long and start at 0, 1, 2 and so on, so both their number and their
    // coordinates tell one selection from another.
    static PenSelection selection(int pen, int strokes) {
        PenSelection s;
        s.pen = pen;
        for (int k = 0; k < strokes; ++k) s.strokes.push_back({{{double(k), 0}, {double(k) + 5, 0}}});
        return s;
    }
    static std::vector<std::string> labels(const std::vector<PlotLayer>& layers) {
        std::vector<std::string> v;
        for (const PlotLayer& l : layers) v.push_back(l.label);
        return v;
    }
};

TEST_F(PlotLayers, EachPassIsALayerNamedByItsPenAndColour) {
    host::PenTable builtin, shared, untitled;
    std::string error;
    ASSERT_TRUE(host::read_pen_table(host::BUILT_IN_PLOT_TAB, builtin, error));
    ASSERT_TRUE(host::read_pen_table(table_with("RED 5 7", "RED 2 7"), shared, error));
    ASSERT_TRUE(host::read_pen_table(table_with("", "", "TITLE OFF\n"), untitled, error));
    // A title is a pass of pen 1 without strokes. labels and label_at run in parallel, so the
    // label pushed needs its entry there too; 0 puts it ahead of any stroke.
    PenSelection title = selection(1, 0);
    title.labels.push_back({});
    title.labels.back().text = "T";
    title.label_at.push_back(0);
    struct Case {
        const char* what;
        const host::PenTable* table;
        // Colours used in the drawing, in any order and with repeats: {8, 1, 1, 4, 15, 8} means
        // passes for 8, 1, 15 and 4, the order of the table's slots.
        std::vector<int> used;
        std::vector<PenSelection> plot;
        std::vector<std::string> want;
        std::vector<int> colours;
    } cases[] = {
        {"caffeine with the built-in table", &builtin, {8, 1, 1, 4, 15, 8},
         {title, selection(1, 1), selection(1, 3), selection(2, 2), selection(4, 2), selection(5, 1), selection(1, 4),
          selection(0, 0)},
         {"1 WHITE frame and title", "1 DGRAY", "2 BLUE", "4 BWHITE", "5 RED", "1 WHITE title block"},
         {7, 7, 1, 3, 4, 7}},
        {"two passes of one pen", &shared, {1, 4},
         {selection(1, 1), selection(2, 2), selection(2, 2), selection(1, 4), selection(0, 0)},
         {"1 WHITE frame", "2 BLUE", "2 RED", "1 WHITE title block"},
         {7, 1, 1, 7}},
        {"a title and no frame", &builtin, {1},
         {title, selection(2, 2), selection(1, 4), selection(0, 0)},
         {"1 WHITE title", "2 BLUE", "1 WHITE title block"},
         {7, 1, 7}},
        {"no title, no frame, no title block; colour 0 passes with pen 0", &untitled, {0, 1},
         {selection(0, 0), selection(2, 2), selection(0, 0)},
         {"2 BLUE"},
         {1}},
        {"selections the table does not give", &builtin, {1},
         {selection(3, 2), selection(2, 2), selection(1, 4), selection(0, 0)},
         {"3 PEN", "2 PEN", "1 PEN"},
         {2, 1, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The plot holds only pen numbers, so the names come from walking the table's used colours
        // beside the selections. Title and frame share one layer, and pen 0 selections without
        // strokes give none. Where the pens do not match the table, the layers are called PEN.
        std::vector<PlotLayer> layers = host::plot_layers(c.plot, *c.table, c.used, font_);
        EXPECT_EQ(labels(layers), c.want);
        std::vector<int> colours;
        for (const PlotLayer& l : layers) colours.push_back(l.colour);
        // A layer's colour is that of its pen, not of the pass: "4 BWHITE" comes out as 3, since
        // cyan is pen 4's first slot, and "2 RED" in the shared table as 1, BLUE's colour.
        EXPECT_EQ(colours, c.colours);
    }
    // The title's letters come first in their layer, then the frame's stroke.
    std::vector<PlotLayer> layers = host::plot_layers(cases[0].plot, builtin, cases[0].used, font_);
    ASSERT_EQ(layers[0].strokes.size(), 3u);  // T is two strokes; the frame's stroke follows
    EXPECT_EQ(points_of({layers[0].strokes[2]}), points_of(selection(1, 1).strokes));
}

// ---------------------------------------------------------------------------------------------
// Pen-up travel

std::multiset<std::vector<std::pair<double, double>>> either_way(const std::vector<PlotLayer>& layers) {
    // Of a stroke and its reverse the smaller is stored, so a stroke drawn backwards counts as the
    // same one. The multiset ignores order but keeps repeats, so a lost or doubled stroke still
    // shows.
    std::multiset<std::vector<std::pair<double, double>>> out;
    for (const PlotLayer& l : layers)
        for (auto p : points_of(l.strokes)) {
            auto r = p;
            std::reverse(r.begin(), r.end());
            out.insert(std::min(p, r));
        }
    return out;
}

TEST(PlotTravel, RowsInAnyOrderBecomeTheBoustrophedon) {
    // Ten rows, 100 long and 1 apart, every one left to right, shuffled: the shortest way up
    // runs them alternately, 1 unit between rows.
    PlotLayer layer;
    layer.pen = 1;
    for (int y = 0; y < 10; ++y) layer.strokes.push_back({{{0, double(y)}, {100, double(y)}}});
    std::shuffle(layer.strokes.begin(), layer.strokes.end(), std::mt19937(7));
    std::vector<PlotLayer> layers = {layer};
    // Travel and strokes are taken beforehand because shorten_travel changes the layers in place.
    const double before = host::pen_up_travel(layers);
    const auto strokes = either_way(layers);
    host::shorten_travel(layers);
    EXPECT_GT(before, 100);
    // Ten rows leave nine gaps of 1 unit each, and a way back from the last row is not counted.
    // Reaching 9 takes both reordering the rows and turning every second one round.
    EXPECT_DOUBLE_EQ(host::pen_up_travel(layers), 9);
    EXPECT_EQ(either_way(layers), strokes);
}

TEST(PlotTravel, LayersKeepTheirOrderAndTheirStrokesAndNeverGrow) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        std::mt19937 gen(seed);
        std::uniform_real_distribution<double> u(0, 10000);
        std::vector<PlotLayer> layers(3);
        for (int k = 0; k < 3; ++k) {
            layers[size_t(k)].pen = k + 1;
            for (int n = 0; n < 400; ++n) {
                double x = u(gen), y = u(gen);
                // A level line up to 200 units long, short against the page of 10000, so most of
                // the travel lies between strokes and depends on their order.
                Stroke s{{{x, y}, {x + u(gen) / 50, y}}};
                if (n % 7 == 0) s.points.push_back({x, y + 30});  // a polyline
                // This replaces the points, polyline included: where n divides by both 7 and 11,
                // as for 0 and 77, the stroke is a dot.
                if (n % 11 == 0) s.points = {{x, y}, {x, y}};     // a dot
                layers[size_t(k)].strokes.push_back(s);
            }
        }
        const double before = host::pen_up_travel(layers);
        auto kept = layers;
        host::shorten_travel(layers);
        // Standard libraries may draw different numbers from uniform_real_distribution, so the
        // test sets a bound, a quarter of the travel before, and not an exact length.
        EXPECT_LT(host::pen_up_travel(layers), before / 4);
        for (size_t k = 0; k < 3; ++k) {
            EXPECT_EQ(layers[k].pen, kept[k].pen);
            // Layers are compared one at a time: a stroke that had moved to another layer, and so
            // to another pen, would pass a comparison of all of them together.
            EXPECT_EQ(either_way({layers[k]}), either_way({kept[k]}));
        }
    }
}

}  // namespace
