// What the window adds around the programs, driven as a person would under Xvfb: picks that
// name their atoms, the results list (copied and saved), zoom and move reaching the spacefill
// picture, unloading, the message area's lines, and the question before a plot into no line.
// Molecules: chemical-structures-data (amino_acids/D-alanine.cml, D-serine.cml) and
// pymol-data (demo/pept.pdb: one chain E with named atoms, residues and serials).
#include <SDL.h>

#include <iterator>

#include "host/window/tests/session_harness.h"

// The clipboard test starts SDL's video in this process; the desktop bus library it loads keeps
// an allocation to the end, which is none of ours (for a sanitizer build).
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace {

using namespace window_test;

const std::string PEPT = "/usr/share/pymol/data/demo/pept.pdb";
const std::string SERINE = "/usr/share/chemical-structures/amino_acids/D-serine.cml";

// "atom MOL:ATOM X Y" lines of a pick wait: the atoms in front and where they are.
struct ShownAtom {
    std::string id;
    int x = 0, y = 0;
};
std::vector<ShownAtom> shown_atoms(const std::vector<std::string>& lines) {
    std::vector<ShownAtom> atoms;
    for (const auto& line : lines) {
        int mol = 0, atom = 0, x = 0, y = 0, end = 0;
        if (std::sscanf(line.c_str(), "atom %d:%d %d %d%n", &mol, &atom, &x, &y, &end) == 4 && size_t(end) == line.size())
            atoms.push_back({std::to_string(mol) + ":" + std::to_string(atom), x, y});
    }
    return atoms;
}

// The bounding box of the lit pixels of the screen (the window's top left 640 x 465).
struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    int width() const { return x1 - x0 + 1; }
    int height() const { return y1 - y0 + 1; }
};
Box lit_box(const Image& img) {
    Box b;
    for (int y = 0; y < 465; ++y)
        for (int x = 0; x < 640; ++x) {
            const uint8_t* p = img.at(x, y);
            if (!(p[0] || p[1] || p[2])) continue;
            b.x0 = std::min(b.x0, x);
            b.y0 = std::min(b.y0, y);
            b.x1 = std::max(b.x1, x);
            b.y1 = std::max(b.y1, y);
        }
    return b;
}

bool same_screen(const Image& a, const Image& b) {
    for (int y = 0; y < 465; ++y)
        if (std::memcmp(a.at(0, y), b.at(0, y), 640 * 3) != 0) return false;
    return true;
}

// The text another client of the X server gets from the clipboard.
std::string read_clipboard(const std::string& display) {
    const char* before = std::getenv("DISPLAY");
    std::string kept = before ? before : "";
    setenv("DISPLAY", display.c_str(), 1);
    std::string text = "(no clipboard)";
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
        char* t = SDL_GetClipboardText();
        text = t ? t : "";
        SDL_free(t);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    if (before) setenv("DISPLAY", kept.c_str(), 1);
    else unsetenv("DISPLAY");
    return text;
}

class WindowFeatures : public WindowSession {
protected:
    Image screenshot(Child& child, const std::string& id) {
        Image img;
        EXPECT_TRUE(read_png(shot(child, id), img));
        return img;
    }
    std::string transcript(const Child& child) { return joined(child.lines()); }
};

