// The window's words that need no display: the names of picked atoms, the results as a text
// and its file, and what the side panel and the results pane list for a state of the session.
#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/window/panel.h"
#include "host/window/window.h"

namespace {

namespace fs = std::filesystem;
using namespace host::window;

// Hands made-up molecules, results and session snapshots to the functions that turn them into
// words, then compares the text, colour, lit state and action that come back. The panel tests
// change one Snapshot step by step and build the panel again after each change, so a later check
// rests on what the earlier steps left in it. Panel lines are looked up by part of their text,
// which leaves their position free, while the results pane is checked by index because what it
// drops at the top matters. The save test works on real files in a temporary directory named after
// the process.
host::Atom named_atom(const std::string& element, const std::string& name, const std::string& residue_name, int number,
                      char icode, const std::string& chain, int serial) {
    host::Atom a;
    a.element = element;
    a.name = name;
    a.residue_name = residue_name;
    a.residue_number = number;
    a.insertion_code = icode;
    a.chain = chain;
    a.serial = serial;
    return a;
}

TEST(PickNames, EachSaysWhatTheFileSaysOfTheAtom) {
    host::HostState state;
    host::Molecule first, second;
    first.title = "caffeine";
    host::Atom plain;
    // With no name set, the element stands in for it: the first case expects "1:1 C".
    plain.element = "C";
    host::Atom merged;  // a reader that gives the residue as one word
    merged.element = "N";
    merged.name = "N1";
    merged.residue = "ALA12";
    first.atoms = {plain, merged};
    second.title = "1abc";
    // Index 759 is the last atom and is shown as 760; index 760 is the first one past the end.
    second.atoms.resize(760);
    second.atoms[759] = named_atom("C", "CA", "ALA", 102, 'A', "B", 1520);
    // Residue number 0 is still written (HOH0), while insertion code 0, an empty chain and serial
    // 0 add nothing to the name.
    second.atoms[0] = named_atom("O", "O", "HOH", 0, 0, "", 0);
    host::Molecule third;  // a title and a name with control characters, shown escaped
    // The hex escape stops at '[', which is no hex digit, so the title holds a single ESC byte;
    // the name must show it as the four characters \x1B.
    third.title = "bad\x1b[2Jtitle";
    third.atoms = {named_atom("C", "C\x07", "", 0, 0, "", 0)};
    state.molecules = {first, second, third};
    struct Case {
        size_t molecule, atom;
        const char* name;
    };
    // Indices count from 0 and the names from 1, so {1, 759} reads 2:760. An atom or a molecule
    // past the end keeps its numbers and becomes "(gone)", without a title.
    const Case cases[] = {
        {0, 0, "1:1 C (caffeine)"},
        {0, 1, "1:2 N1 ALA12 (caffeine)"},
        {1, 759, "2:760 CA ALA102A chain B serial 1520 (1abc)"},
        {1, 0, "2:1 O HOH0 (1abc)"},
        {1, 760, "2:761 (gone)"},
        {2, 0, "3:1 C\\x07 (bad\\x1B[2Jtitle)"},
        {3, 0, "4:1 (gone)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describe_atom(state, c.molecule, c.atom), c.name);
    }
}

TEST(Results, TextListsEachResultWithItsAtomsAndIsSavedWhole) {
    std::vector<Result> results = {
        {"DISTANCE = 1.527 ANGSTROMS", {"1:2 C (ethanol)", "1:5 H (ethanol)"}, {"1:2 C", "1:5 H"}},
        {"BOND ANGLE = 109.5 DEGREES", {"1:1 N (a, b)", "1:2 C (a, b)", "1:3 C (a, b)"}, {"1:1 N", "1:2 C", "1:3 C"}}};
    const std::string text =
        "DISTANCE = 1.527 ANGSTROMS\n  1 1:2 C (ethanol)\n  2 1:5 H (ethanol)\n"
        "BOND ANGLE = 109.5 DEGREES\n  1 1:1 N (a, b)\n  2 1:2 C (a, b)\n  3 1:3 C (a, b)\n";
    EXPECT_EQ(format_results(results), text);
    EXPECT_EQ(format_results({}), "");
    // The table names the atoms without their molecules' titles.
    EXPECT_EQ(results_table(results),
              "atom1,atom2,atom3,atom4,kind,value,text\r\n"
              "1:2 C,1:5 H,,,distance,1.527,DISTANCE = 1.527 ANGSTROMS\r\n"
              "1:1 N,1:2 C,1:3 C,,angle,109.5,BOND ANGLE = 109.5 DEGREES\r\n");

    fs::path dir = fs::temp_directory_path() / ("window-results-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::string path = (dir / "results.txt").string();
    std::ofstream(path) << "an older, longer text that must not survive in part\n";
    std::string error;
    ASSERT_TRUE(save_text(path, text, error)) << error;
    std::ifstream in(path);
    std::stringstream back;
    back << in.rdbuf();
    EXPECT_EQ(back.str(), text);

    // A directory that is not there: false, the path in the error, nothing left behind.
    std::string missing = (dir / "no" / "results.txt").string();
    EXPECT_FALSE(save_text(missing, text, error));
    EXPECT_NE(error.find(missing), std::string::npos) << error;
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(dir)) files += e.is_regular_file();
    EXPECT_EQ(files, 1u);
    fs::remove_all(dir);
}

// The lines of a panel as text, to look things up in.
const PanelLine* find(const std::vector<PanelLine>& panel, const std::string& text) {
    // The first line containing the text wins. The pointer goes into the caller's vector, so it
    // must be looked up again once that panel is rebuilt.
    for (const auto& l : panel)
        if (l.text.find(text) != std::string::npos) return &l;
    return nullptr;
}

TEST(Panel, SaysWhereConfigureSystemIsAndLightsF2WhenTheProgramPointsThere) {
    Snapshot s;
    s.program = "spacefill";
    s.wait = Wait::MENU;
    auto panel = build_panel(s, {});
    ASSERT_NE(find(panel, "CONFIGURE SYSTEM: F2 to F6"), nullptr);
    const PanelLine* f2 = find(panel, "F2 Mol dir");
    ASSERT_NE(f2, nullptr);
    EXPECT_FALSE(f2->lit);
    EXPECT_EQ(f2->action, Action::MOL_DIR);
    // Nothing else in the snapshot changes, so this screen row, found despite its leading blanks,
    // is what lights F2.
    s.rows[16] = "     Use CONFIGURE SYSTEM to change it";
    panel = build_panel(s, {});
    f2 = find(panel, "F2 Mol dir");
    ASSERT_NE(f2, nullptr);
    EXPECT_TRUE(f2->lit);
}

TEST(Panel, NoticesAndErrorsHaveTheirOwnColours) {
    Snapshot s;
    struct Case {
        const char* notice;
        bool error;
        uint8_t colour;
    };
    const Case cases[] = {{"loaded caffeine.pdb", false, 10}, {"settings saved", false, 10},
                          {"no atom there: click on an atom", true, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notice);
        // The snapshot is reused, so text and error flag are set together in each round; otherwise
        // the flag of the case before would carry over.
        s.notice = c.notice;
        s.notice_is_error = c.error;
        auto panel = build_panel(s, {});
        const PanelLine* line = find(panel, c.notice);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->colour, c.colour);
    }
}

// A notice and every pick are shown whole however long, on lines that fit the panel, and the
// notice stands near the top, above everything a long list could push off the window.
TEST(Panel, LongNoticesAndPicksWrapAndNothingOfThemIsCut) {
    Snapshot s;
    s.program = "measure";
    s.wait = Wait::PICK;
    s.notice = "/home/someone/molecules/broken/aspartame.mol2:13: an atom line needs at least 6 fields (id, name, x, "
               "y, z, type); this one has 4; nothing was loaded";
    s.notice_is_error = true;
    s.picks = {"1:3702 CA ASN1 chain A serial 3707 (ESCHERICHIA COLI HEAT LABILE ENTEROTOXIN TYPE IIB)",
               "2:759 O GLN4 chain E serial 760 (a title of its own)"};
    auto panel = build_panel(s, {});
    // The characters of the panel's lines, in order, blanks left out (a line may break at a
    // blank or inside a word).
    auto no_blanks = [](std::string t) {
        t.erase(std::remove(t.begin(), t.end(), ' '), t.end());
        return t;
    };
    auto text_of = [&](size_t from, size_t to) {
        std::string all;
        for (size_t i = from; i < to; ++i) all += no_blanks(panel[i].text);
        return all;
    };
    size_t first_error = panel.size(), last_error = 0, picked = panel.size();
    for (size_t i = 0; i < panel.size(); ++i) {
        EXPECT_LE(panel[i].text.size(), PANEL_COLUMNS) << panel[i].text;
        if (panel[i].colour == 12) {
            first_error = std::min(first_error, i);
            last_error = i;
        }
        if (panel[i].text == "Picked:") picked = i;
    }
    ASSERT_LT(first_error, panel.size());
    EXPECT_LE(first_error, 2u);
    EXPECT_EQ(text_of(first_error, last_error + 1), no_blanks(s.notice));
    ASSERT_LT(picked, panel.size());
    size_t end = picked + 1;
    while (end < panel.size() && panel[end].colour == 14 && !panel[end].text.empty()) ++end;
    EXPECT_EQ(text_of(picked + 1, end), no_blanks("1 " + s.picks[0] + " 2 " + s.picks[1]));
}

TEST(Panel, ShowsPicksTheQuestionBeforeAPlotAndTheUnloadField) {
    Snapshot s;
    s.program = "measure";
    s.wait = Wait::PICK;
    // The pick is already a finished name; the panel puts its place in the order in front, giving
    // "1 1:7 CA ...".
    s.picks = {"1:7 CA THR2 chain A serial 7 (1crn)"};
    auto panel = build_panel(s, {});
    ASSERT_NE(find(panel, "Picked:"), nullptr);
    EXPECT_NE(find(panel, "1 1:7 CA THR2 chain A serial 7"), nullptr);

    s.program = "spacefill";
    s.wait = Wait::MENU;
    PanelInput asking;
    // The number of the menu choice that waits for its answer, here "2 Plot on plotter".
    asking.confirming = 2;
    panel = build_panel(s, asking);
    EXPECT_NE(find(panel, "No plotter line is set (F4):"), nullptr);
    const PanelLine* yes = find(panel, "Y Plot anyway");
    ASSERT_NE(yes, nullptr);
    EXPECT_EQ(yes->action, Action::CONFIRM_YES);
    // The menu is not offered while the question is open.
    const PanelLine* item = find(panel, "2 Plot on plotter");
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->lit);

