// The side panel (panel.h).
#include <algorithm>

#include "host/window/panel.h"

namespace host::window {
namespace {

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

}  // namespace

std::vector<PanelLine> build_panel(const Snapshot& s, Entry entry, const std::string& field, bool quitting) {
    std::vector<PanelLine> panel;
    auto add = [&](const std::string& t, uint8_t c = 7, Action a = Action::NONE, bool lit = false) {
        panel.push_back({t, c, a, lit});
    };
    bool idle = s.program.empty();
    add("molhost", 15);
    add(state_line(s, quitting), 14);
    add("");
    if (!idle) {
        add(s.program == "spacefill" ? "Spacefill menu" : "Measure menu", 11);
        const auto& menu = menu_of(s.program);
        for (size_t i = 0; i < menu.size(); ++i)
            add(std::to_string(i + 1) + " " + menu[i], s.wait == Wait::MENU ? 15 : 8, Action(int(Action::MENU_1) + int(i)),
                s.wait == Wait::MENU);
        if (s.wait == Wait::PICK) add("Esc Cancel the pick", 15, Action::LEAVE, true);
        else add("Esc Leave", s.wait == Wait::MENU ? 15 : 8, Action::LEAVE, s.wait == Wait::MENU);
        if (s.wait == Wait::CONTINUE) add("Enter Continue", 15, Action::CONTINUE, true);
        else add("");
    } else {
        add("S Spacefill", 15, Action::RUN_SPACEFILL, true);
        add("M Measure", 15, Action::RUN_MEASURE, true);
        add("L Load a file", 15, Action::LOAD, true);
        add("Q Quit", 15, Action::QUIT, true);
        add("");
    }
    if (entry != Entry::NONE) {
        static const char* what[] = {"", "Text (^Z cancels):", "File to load:", "Molecule dir:", "Plotter device:"};
        add(what[int(entry)], 11);
        std::string shown = field + "_";
        if (shown.size() > 29) shown = shown.substr(shown.size() - 29);
        add(shown, 15);
    } else {
        add("");
        add("");
    }
    add("Settings", 11);
    static const char* ports[] = {"none", "COM1", "COM2"};
    const Settings& st = s.settings;
    add("F2 Mol dir: " + (st.mol_dir.empty() ? std::string("(none)") : st.mol_dir), 7, Action::MOL_DIR);
    add(std::string("F3 Plotter: ") + ports[std::clamp<int>(st.plotter_port, 0, 2)], 7, Action::PORT);
    add("F4 Line: " + st.plotter_device, 7, Action::DEVICE);
    add("F5 Pen speed -  " + std::to_string(st.pen_speed), 7, Action::SPEED_DOWN);
    add("F6 Pen speed +", 7, Action::SPEED_UP);
    add("");
    add("Molecules", 11);
    for (size_t i = 0; i < s.molecules.size() && i < 4; ++i) add(s.molecules[i], 7);
    if (s.molecules.size() > 4) add("... " + std::to_string(s.molecules.size()) + " in all", 7);
    if (s.molecules.empty()) add("none: drop files here", 8);
    add("");
    add("Arrows/drag turn", 8);
    add("Home resets the view", 8, Action::RESET_VIEW);
    add("F12 screenshot", 8);
    if (!s.notice.empty()) {
        for (size_t at = 0; at < s.notice.size() && at < 29 * 3; at += 29) add(s.notice.substr(at, 29), 12);
    }
    return panel;
}

}  // namespace host::window