// Every pick names its atom as the file does (atom name, residue, chain, serial); a click on
// no atom says so, in the colour of errors.
TEST_F(WindowFeatures, PicksNameTheirAtomsAndAMissSaysSo) {
    if (!fs::exists(PEPT)) GTEST_SKIP() << PEPT << " is missing (pymol-data)";
    // The file's own words for each atom, in atom order.
    std::vector<std::string> records;
    std::ifstream pdb(PEPT);
    for (std::string line; std::getline(pdb, line);)
        if (line.rfind("ATOM", 0) == 0 || line.rfind("HETATM", 0) == 0) records.push_back(line);
    auto field = [](const std::string& rec, size_t at, size_t n) {
        std::string f = rec.substr(at, n);
        f.erase(0, f.find_first_not_of(' '));
        f.erase(f.find_last_not_of(' ') + 1);
        return f;
    };

    auto child = start({}, {PEPT});
    ASSERT_TRUE(child->wait_for("idle"));
    std::string id = window_id();
    ASSERT_FALSE(id.empty());
    key(id, "m");
    ASSERT_TRUE(child->wait_for("wait menu measure"));
    key(id, "1");
    size_t from = child->position();
    ASSERT_TRUE(child->wait_for("wait pick measure"));
    std::vector<ShownAtom> atoms = shown_atoms(child->since(from));
    ASSERT_GE(atoms.size(), 2u);

    const ShownAtom& a = atoms[atoms.size() / 2];
    click(id, a.x, a.y);
    ASSERT_TRUE(child->wait_for("pick 1 "));
    std::string named = child->last().substr(std::strlen("pick 1 "));
    size_t number = std::stoul(a.id.substr(2));
    ASSERT_LE(number, records.size());
    const std::string& rec = records[number - 1];
    std::string expected = a.id + " " + field(rec, 12, 4) + " " + field(rec, 17, 3) + field(rec, 22, 4) + " chain " +
                           field(rec, 21, 1) + " serial " + field(rec, 6, 5);
    EXPECT_EQ(named.rfind(expected, 0), 0u) << named << "\nexpected: " << expected;
    ASSERT_TRUE(child->wait_for("wait pick measure"));

    // The panel shows the pick by the same name.
    Image img = screenshot(*child, id);
    std::vector<std::string> panel = panel_lines(img);
    int picked = find_line(panel, "Picked:");
    ASSERT_GE(picked, 0) << joined(panel);
    // Whole, on as many lines as it takes, the later ones indented (blanks aside: a line breaks
    // at a blank or inside a long word).
    auto no_blanks = [](std::string t) {
        t.erase(std::remove(t.begin(), t.end(), ' '), t.end());
        return t;
    };
    std::string shown = panel[size_t(picked + 1)];
    for (size_t i = size_t(picked + 2); i < panel.size() && panel[i].rfind("    ", 0) == 0; ++i) shown += panel[i];
    EXPECT_EQ(no_blanks(shown), no_blanks("1 " + named)) << joined(panel);

    // The screen's top left corner is empty space.
    click(id, 2, 2);
    ASSERT_TRUE(child->wait_for("error no atom there"));
    img = screenshot(*child, id);
    panel = panel_lines(img);
    int miss = find_line(panel, "no atom there");
    ASSERT_GE(miss, 0) << joined(panel);
    EXPECT_EQ(text_colour(img, PANEL_X, PANEL_TOP + 18 * miss, 35), 0xFF5555u) << "errors are red";
    // The miss answered nothing: the program still waits for the second atom.
    EXPECT_EQ(transcript(*child).find("pick 0:0"), std::string::npos);

    // A good pick after it: the error goes.
    const ShownAtom& b = atoms.front();  // another atom than a, the middle one
    click(id, b.x, b.y);
    ASSERT_TRUE(child->wait_for("result "));
    ASSERT_TRUE(child->wait_for("wait pick measure"));
    panel = panel_lines(screenshot(*child, id));
    EXPECT_LT(find_line(panel, "no atom there"), 0) << joined(panel);

    key(id, "Escape");
    ASSERT_TRUE(child->wait_for("wait menu measure"));
    key(id, "Escape");
    ASSERT_TRUE(child->wait_for("ended measure 0"));
    quit(id);
    ASSERT_EQ(child->finish(), 0);
}