    s.program.clear();
    s.wait = Wait::NONE;
    s.molecules = {"1 caffeine (24)"};
    PanelInput typing;
    typing.entry = Entry::UNLOAD;
    typing.field = "1";
    panel = build_panel(s, typing);
    EXPECT_NE(find(panel, "Molecule to unload (number):"), nullptr);
    // The underscore follows the typed text as a cursor. It also keeps this search from matching
    // the molecule's own line, "1 caffeine (24)".
    EXPECT_NE(find(panel, "1_"), nullptr);
}

TEST(Panel, TextForTheProgramIsTypedAtItsPromptOrHereWhenThereIsNone) {
    Snapshot s;
    s.program = "spacefill";
    s.wait = Wait::TEXT;
    PanelInput typing;
    typing.entry = Entry::PROGRAM_TEXT;
    typing.field = "WINPLOT";
    s.prompt_x = 38;
    s.prompt_y = 23;
    auto panel = build_panel(s, typing);
    EXPECT_NE(find(panel, "Type at the prompt below:"), nullptr);
    EXPECT_EQ(find(panel, "WINPLOT"), nullptr) << "the text shows at the prompt, not here";
    // The column stays at 38: the negative row alone says that there is no prompt, and the field
    // moves into the panel.
    s.prompt_y = -1;
    panel = build_panel(s, typing);
    EXPECT_NE(find(panel, "WINPLOT_"), nullptr);
}

