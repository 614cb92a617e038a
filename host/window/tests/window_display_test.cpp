// The window's parts that need no display: the settings file, the host's own display in the
// EGA planes, picking, turning the view, and the pixel font. Molecules here are made in the
// test (atoms at chosen places), so every expected pixel follows from the window record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "host/window/window.h"

namespace {

namespace fs = std::filesystem;
using namespace host::window;

// ---------------------------------------------------------------------------------------------
// Settings

TEST(WindowSettings, EachLineSetsItsValueOrWarnsAndKeepsIt) {
    struct Case {
        const char* line;
        const char* mol_dir;
        int port, speed;
        const char* device;
        bool warns;
        const char* colour = "element";
    };
    const Case cases[] = {
        {"mol_dir = C:\\MOLS", "C:\\MOLS", 0, 10, "none", false},
        {"  plotter_port=COM2  ", "", 2, 10, "none", false},
        {"plotter_port = 1", "", 1, 10, "none", false},
        {"plotter_port = 3", "", 0, 10, "none", true},
        {"pen_speed = 127", "", 0, 127, "none", false},
        {"pen_speed = 0", "", 0, 10, "none", true},
        {"pen_speed = 12x", "", 0, 10, "none", true},
        {"plotter_device = /dev/ttyS0", "", 0, 10, "/dev/ttyS0", false},
        {"plotter_device =", "", 0, 10, "none", true},
        {"colour = red", "", 0, 10, "none", true},
        {"colour = chain", "", 0, 10, "none", false, "chain"},
        {" colour=hetero", "", 0, 10, "none", false, "hetero"},
        {"no equals sign", "", 0, 10, "none", true},
        {"# mol_dir = C:\\X", "", 0, 10, "none", false},
        {"mol_dir = C:\\A23456789012345678901234567890123456789012345678901234567890",  // 63 characters
         "C:\\A23456789012345678901234567890123456789012345678901234567890", 0, 10, "none", false},
        {"mol_dir = C:\\A234567890123456789012345678901234567890123456789012345678901234", "", 0, 10, "none", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Settings s;
        std::vector<std::string> warnings;
        parse_settings(c.line, "settings", s, warnings);
        EXPECT_EQ(s.mol_dir, c.mol_dir);
        EXPECT_EQ(s.plotter_port, c.port);
        EXPECT_EQ(s.pen_speed, c.speed);
        EXPECT_EQ(s.plotter_device, c.device);
        EXPECT_STREQ(host::colour_scheme_name(s.colour), c.colour);
        ASSERT_EQ(warnings.size(), c.warns ? 1u : 0u);
        if (c.warns) {
            EXPECT_EQ(warnings[0].rfind("settings:1: ", 0), 0u) << warnings[0];
        }
    }
}

TEST(WindowSettings, SavedFileReadsBackAndMissingFileGivesDefaults) {
    fs::path dir = fs::temp_directory_path() / ("molhost-settings-" + std::to_string(getpid()));
    fs::remove_all(dir);
    std::string path = (dir / "molhost" / "settings").string();

    Settings defaults, read;
    std::vector<std::string> warnings;
    std::string error;
    ASSERT_TRUE(load_settings(path, read, warnings, error));
    EXPECT_EQ(format_settings(read), format_settings(defaults));

    Settings s;
    s.mol_dir = "D:\\PLOTS";
    s.plotter_port = 2;
    s.pen_speed = 33;
    s.plotter_device = "pty";
    s.colour = host::ColourScheme::RESIDUE;
    ASSERT_TRUE(save_settings(path, s, error)) << error;  // makes the directory
    ASSERT_TRUE(load_settings(path, read, warnings, error));
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(read.mol_dir, "D:\\PLOTS");
    EXPECT_EQ(read.plotter_port, 2);
    EXPECT_EQ(read.pen_speed, 33);
    EXPECT_EQ(read.plotter_device, "pty");
    EXPECT_EQ(read.colour, host::ColourScheme::RESIDUE);
    EXPECT_FALSE(fs::exists(path + ".new"));

    // A settings path that is a directory cannot be written.
    EXPECT_FALSE(save_settings(dir.string(), s, error));
    EXPECT_FALSE(error.empty());
    fs::remove_all(dir);
}

TEST(WindowSettings, FileLivesUnderTheConfigurationDirectory) {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    std::string saved_xdg = xdg ? xdg : "", saved_home = home ? home : "";
    setenv("XDG_CONFIG_HOME", "/cfg", 1);
    setenv("HOME", "/home/me", 1);
    EXPECT_EQ(default_settings_path(), "/cfg/molhost/settings");
    setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored
    EXPECT_EQ(default_settings_path(), "/home/me/.config/molhost/settings");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(default_settings_path(), "/home/me/.config/molhost/settings");
    if (xdg) setenv("XDG_CONFIG_HOME", saved_xdg.c_str(), 1);
    if (home) setenv("HOME", saved_home.c_str(), 1);
    else unsetenv("HOME");
}

// ---------------------------------------------------------------------------------------------
// The host's display

class HostDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        static bool region = false;
        if (!region) {
            ASSERT_GE(pc::create_region(), 0);
            region = true;
        }
        pc::reset_machine();
        state_.window = host::default_window();
        state_.window.scale = 100;  // 32 columns to the Angstrom
        state_.window_transform = host::identity_transform();
        state_.atom_types = {{"C", 1.7f}, {"H", 1.1f}};
    }
    // A molecule of atoms (x, y, z in Angstrom, type, colour), segment seg.
    void add_molecule(std::vector<host::Atom> atoms, int16_t seg) {
        host::Molecule m;
        m.mol_seg = seg;
        m.atoms = std::move(atoms);
        m.transform = host::identity_transform();
        state_.molecules.push_back(m);
    }
    static host::Atom atom(float x, float y, float z, int16_t type, int8_t colour) {
        host::Atom a;
        a.x = x;
        a.y = y;
        a.z = z;
        a.type = type;
        a.colour = colour;
        return a;
    }
    // Screen column and row of a point in the common frame, with the programs' scales.
    double column(double x) const { return (0 + 639) / 2 + std::trunc(x * 400) * state_.window.scale * 210.0 / 262144.0; }
    double row(double y) const { return 349 - ((0 + 350) / 2 + std::trunc(y * 400) * state_.window.scale * 158.0 / 262144.0); }