// The session's results stay listed with their atoms, and go to the clipboard as that text and
// to a file as the CSV table of molhost measure --csv.
TEST_F(WindowFeatures, ResultsStayListedAndAreCopiedAndSaved) {
    auto child = start({});
    ASSERT_TRUE(child->wait_for("idle"));
    std::string id = window_id();
    ASSERT_FALSE(id.empty());
    key(id, "m");
    ASSERT_TRUE(child->wait_for("wait menu measure"));
    key(id, "1");
    size_t from = child->position();
    ASSERT_TRUE(child->wait_for("wait pick measure"));
    std::vector<ShownAtom> atoms = shown_atoms(child->since(from));
    ASSERT_GE(atoms.size(), 4u);

    // Two distances, each result followed by its two atoms.
    std::string expected;
    std::vector<std::string> results;
    std::vector<std::vector<std::string>> described;  // each result's atoms as the events name them
    for (int r = 0; r < 2; ++r) {
        click(id, atoms[size_t(2 * r)].x, atoms[size_t(2 * r)].y);
        ASSERT_TRUE(child->wait_for("wait pick measure"));
        click(id, atoms[size_t(2 * r + 1)].x, atoms[size_t(2 * r + 1)].y);
        ASSERT_TRUE(child->wait_for("result "));
        std::string text = child->last().substr(std::strlen("result "));
        EXPECT_EQ(text.rfind("DISTANCE = ", 0), 0u) << text;
        results.push_back(text);
        expected += text + "\n";
        described.emplace_back();
        for (int k = 1; k <= 2; ++k) {
            ASSERT_TRUE(child->wait_for("  " + std::to_string(k) + " "));
            std::string atom = child->last().substr(4);
            EXPECT_EQ(atom.rfind(atoms[size_t(2 * r + k - 1)].id + " ", 0), 0u) << atom;
            expected += child->last() + "\n";
            described.back().push_back(atom);
        }
        ASSERT_TRUE(child->wait_for("wait pick measure"));
    }
    key(id, "Escape");
    ASSERT_TRUE(child->wait_for("wait menu measure"));
    key(id, "Escape");
    ASSERT_TRUE(child->wait_for("idle"));

    // Both results stay in the pane after the program has ended.
    Image img = screenshot(*child, id);
    std::vector<std::string> pane = pane_lines(img);
    EXPECT_EQ(pane[0], "1 " + results[0]) << joined(pane);
    EXPECT_EQ(pane[3], "2 " + results[1]) << joined(pane);
    EXPECT_EQ(pane[1].rfind("  1 " + atoms[0].id + " ", 0), 0u) << joined(pane);
    EXPECT_EQ(pane[5].rfind("  2 " + atoms[3].id + " ", 0), 0u) << joined(pane);

    key(id, "c");
    ASSERT_TRUE(child->wait_for("notice copied 2 results"));
    EXPECT_EQ(read_clipboard(display_->name()), expected);

    // W offers a file name; the W itself stays out of it.
    key(id, "w");
    img = screenshot(*child, id);
    std::vector<std::string> panel = panel_lines(img);
    int asked = find_line(panel, "Save the results to:");
    ASSERT_GE(asked, 0) << joined(panel);
    EXPECT_EQ(panel[size_t(asked + 1)], "molhost-results.csv_");
    for (int i = 0; i < 19; ++i) key(id, "BackSpace");
    std::string path = (dir_ / "results.csv").string();
    xdo("type --window " + id + " '" + path + "'");
    key(id, "Return");
    ASSERT_TRUE(child->wait_for("notice results saved to " + path));
    std::ifstream saved(path);
    std::vector<std::string> rows;
    for (std::string row; std::getline(saved, row);) {
        ASSERT_FALSE(row.empty());
        EXPECT_EQ(row.back(), '\r');
        row.pop_back();
        rows.push_back(row);
    }
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], "atom1,atom2,atom3,atom4,kind,value,text");
    for (size_t r = 0; r < 2; ++r) {
        SCOPED_TRACE(rows[r + 1]);
        std::vector<std::string> fields;
        std::stringstream in(rows[r + 1]);
        for (std::string f; std::getline(in, f, ',');) fields.push_back(f);
        ASSERT_EQ(fields.size(), 7u);
        // Each atom as the panel names it, without its molecule's title.
        for (size_t k = 0; k < 2; ++k) {
            EXPECT_EQ(described[r][k].rfind(fields[k] + " (", 0), 0u) << described[r][k];
            EXPECT_EQ(fields[k].rfind(atoms[2 * r + k].id + " ", 0), 0u);
        }
        EXPECT_EQ(fields[2] + fields[3], "");
        EXPECT_EQ(fields[4], "distance");
        EXPECT_EQ("DISTANCE = " + fields[5] + " ANGSTROMS", results[r]);
        EXPECT_EQ(fields[6], results[r]);
    }

    quit(id);
    ASSERT_EQ(child->finish(), 0);
}

