// The side panel and the results pane (panel.h).
#include <algorithm>

#include "host/window/panel.h"

namespace host::window {
namespace {

// Builds the side panel and the results pane as lists of lines, each with its text, colour and, in
// the panel, an action and a lit flag. Nothing is drawn or changed here: the lists follow from the
// Snapshot and, for the panel, the state of the input. The position of a panel line matters,
// because Input::click() finds the action by the line's index. Long texts go through wrap(), and
// blank lines fill up shorter blocks to keep what follows in place.
std::string state_line(const Snapshot& s, bool quitting) {
    if (quitting) return "quitting...";
    if (s.program.empty()) return "no program runs";
    switch (s.wait) {
    case Wait::MENU: return s.program + ": choose";
    case Wait::PICK: return "measure: pick atom " + std::to_string(s.marks + 1);
    case Wait::TEXT: return s.program + ": type, Enter ends";
    case Wait::CONTINUE: return s.program + ": continue?";
    case Wait::KEY: return s.program + ": press a key";
    default: return s.program + " at work (Q cancels)";
    }
}

// The text cut into lines of at most width columns, the later ones indented by indent.
std::vector<std::string> wrap(const std::string& text, size_t width, size_t indent) {
    std::vector<std::string> lines;
    std::string rest = text;
    // A width too small for the indent and some text ends the cutting, and the rest stays one long
    // line. This also makes sure that each round shortens the rest.
    while (rest.size() > width && width > indent + 8) {
        size_t cut = rest.rfind(' ', width);
        // With no space after the indent the word is cut at width; cutting inside the indent would
        // give a blank line and get no further.
        if (cut == std::string::npos || cut <= indent) cut = width;
        lines.push_back(rest.substr(0, cut));
        // A space at the cut is dropped, any other character kept. With width 20 and indent 4, "1
        // alpha beta gamma delta" becomes "1 alpha beta gamma" and "    delta".
        rest = std::string(indent, ' ') + rest.substr(rest[cut] == ' ' ? cut + 1 : cut);
    }
    lines.push_back(rest);
    return lines;
}

}  // namespace

std::vector<PanelLine> build_panel(const Snapshot& s, const PanelInput& in) {
    std::vector<PanelLine> panel;
    auto add = [&](const std::string& t, uint8_t c = 7, Action a = Action::NONE, bool lit = false) {
        panel.push_back({t, c, a, lit});
    };
    bool idle = s.program.empty();
    add("molhost", 15);
    add(state_line(s, in.quitting), 14);
    // The host's notice or error, whole, at the top where no list below can push it out.
    if (!s.notice.empty())
        for (const std::string& line : wrap(s.notice, PANEL_COLUMNS, 0)) add(line, s.notice_is_error ? 12 : 10);
    add("");
    if (!idle) {
        add(s.program == "spacefill" ? "Spacefill menu" : "Measure menu", 11);
        const auto& menu = menu_of(s.program);
        // While the plot question is open the menu is dimmed, in step with act(), which then
        // ignores menu choices.
        bool choosing = s.wait == Wait::MENU && in.confirming == 0;
        // Entry i gets the action MENU_1 + i, which act() turns back into choice i + 1, so the
        // order of the menu is the order of the program's choices.
        for (size_t i = 0; i < menu.size(); ++i)
            add(std::to_string(i + 1) + " " + menu[i], choosing ? 15 : 8, Action(int(Action::MENU_1) + int(i)), choosing);
        if (s.wait == Wait::PICK) add("Esc Cancel the pick", 15, Action::LEAVE, true);
        else add("Esc Leave", choosing ? 15 : 8, Action::LEAVE, choosing);
        if (s.wait == Wait::CONTINUE) add("Enter Continue", 15, Action::CONTINUE, true);
        else add("");
    } else {
        add("S Spacefill", 15, Action::RUN_SPACEFILL, true);
        add("M Measure", 15, Action::RUN_MEASURE, true);
        add("L Load a file", 15, Action::LOAD, true);
        add("U Unload a molecule", s.molecules.empty() ? 8 : 15, Action::UNLOAD, !s.molecules.empty());
        add("Q Quit", 15, Action::QUIT, true);
    }
    add("");
    // Each branch from here on adds four lines, so opening a field or a question does not move the
    // settings below. Only long picks take more.
    if (in.confirming != 0) {
        add("No plotter line is set (F4):", 12);
        add("the plot would go nowhere.", 12);
        add("Y Plot anyway", 15, Action::CONFIRM_YES, true);
        add("N Do not plot", 15, Action::CONFIRM_NO, true);
    } else if (in.entry == Entry::PROGRAM_TEXT && s.prompt_y >= 0) {
        add("Type at the prompt below:", 11);
        add("Enter ends it, ^Z cancels", 7);
        add("");
        add("");
    } else if (in.entry == Entry::PROGRAM_TEXT) {
        // No prompt in the message area to type at: the text shows here.
        add("Text (^Z cancels):", 11);
        std::string shown = in.field + "_";
        // Keeps the end of the text, so the cursor and the latest characters stay in view: 35
        // characters in 30 columns would lose the first 5.
        if (shown.size() > PANEL_COLUMNS) shown = shown.substr(shown.size() - PANEL_COLUMNS);
        add(shown, 15);
        add("");
        add("");
    } else if (in.entry != Entry::NONE) {
        // Indexed by the number of the Entry, so the texts must stay in the order of that enum.
        static const char* what[] = {"", "", "File to load:", "Molecule dir:", "Plotter device:",
                                     "Molecule to unload (number):", "Save the results to:"};
        add(what[int(in.entry)], 11);
        std::string shown = in.field + "_";
        if (shown.size() > PANEL_COLUMNS) shown = shown.substr(shown.size() - PANEL_COLUMNS);
        add(shown, 15);
        add("Enter takes it, Esc cancels", 8);
        add("");
    } else if (!s.picks.empty()) {
        // The atoms picked so far for this measurement, each whole, on as many lines as it takes.
        add("Picked:", 11);
        size_t lines = 0;
        for (size_t i = 0; i < s.picks.size(); ++i)
            for (const std::string& line : wrap(std::to_string(i + 1) + " " + s.picks[i], PANEL_COLUMNS, 4)) {
                add(line, 14);
                ++lines;
            }
        // Wrapped lines count too: one pick on two lines gets one blank line, and four or more
        // lines get none.
        for (; lines < 3; ++lines) add("");
    } else {
        for (int i = 0; i < 4; ++i) add("");
    }
    // The programs' "Use CONFIGURE SYSTEM to change it" means these keys.
    bool asked = false;
    for (const auto& row : s.rows) asked = asked || row.find("CONFIGURE SYSTEM") != std::string::npos;
    add("CONFIGURE SYSTEM: F2 to F6", 11);
    static const char* ports[] = {"none", "COM1", "COM2"};
    // These are the published settings, so a change shows only once the worker has taken it.
    const Settings& st = s.settings;
    add("F2 Mol dir: " + (st.mol_dir.empty() ? std::string("(none)") : st.mol_dir), asked ? 14 : 7, Action::MOL_DIR, asked);
    // The clamp keeps a port outside 0 to 2 from reading past the three names.
    add(std::string("F3 Plotter: ") + ports[std::clamp<int>(st.plotter_port, 0, 2)], 7, Action::PORT);
    add("F4 Line: " + st.plotter_device, 7, Action::DEVICE);
    add("F5 Pen speed -  " + std::to_string(st.pen_speed), 7, Action::SPEED_DOWN);
    add("F6 Pen speed +", 7, Action::SPEED_UP);
    add(std::string("F7 Colour: ") + colour_scheme_name(st.colour), 7, Action::COLOUR);
    add("");
    add("Molecules", 11);
    for (size_t i = 0; i < s.molecules.size() && i < 4; ++i) add(s.molecules[i], 7);
    // With six molecules the panel shows four and then "... 6 in all".
    if (s.molecules.size() > 4) add("... " + std::to_string(s.molecules.size()) + " in all", 7);
    if (s.molecules.empty()) add("none: drop files here", 8);
    add("");
    add("Results: " + std::to_string(s.results->size()), 11);
    // Dimmed without results, but the action stays: a click then brings the note that there is
    // nothing to copy.
    add("C Copy to the clipboard", s.results->empty() ? 8 : 15, Action::COPY_RESULTS, !s.results->empty());
    add("W Save to a file", s.results->empty() ? 8 : 15, Action::SAVE_RESULTS, !s.results->empty());
    add("");
    add("Arrows or drag: turn", 8);
    add("Wheel or +/-: zoom", 8);
    add("Right drag: move", 8);
    add("Home resets the view", 8, Action::RESET_VIEW);
    add("F12 screenshot", 8);
    return panel;
}

std::vector<PanelLine> build_results_pane(const Snapshot& s, size_t rows) {
    std::vector<PanelLine> lines;
    for (size_t n = 0; n < s.results->size(); ++n) {
        const Result& r = (*s.results)[n];
        // Later lines of a result are indented by 4 and those of an atom by 6, so the numbers at
        // the left stand out.
        for (const auto& l : wrap(std::to_string(n + 1) + " " + r.text, PANE_COLUMNS, 4)) lines.push_back({l, 15});
        for (size_t i = 0; i < r.atoms.size(); ++i)
            for (const auto& l : wrap("  " + std::to_string(i + 1) + " " + r.atoms[i], PANE_COLUMNS, 6)) lines.push_back({l, 7});
    }
    // The atoms of the measurement being picked, in the marks' colour.
    for (size_t i = 0; i < s.picks.size(); ++i)
        for (const auto& l : wrap("picked " + std::to_string(i + 1) + " " + s.picks[i], PANE_COLUMNS, 6)) lines.push_back({l, 14});
    if (lines.empty()) lines.push_back({"Results of measure appear here, with their atoms.", 8});
    // The newest lines when they are more than the pane holds.
    if (lines.size() > rows) lines.erase(lines.begin(), lines.end() - long(rows));
    return lines;
}

}  // namespace host::window