    host::HostState state_;
};

TEST_F(HostDisplay, DiscsSitWhereTheProgramsProjectAndTheFrontOneHides) {
    // Carbon (grey) at the centre, hydrogen (white) 0.3 Angstrom right and in front of it, an
    // oxygen-red atom of the second molecule away to the upper left.
    add_molecule({atom(0, 0, 0, 1, 8), atom(0.3f, 0, 1, 2, 15)}, 0x3100);
    add_molecule({atom(-2, 1.5f, 0, 1, 4)}, 0x3200);
    std::vector<Disc> discs = project_atoms(state_);
    ASSERT_EQ(discs.size(), 3u);
    EXPECT_NEAR(discs[0].x, column(0), 1e-9);
    EXPECT_NEAR(discs[2].x, column(-2), 1e-9);
    EXPECT_NEAR(discs[2].row, row(1.5), 1e-9);
    EXPECT_EQ(discs[2].molecule, 2);
    EXPECT_EQ(discs[2].mol_seg, 0x3200);
    // Discs are round on the monitor: fewer lines than columns.
    EXPECT_NEAR(discs[0].ry / discs[0].rx, 158.0 / 210.0, 1e-9);

    pc::set_ega_plane_byte(0, 0x8000 + 5, 0xA5);  // page 1 must stay as it was
    draw_host_display(0, discs, {}, {});
    EXPECT_EQ(pc::ega_pixel(0, int(column(-2)), int(row(1.5))), 4);
    EXPECT_EQ(pc::ega_pixel(0, int(column(0.3)), int(row(0))), 15);   // hydrogen in front
    EXPECT_EQ(pc::ega_pixel(0, int(column(0) - discs[0].rx * 0.6), int(row(0))), 8);  // carbon beside it
    EXPECT_EQ(pc::ega_pixel(0, 2, 2), 0);
    EXPECT_EQ(pc::ega_plane_byte(0, 0x8000 + 5), 0xA5);

    // Picking: the front-most disc under the point; the nearest close by; nothing far away.
    EXPECT_EQ(pick_disc(discs, column(0.15), row(0)), 1);
    EXPECT_EQ(pick_disc(discs, column(-2), row(1.5)), 2);
    EXPECT_EQ(pick_disc(discs, column(-2) + discs[2].rx + 3, row(1.5)), 2);
    EXPECT_EQ(pick_disc(discs, 630, 340), -1);
}