// Zoom and move act on the host's display and reach the spacefill picture through the window
// record: a zoom out draws the picture smaller, a right drag draws it further right, Home
// draws it as at the start.
TEST_F(WindowFeatures, ZoomAndMoveReachThePictureAndHomeResets) {
    auto child = start({});
    ASSERT_TRUE(child->wait_for("idle"));
    std::string id = window_id();
    ASSERT_FALSE(id.empty());
    key(id, "s");
    ASSERT_TRUE(child->wait_for("wait menu spacefill"));
    auto picture = [&] {
        key(id, "1");
        EXPECT_TRUE(child->wait_for("wait continue spacefill"));
        Image img = screenshot(*child, id);
        key(id, "Return");
        EXPECT_TRUE(child->wait_for("wait menu spacefill"));
        return img;
    };
    Image first = picture();
    Box start_box = lit_box(first);
    ASSERT_GT(start_box.width(), 200);

    // Three notches of the wheel out and one in: 1.25^-2 of the size.
    for (int i = 0; i < 3; ++i) click(id, 320, 232, 5);
    click(id, 320, 232, 4);
    Image smaller = picture();
    Box small_box = lit_box(smaller);
    double ratio = double(small_box.width()) / start_box.width();
    EXPECT_NEAR(ratio, 1 / 1.5625, 0.03) << small_box.width() << " of " << start_box.width();
    // The smaller picture stays centred.
    EXPECT_NEAR((small_box.x0 + small_box.x1) / 2.0, (start_box.x0 + start_box.x1) / 2.0, 3);

    // The + key zooms in as a notch does: two of them give the start's size back.
    key(id, "plus");
    key(id, "plus");
    Image again = picture();
    EXPECT_NEAR(lit_box(again).width(), start_box.width(), 2);

    // A right drag of 120 pixels to the right moves the picture as far.
    drag(id, 3, 300, 200, 420, 200);
    Image moved = picture();
    Box moved_box = lit_box(moved);
    EXPECT_NEAR(moved_box.x0 - start_box.x0, 120, 3);
    EXPECT_NEAR(moved_box.y0, start_box.y0, 2);

    key(id, "Home");
    Image home = picture();
    EXPECT_TRUE(same_screen(home, first)) << "Home gives the first picture back";

    key(id, "Escape");
    ASSERT_TRUE(child->wait_for("ended spacefill 0"));
    quit(id);
    ASSERT_EQ(child->finish(), 0);
}

