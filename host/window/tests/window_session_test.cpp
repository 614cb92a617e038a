// molhost window driven as a person would: a virtual X server (Xvfb), keys and clicks from
// xdotool, screenshots the window writes itself (F12). The session runs the real programs on a
// real molecule file (chemical-structures-data: amino_acids/D-alanine.cml) and its results are
// compared with the scripted commands' results for the same molecule.
#include "host/window/tests/session_harness.h"

namespace {

using namespace window_test;

// The screen picture in the window is the picture the scripted run draws; two atoms clicked on
// the host's display measure what the scripted measure gives for the same two atoms.
TEST_F(WindowSession, ScreenPictureAndPickedDistanceMatchTheScriptedRuns) {
    auto child = start({});
    ASSERT_TRUE(child->wait_for("idle"));
    std::string id = window_id();
    ASSERT_FALSE(id.empty());

    key(id, "s");
    ASSERT_TRUE(child->wait_for("wait menu spacefill"));
    key(id, "1");
    ASSERT_TRUE(child->wait_for("wait continue spacefill"));
    std::string picture = shot(*child, id);

    // The scripted picture of the same molecule, at the monitor's aspect (640 x 465).
    std::string reference = (dir_ / "scripted.png").string();
    ASSERT_EQ(std::system((LSAN + " " + BIN + "/molhost spacefill " + MOLECULE + " --png " + reference + " >/dev/null").c_str()), 0);
    Image in_window, scripted;
    ASSERT_TRUE(read_png(picture, in_window));
    ASSERT_TRUE(read_png(reference, scripted));
    ASSERT_EQ(scripted.width, 640);
    ASSERT_GE(in_window.width, 640);
    ASSERT_GE(in_window.height, 465);
    // At scale 1 the screen fills the window's top left 640 x 465 pixels.
    long same = 0, coloured = 0;
    std::map<uint32_t, long> colours;
    for (int y = 0; y < 465; ++y)
        for (int x = 0; x < 640; ++x) {
            const uint8_t* a = in_window.at(x, y);
            const uint8_t* b = scripted.at(x, y);
            if (std::memcmp(a, b, 3) == 0) ++same;
            if (a[0] || a[1] || a[2]) {
                ++coloured;
                ++colours[uint32_t(a[0]) << 16 | uint32_t(a[1]) << 8 | a[2]];
            }
        }
    EXPECT_GT(coloured, 640L * 465 / 3) << "the picture covers a good part of the screen";
    EXPECT_GE(colours.size(), 4u) << "hydrogen, carbon, nitrogen and oxygen in their colours";
    // Rows may be scaled from 350 to 465 a little differently; nearly every pixel agrees.
    EXPECT_GT(same, 640L * 465 * 97 / 100);

    key(id, "Return");
    ASSERT_TRUE(child->wait_for("wait menu spacefill"));
    key(id, "Escape");
    ASSERT_TRUE(child->wait_for("ended spacefill 0"));
    ASSERT_TRUE(child->wait_for("idle"));

    key(id, "m");
    ASSERT_TRUE(child->wait_for("wait menu measure"));
    key(id, "1");
    size_t from = child->position();
    ASSERT_TRUE(child->wait_for("wait pick measure"));
    // "atom MOL:ATOM X Y": atoms in front at their centre, where they are in the window.
    std::vector<std::pair<std::string, std::pair<int, int>>> atoms;
    std::regex atom_line(R"(atom (\d+:\d+) (\d+) (\d+))");
    for (const auto& line : child->since(from)) {
        std::smatch m;
        if (std::regex_match(line, m, atom_line)) atoms.push_back({m[1], {std::stoi(m[2]), std::stoi(m[3])}});
    }
    ASSERT_GE(atoms.size(), 2u);
    // Two atoms far apart on the screen: a distance of more than a bond.
    size_t a = 0, b = 1;
    double far = 0;
    for (size_t i = 0; i < atoms.size(); ++i)
        for (size_t j = i + 1; j < atoms.size(); ++j) {
            double d = std::hypot(atoms[i].second.first - atoms[j].second.first, atoms[i].second.second - atoms[j].second.second);
            if (d > far) {
                far = d;
                a = i;
                b = j;
            }
        }
    click(id, atoms[a].second.first, atoms[a].second.second);
    ASSERT_TRUE(child->wait_for("wait pick measure"));
    std::string marked = shot(*child, id);
    click(id, atoms[b].second.first, atoms[b].second.second);
    ASSERT_TRUE(child->wait_for("wait pick measure"));
    key(id, "Escape");
    ASSERT_TRUE(child->wait_for("wait menu measure"));
    key(id, "Escape");
    ASSERT_TRUE(child->wait_for("ended measure 0"));
    ASSERT_TRUE(child->wait_for("idle"));
    quit(id);
    ASSERT_EQ(child->finish(), 0);

    // The first pick is marked on the host's display: a ring in yellow.
    Image with_mark;
    ASSERT_TRUE(read_png(marked, with_mark));
    long yellow = 0;
    for (int y = 0; y < 465; ++y)
        for (int x = 0; x < 640; ++x) {
            const uint8_t* p = with_mark.at(x, y);
            if (p[0] == 0xFF && p[1] == 0xFF && p[2] == 0x55) ++yellow;
        }
    EXPECT_GT(yellow, 20);

    // The transcript: the two picks are the atoms clicked, and the distance shown.
    std::vector<std::string> picks;
    std::string distance;
    std::regex pick_line(R"(\[input mode 12: choice 0, pick \d+:(\d+)\])");
    for (const auto& line : child->lines()) {
        std::smatch m;
        if (std::regex_match(line, m, pick_line)) picks.push_back("1:" + std::to_string(std::stoi(m[1]) + 1));
        if (line.rfind("[5,16] DISTANCE = ", 0) == 0) distance = line.substr(7);
    }
    ASSERT_EQ(picks, (std::vector<std::string>{atoms[a].first, atoms[b].first}));
    std::string scripted_distance =
        run_and_read(LSAN + " " + BIN + "/molhost measure --plain " + MOLECULE + " --distance " + atoms[a].first + " " + atoms[b].first);
    ASSERT_FALSE(distance.empty());
    EXPECT_EQ(distance + "\n", scripted_distance);
}

// Texts typed into the window answer the program's questions (a file name, a title), ^Z
// cancels one, and settings changed in the window reach the program and the settings file.
TEST_F(WindowSession, TypedTextsAndSettingsReachTheProgram) {
    std::ofstream(dir_ / "settings") << "mol_dir = C:\\\npen_speed = 10\n";
    fs::copy_file(fs::path(MOLSUITE_SOURCE_DIR) / "data" / "PLOT.TAB", dir_ / "PLOT.TAB");
    auto child = start({"--drive", "C=" + dir_.string()});
    ASSERT_TRUE(child->wait_for("idle"));
    std::string id = window_id();
    ASSERT_FALSE(id.empty());
    for (int i = 0; i < 3; ++i) key(id, "F6");  // pen speed up to 13

    key(id, "s");
    ASSERT_TRUE(child->wait_for("wait menu spacefill"));
    key(id, "3");
    ASSERT_TRUE(child->wait_for("wait text spacefill"));
    xdo("type --window " + id + " WinPlot");
    key(id, "Return");
    ASSERT_TRUE(child->wait_for("wait text spacefill"));
    xdo("type --window " + id + " 'A title'");
    key(id, "Return");
    ASSERT_TRUE(child->wait_for("wait continue spacefill"));
    key(id, "Return");
    ASSERT_TRUE(child->wait_for("wait menu spacefill"));
    key(id, "3");
    ASSERT_TRUE(child->wait_for("wait text spacefill"));
    key(id, "ctrl+z");
    ASSERT_TRUE(child->wait_for("wait menu spacefill"));
    key(id, "Escape");
    ASSERT_TRUE(child->wait_for("ended spacefill 0"));
    quit(id);
    ASSERT_EQ(child->finish(), 0);

    std::string transcript;
    for (const auto& line : child->lines()) transcript += line + "\n";
    EXPECT_NE(transcript.find("[read: \"WinPlot\"]"), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("[read: \"A title\"]"), std::string::npos);
    EXPECT_NE(transcript.find("[read: ^Z]"), std::string::npos);

    // The plot file went to the molecule directory of the settings, with the title and the
    // pen speed set in the window.
    std::ifstream plot(dir_ / "WinPlot.PLT", std::ios::binary);  // the name as typed
    ASSERT_TRUE(plot) << "no plot file";
    std::stringstream bytes;
    bytes << plot.rdbuf();
    EXPECT_NE(bytes.str().find("A title"), std::string::npos);
    EXPECT_NE(bytes.str().find("VS13"), std::string::npos);
    std::ifstream settings(dir_ / "settings");
    std::stringstream kept;
    kept << settings.rdbuf();
    EXPECT_NE(kept.str().find("pen_speed = 13\n"), std::string::npos) << kept.str();
    EXPECT_NE(kept.str().find("mol_dir = C:\\\n"), std::string::npos) << kept.str();
}

// A file whose reader crashes, given at the load prompt: the reader's process ends, the window
// does not; its molecule stays and the next run draws it.
TEST_F(WindowSession, ABrokenFileAtTheLoadPromptLeavesTheWindowRunning) {
    const std::string broken = std::string(MOLSUITE_SOURCE_DIR) + "/tests/data/host/broken/symmetry-alone.cml";
    auto child = start({});
    ASSERT_TRUE(child->wait_for("idle"));
    std::string id = window_id();
    ASSERT_FALSE(id.empty());
    key(id, "l");
    xdo("type --window " + id + " '" + broken + "'");
    key(id, "Return");
    key(id, "s");
    ASSERT_TRUE(child->wait_for("wait menu spacefill"));
    key(id, "Escape");
    ASSERT_TRUE(child->wait_for("ended spacefill 0"));
    quit(id);
    EXPECT_EQ(child->finish(), 0);
}

// Without a display the window says so in one line, points to the scripted mode and fails.
TEST(WindowWithoutDisplay, SaysSoAndPointsToTheScriptedMode) {
    Child child({BIN + "/molhost", "window", MOLECULE}, {LSAN}, {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}, true);
    EXPECT_EQ(child.finish(), 1);
    ASSERT_EQ(child.lines().size(), 1u);
    EXPECT_NE(child.lines()[0].find("no display"), std::string::npos) << child.lines()[0];
    EXPECT_NE(child.lines()[0].find("molhost run"), std::string::npos) << child.lines()[0];
}

}  // namespace