TEST(ResultsPane, ListsResultsWithTheirAtomsAndKeepsTheNewest) {
    Snapshot s;
    EXPECT_EQ(build_results_pane(s, 7).size(), 1u);  // a hint while there are none
    auto results = std::make_shared<std::vector<Result>>();
    for (int i = 1; i <= 3; ++i) results->push_back({"DISTANCE = " + std::to_string(i) + ".000 ANGSTROMS", {"1:1 C", "1:2 H"}, {}});
    s.results = results;
    s.picks = {"1:3 O"};
    auto pane = build_results_pane(s, 7);
    ASSERT_EQ(pane.size(), 7u);
    EXPECT_EQ(pane[0].text, "2 DISTANCE = 2.000 ANGSTROMS");  // result 1 is above the top
    EXPECT_EQ(pane[3].text, "3 DISTANCE = 3.000 ANGSTROMS");
    EXPECT_EQ(pane[6].text, "picked 1 1:3 O");
    EXPECT_EQ(pane[6].colour, 14);  // the marks' yellow
    // A long atom name goes on in an indented line instead of off the pane.
    results->push_back({"DISTANCE = 4.000 ANGSTROMS", {std::string("1:1 ") + std::string(60, 'X'), "1:2 H"}, {}});
    pane = build_results_pane(s, 50);
    for (const auto& l : pane) EXPECT_LE(l.text.size(), PANE_COLUMNS) << l.text;
}

}  // namespace