// Unloading the larger of two molecules leaves the other as it would stand alone: centred and
// fitted, the next picture the same as the picture of its file by itself; Home fits it again.
TEST_F(WindowFeatures, UnloadAndHomeFitTheViewToWhatIsHeld) {
    const std::string caffeine = "/usr/share/chemical-structures/polycyclic_aromatics/caffeine.cml";
    auto child = start({}, {caffeine, MOLECULE});
    ASSERT_TRUE(child->wait_for("idle"));
    std::string id = window_id();
    ASSERT_FALSE(id.empty());
    key(id, "u");
    for (int i = 0; i < 3; ++i) key(id, "BackSpace");
    key(id, "1");
    key(id, "Return");
    ASSERT_TRUE(child->wait_for("notice unloaded 1"));

    std::string reference = (dir_ / "alone.png").string();
    ASSERT_EQ(std::system((LSAN + " " + BIN + "/molhost spacefill " + MOLECULE + " --png " + reference + " >/dev/null").c_str()), 0);
    Image alone;
    ASSERT_TRUE(read_png(reference, alone));
    auto picture = [&] {
        key(id, "s");
        EXPECT_TRUE(child->wait_for("wait menu spacefill"));
        key(id, "1");
        EXPECT_TRUE(child->wait_for("wait continue spacefill"));
        Image img = screenshot(*child, id);
        key(id, "Return");
        EXPECT_TRUE(child->wait_for("wait menu spacefill"));
        key(id, "Escape");
        EXPECT_TRUE(child->wait_for("ended spacefill 0"));
        EXPECT_TRUE(child->wait_for("idle"));
        return img;
    };
    Image after_unload = picture();
    // The window scales the page's 350 rows to 465 a little differently from the PNG writer:
    // nearly every pixel agrees (a molecule drawn smaller or elsewhere agrees in few).
    long same = 0;
    for (int y = 0; y < 465; ++y)
        for (int x = 0; x < 640; ++x) same += std::memcmp(after_unload.at(x, y), alone.at(x, y), 3) == 0;
    EXPECT_GT(same, 640L * 465 * 98 / 100) << "the molecule left is drawn as its file alone";
    Box drawn = lit_box(after_unload), by_itself = lit_box(alone);
    EXPECT_NEAR(drawn.x0, by_itself.x0, 1);
    EXPECT_NEAR(drawn.x1, by_itself.x1, 1);
    // Turned and zoomed, Home brings that picture back.
    key(id, "Left");
    key(id, "plus");
    key(id, "Home");
    Image home = picture();
    EXPECT_TRUE(same_screen(home, after_unload));
    quit(id);
    ASSERT_EQ(child->finish(), 0);
}

// A molecule can be unloaded; the keys that open the unload and load fields stay out of them.
TEST_F(WindowFeatures, UnloadRemovesAMoleculeAndLoadBringsOneBack) {
    if (!fs::exists(SERINE)) GTEST_SKIP() << SERINE << " is missing (chemical-structures-data)";
    auto child = start({}, {MOLECULE, SERINE});
    ASSERT_TRUE(child->wait_for("idle"));
    std::string id = window_id();
    ASSERT_FALSE(id.empty());
    auto molecules = [&] {
        std::vector<std::string> panel = panel_lines(screenshot(*child, id));
        int at = find_line(panel, "Molecules");
        std::vector<std::string> listed;
        for (size_t i = size_t(at + 1); at >= 0 && i < panel.size() && !panel[i].empty(); ++i) listed.push_back(panel[i]);
        return listed;
    };
    ASSERT_EQ(molecules().size(), 2u);

    key(id, "u");
    std::vector<std::string> panel = panel_lines(screenshot(*child, id));
    int asked = find_line(panel, "Molecule to unload");
    ASSERT_GE(asked, 0) << joined(panel);
    EXPECT_EQ(panel[size_t(asked + 1)], "2_") << "the last molecule is offered, without the u";
    key(id, "Return");
    ASSERT_TRUE(child->wait_for("notice unloaded 2"));
    std::vector<std::string> left = molecules();
    ASSERT_EQ(left.size(), 1u) << joined(left);
    EXPECT_EQ(left[0].rfind("1 ", 0), 0u);

    // The programs see one molecule: every atom measure can pick is of molecule 1, and D-alanine
    // has 13.
    key(id, "m");
    ASSERT_TRUE(child->wait_for("wait menu measure"));
    key(id, "1");
    size_t from = child->position();
    ASSERT_TRUE(child->wait_for("wait pick measure"));
    std::vector<ShownAtom> atoms = shown_atoms(child->since(from));
    ASSERT_FALSE(atoms.empty());
    for (const auto& a : atoms) {
        EXPECT_EQ(a.id.rfind("1:", 0), 0u) << a.id;
        EXPECT_LE(std::stoi(a.id.substr(2)), 13);
    }
    key(id, "Escape");
    ASSERT_TRUE(child->wait_for("wait menu measure"));
    key(id, "Escape");
    ASSERT_TRUE(child->wait_for("idle"));

    // An unload of a molecule that is not there is refused and says why.
    key(id, "u");
    key(id, "BackSpace");
    xdo("type --window " + id + " 7");
    key(id, "Return");
    ASSERT_TRUE(child->wait_for("error no molecule 7 to unload"));

    key(id, "l");
    xdo("type --window " + id + " '" + SERINE + "'");
    key(id, "Return");
    ASSERT_TRUE(child->wait_for("notice loaded D-serine.cml")) << "the l stays out of the path";
    EXPECT_EQ(molecules().size(), 2u);

    quit(id);
    ASSERT_EQ(child->finish(), 0);
}