TEST_F(HostDisplay, MarksAreRingsWithTheirNumberAndGoWithTheMark) {
    add_molecule({atom(0, 0, 0, 1, 2)}, 0x3100);
    std::vector<Disc> discs = project_atoms(state_);
    auto count = [](uint8_t colour) {
        int n = 0;
        for (int r = 0; r < 350; ++r)
            for (int x = 0; x < 640; ++x) n += pc::ega_pixel(1, x, r) == colour;
        return n;
    };
    draw_host_display(1, discs, {}, {{0x3100, 0, 11, 111}});
    int ring = count(14), label = count(15);
    EXPECT_GT(ring, 50);
    EXPECT_GT(label, 5);
    // The label is the number 2 (mark 11: the second atom of a measurement).
    int lit = 0;
    for (int c = 0; c < GLYPH_WIDTH; ++c)
        for (int r = 0; r < GLYPH_HEIGHT; ++r) lit += glyph_pixel('2', c, r);
    EXPECT_EQ(label, lit);
    // A mark of another molecule shows nothing; without marks nothing is yellow.
    draw_host_display(1, discs, {}, {{0x3200, 0, 10, 111}});
    EXPECT_EQ(count(14), 0);
    draw_host_display(1, discs, {}, {});
    EXPECT_EQ(count(14), 0);
    EXPECT_EQ(count(15), 0);
}

TEST_F(HostDisplay, BondsJoinNeighboursOnly) {
    // Methane: C-H 1.09 Angstrom, H...H 1.78 Angstrom apart (not bonded).
    const float d = 1.09f / std::sqrt(3.0f);
    add_molecule({atom(0, 0, 0, 1, 8), atom(d, d, d, 2, 15), atom(-d, -d, d, 2, 15), atom(-d, d, -d, 2, 15),
                  atom(d, -d, -d, 2, 15)},
                 0x3100);
    auto bonds = find_bonds(state_, 0);
    EXPECT_EQ(bonds, (std::vector<std::pair<int, int>>{{0, 1}, {0, 2}, {0, 3}, {0, 4}}));
    EXPECT_TRUE(find_bonds(state_, 1).empty());
}

TEST_F(HostDisplay, TurningBringsTheFrontRightOrDownAndFullTurnsReturn) {
    add_molecule({atom(0, 0, 2, 1, 2), atom(0, 0, -2, 1, 4)}, 0x3100);
    View view = view_of(state_);
    turn_view(view, 90, 0, state_);
    auto discs = project_atoms(state_);
    EXPECT_GT(discs[0].x, discs[1].x + 100);  // the front atom went right
    EXPECT_GT(int32_t(state_.window.scale), 0);  // a copy: the record field is packed
    reset_view(view, state_);
    turn_view(view, 0, 90, state_);
    discs = project_atoms(state_);
    EXPECT_GT(discs[0].row, discs[1].row + 100);  // the front atom went down

    // Many small turns keep the view a rotation, and a whole turn comes back to the start.
    reset_view(view, state_);
    for (int i = 0; i < 36; ++i) turn_view(view, 10, 10, state_);
    for (int r = 0; r < 3; ++r) {
        double len = 0;
        for (int k = 0; k < 3; ++k) len += std::pow(host::transform_element(state_.window_transform, r, k) / 1073741824.0, 2);
        EXPECT_NEAR(len, 1.0, 1e-8) << "row " << r;
    }
    reset_view(view, state_);
    for (int i = 0; i < 36; ++i) turn_view(view, 10, 0, state_);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(host::transform_element(state_.window_transform, r, c) / 1073741824.0, r == c ? 1.0 : 0.0, 1e-7)
                << "element " << r << "," << c;
}