// A text replaces what its line showed: the two lines of an error report written one over the
// other on line 3 read as the second alone. The text typed for a program's question shows at
// its prompt.
TEST_F(WindowFeatures, MessageLinesAreReplacedWholeAndTypingShowsAtThePrompt) {
    // Drive C's PLOT.TAB is a directory, which DOS does not open as a file: the plot reports it.
    std::ofstream(dir_ / "settings") << "mol_dir = C:\\\n";
    std::filesystem::create_directory(dir_ / "PLOT.TAB");
    auto child = start({"--drive", "C=" + dir_.string()});
    ASSERT_TRUE(child->wait_for("idle"));
    std::string id = window_id();
    ASSERT_FALSE(id.empty());
    key(id, "s");
    ASSERT_TRUE(child->wait_for("wait menu spacefill"));
    key(id, "3");
    ASSERT_TRUE(child->wait_for("wait text spacefill"));
    xdo("type --window " + id + " NOPENS");
    Image typing = screenshot(*child, id);
    EXPECT_EQ(message_lines(typing)[0], "     Enter filename (^Z to exit) : NOPENS_");
    key(id, "Return");
    size_t at = child->position();
    ASSERT_TRUE(child->wait_for("wait continue spacefill")) << testing::PrintToString(child->since(at));
    Image first = screenshot(*child, id);
    EXPECT_EQ(message_lines(first)[3], "     PC-EFILE-F-FILE_OPEN_ERROR");
    key(id, "Return");
    ASSERT_TRUE(child->wait_for("wait continue spacefill"));
    Image second = screenshot(*child, id);
    EXPECT_EQ(message_lines(second)[3], "     ERROR OPENING FILE");
    ASSERT_TRUE(continue_to_menu(*child, id, "spacefill")) << child->last();
    key(id, "Escape");
    ASSERT_TRUE(child->wait_for("ended spacefill"));
    quit(id);
    ASSERT_EQ(child->finish(), 0);
}

// A plot on the plotter over a port without a line asks first; no leaves the menu as it was,
// yes gives the program the choice.
TEST_F(WindowFeatures, PlottingWithNoLineAsksFirst) {
    std::ofstream(dir_ / "settings") << "plotter_port = COM1\nplotter_device = none\n";
    std::filesystem::create_directory(dir_ / "PLOT.TAB");
    auto child = start({"--drive", "C=" + dir_.string()});
    ASSERT_TRUE(child->wait_for("idle"));
    std::string id = window_id();
    ASSERT_FALSE(id.empty());
    key(id, "s");
    ASSERT_TRUE(child->wait_for("wait menu spacefill"));
    key(id, "2");
    ASSERT_TRUE(child->wait_for("confirm plot"));
    std::vector<std::string> panel = panel_lines(screenshot(*child, id));
    EXPECT_GE(find_line(panel, "No plotter line is set (F4):"), 0) << joined(panel);
    EXPECT_GE(find_line(panel, "Y Plot anyway"), 0) << joined(panel);
    key(id, "n");
    ASSERT_TRUE(child->wait_for("confirm no"));
    // Plot to file and the screen picture are asked nothing.
    key(id, "1");
    ASSERT_TRUE(child->wait_for("wait continue spacefill"));
    key(id, "Return");
    ASSERT_TRUE(child->wait_for("wait menu spacefill"));
    key(id, "4");
    ASSERT_TRUE(child->wait_for("confirm plot"));
    key(id, "Escape");
    ASSERT_TRUE(child->wait_for("confirm no"));
    key(id, "Escape");
    ASSERT_TRUE(child->wait_for("ended spacefill 0"));

    // Yes: the program gets the choice. Drive C's PLOT.TAB is a directory, so the plot ends at
    // once with the program's report of it.
    key(id, "s");
    ASSERT_TRUE(child->wait_for("wait menu spacefill"));
    key(id, "2");
    ASSERT_TRUE(child->wait_for("confirm plot"));
    key(id, "y");
    ASSERT_TRUE(child->wait_for("confirm yes"));
    ASSERT_TRUE(child->wait_for("wait continue spacefill"));
    ASSERT_TRUE(continue_to_menu(*child, id, "spacefill")) << child->last();
    key(id, "Escape");
    ASSERT_TRUE(child->wait_for("ended spacefill"));
    quit(id);
    ASSERT_EQ(child->finish(), 0);

    // The transcript: the screen picture, and the plot once, after the yes.
    auto count = [&](const std::string& what) {
        size_t n = 0;
        for (const auto& line : child->lines()) n += line.find(what) != std::string::npos;
        return n;
    };
    EXPECT_EQ(count("choice 1]"), 1u);
    EXPECT_EQ(count("choice 2]"), 1u);
    EXPECT_EQ(count("choice 4]"), 0u);
}

// A plotter line whose device cannot be opened is said before spacefill starts, which then does
// not run; the window carries on.
TEST_F(WindowFeatures, ALineThatCannotBeOpenedIsSaidBeforeTheProgramStarts) {
    std::ofstream(dir_ / "settings") << "plotter_port = COM1\nplotter_device = " << (dir_ / "no-such-tty").string() << "\n";
    auto child = start({"--drive", "C=" + dir_.string()});
    ASSERT_TRUE(child->wait_for("idle"));
    std::string id = window_id();
    ASSERT_FALSE(id.empty());
    key(id, "s");
    ASSERT_TRUE(child->wait_for("error COM1: cannot open the serial device")) << child->last();
    EXPECT_NE(child->last().find("spacefill was not started"), std::string::npos) << child->last();
    quit(id);
    ASSERT_EQ(child->finish(), 0);
}

// The notices and errors among lines of the session.
std::vector<std::string> notices(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const auto& line : lines)
        if (line.rfind("notice ", 0) == 0 || line.rfind("error ", 0) == 0) out.push_back(line);
    return out;
}

// The last line molhost writes on stderr for a command, without its "molhost: ".
std::string molhost_last_line(const std::string& args) {
    std::string err = run_and_read(LSAN + " " + BIN + "/molhost " + args + " 2>&1 >/dev/null");
    while (!err.empty() && err.back() == '\n') err.pop_back();
    std::string line = err.substr(err.rfind('\n') + 1);
    return line.rfind("molhost: ", 0) == 0 ? line.substr(std::strlen("molhost: ")) : "(not a line of molhost's: " + err + ")";
}