TEST_F(HostDisplay, ZoomAndShiftSetTheWindowRecordAndResetReturnsToTheFit) {
    add_molecule({atom(-1, 0, 0, 1, 2), atom(1, 0, 0, 1, 4)}, 0x3100);
    View view = view_of(state_);
    reset_view(view, state_);
    const int32_t fitted = state_.window.scale;
    ASSERT_GT(fitted, 1);
    double span = project_atoms(state_)[1].x - project_atoms(state_)[0].x;

    // The zoom multiplies the fitted scale, and the discs' distance with it.
    zoom_view(view, 2.0, state_);
    EXPECT_EQ(int32_t(state_.window.scale), fitted * 2);
    auto discs = project_atoms(state_);
    EXPECT_NEAR(discs[1].x - discs[0].x, 2 * span, 1.0);
    // A turn keeps the zoom: the fit is made anew and zoomed.
    turn_view(view, 0, 0, state_);
    EXPECT_EQ(int32_t(state_.window.scale), fitted * 2);
    // Within bounds, however far the user zooms.
    for (int i = 0; i < 20; ++i) zoom_view(view, 2.0, state_);
    EXPECT_EQ(int32_t(state_.window.scale), int32_t(std::floor(fitted * MAX_ZOOM)));
    for (int i = 0; i < 40; ++i) zoom_view(view, 0.5, state_);
    EXPECT_EQ(int32_t(state_.window.scale), int32_t(std::floor(fitted * MIN_ZOOM)));

    // A shift of 100 columns right and 50 rows down moves every disc as far, in the window
    // transform's translation, and leaves the scale alone.
    reset_view(view, state_);
    auto before = project_atoms(state_);
    shift_view(view, 100, 50, state_);
    EXPECT_EQ(int32_t(state_.window.scale), fitted);
    EXPECT_GT(int(state_.window_transform.translation[0]), 0);
    EXPECT_LT(int(state_.window_transform.translation[1]), 0);  // y points up
    auto after = project_atoms(state_);
    EXPECT_NEAR(after[0].x - before[0].x, 100, 1.0);
    EXPECT_NEAR(after[0].row - before[0].row, 50, 1.0);
    // A shift never takes the picture further than a screen away.
    for (int i = 0; i < 20; ++i) shift_view(view, 1000, 0, state_);
    EXPECT_LE(project_atoms(state_)[0].x, before[0].x + 640 + 1);

    reset_view(view, state_);
    EXPECT_EQ(int32_t(state_.window.scale), fitted);
    EXPECT_EQ(int(state_.window_transform.translation[0]), 0);
    EXPECT_EQ(int(state_.window_transform.translation[1]), 0);
}

// ---------------------------------------------------------------------------------------------
// The font

TEST(WindowFont, EveryPrintableCharacterHasItsOwnGlyph) {
    std::set<std::string> seen;
    for (int ch = 0x21; ch <= 0x7E; ++ch) {
        std::string bits;
        for (int r = 0; r < GLYPH_HEIGHT; ++r)
            for (int c = 0; c < GLYPH_WIDTH; ++c) bits += glyph_pixel(char(ch), c, r) ? '#' : '.';
        SCOPED_TRACE(std::string(1, char(ch)));
        EXPECT_NE(bits.find('#'), std::string::npos);
        EXPECT_TRUE(seen.insert(bits).second) << "the same glyph as another character";
    }
    for (int r = 0; r < GLYPH_HEIGHT; ++r)
        for (int c = 0; c < GLYPH_WIDTH; ++c) EXPECT_FALSE(glyph_pixel(' ', c, r));
}

}  // namespace