// A plot whose pen table cannot be used ends with molhost plot's own line for it, in the colour
// of errors, and not as a run that went well.
TEST_F(WindowFeatures, APlotWhosePenTableCannotBeUsedEndsWithTheLineOfMolhostPlot) {
    std::ofstream(dir_ / "PLOT.TAB") << "TURQUOISE 1 7\nBLUE 2 7\nGREEN 3 7\nCYAN 4 7\nRED 5 7\nPURPLE 6 7\nBROWN 6 7\n"
                                        "WHITE 1 7\nDGRAY 1 7\nLBLUE 2 7\nLGREEN 3 7\nLCYAN 4 7\nLRED 5 7\nMAGENTA 6 7\n"
                                        "YELLOW 6 7\n";
    const std::string plot_line = molhost_last_line("plot " + MOLECULE + " --plt " + (dir_ / "cmd.PLT").string() +
                                                    " --plot-tab " + (dir_ / "PLOT.TAB").string());
    ASSERT_EQ(plot_line, "no plot: the pen table could not be used");

    std::ofstream(dir_ / "settings") << "mol_dir = C:\\\n";
    auto child = start({"--drive", "C=" + dir_.string()});
    ASSERT_TRUE(child->wait_for("idle"));
    std::string id = window_id();
    ASSERT_FALSE(id.empty());
    key(id, "s");
    ASSERT_TRUE(child->wait_for("wait menu spacefill"));
    key(id, "3");
    ASSERT_TRUE(child->wait_for("wait text spacefill"));
    xdo("type --window " + id + " NOPENS");
    key(id, "Return");
    ASSERT_TRUE(child->wait_for("wait continue spacefill"));
    ASSERT_TRUE(continue_to_menu(*child, id, "spacefill")) << child->last();
    size_t from = child->position();
    key(id, "Escape");
    ASSERT_TRUE(child->wait_for("ended spacefill 0"));  // the program itself ended well
    EXPECT_EQ(notices(child->since(from)), std::vector<std::string>{"error " + plot_line});

    Image img = screenshot(*child, id);
    std::vector<std::string> panel = panel_lines(img);
    int said = find_line(panel, "no plot: the pen table");
    ASSERT_GE(said, 0) << joined(panel);
    EXPECT_EQ(text_colour(img, PANEL_X, PANEL_TOP + 18 * said, 35), 0xFF5555u) << "errors are red";
    EXPECT_EQ(find_line(panel, "spacefill ended"), -1) << joined(panel);
    quit(id);
    ASSERT_EQ(child->finish(), 0);
}

// A measure run that measures nothing ends with molhost measure's line for it.
TEST_F(WindowFeatures, AMeasureRunWithoutMoleculesEndsWithTheLineOfMolhostMeasure) {
    std::ofstream(dir_ / "leave.txt") << "leave\n";
    const std::string measure_line = molhost_last_line("measure --session " + (dir_ / "leave.txt").string());
    ASSERT_EQ(measure_line, "nothing measured: the host holds no molecules");

    auto child = start({}, {});
    ASSERT_TRUE(child->wait_for("idle"));
    std::string id = window_id();
    ASSERT_FALSE(id.empty());
    size_t from = child->position();
    key(id, "m");
    ASSERT_TRUE(child->wait_for("ended measure 0"));
    EXPECT_EQ(notices(child->since(from)), std::vector<std::string>{"error " + measure_line});
    quit(id);
    ASSERT_EQ(child->finish(), 0);
}

// A plotter device that is no terminal (a user's text file named by a slip) is refused as the
// command line refuses it, and the file is left as it was.
TEST_F(WindowFeatures, ALineThatIsNoTerminalIsRefusedAndTheFileKept) {
    const fs::path notes = dir_ / "notes.txt";
    std::ofstream(notes) << "a user's notes\n";
    std::ofstream(dir_ / "settings") << "plotter_port = COM1\nplotter_device = " << notes.string() << "\n";
    auto child = start({"--drive", "C=" + dir_.string()});
    ASSERT_TRUE(child->wait_for("idle"));
    std::string id = window_id();
    ASSERT_FALSE(id.empty());
    key(id, "s");
    ASSERT_TRUE(child->wait_for("error COM1: " + notes.string() + " is not a serial device (a terminal)"))
        << child->last();
    EXPECT_NE(child->last().find("spacefill was not started"), std::string::npos) << child->last();
    quit(id);
    ASSERT_EQ(child->finish(), 0);
    std::ifstream in(notes);
    std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "a user's notes\n");
}

}  // namespace
