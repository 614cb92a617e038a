// The side panel of the window: what it lists for the session's state (the program's menu,
// the host's commands, a text being typed, the settings, the molecules) and the action of each
// line that can be clicked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/window/bridge.h"

namespace host::window {

enum class Action {
    NONE, MENU_1, MENU_2, MENU_3, MENU_4, LEAVE, CONTINUE, RUN_SPACEFILL, RUN_MEASURE, LOAD, QUIT,
    MOL_DIR, PORT, DEVICE, SPEED_DOWN, SPEED_UP, RESET_VIEW,
};

struct PanelLine {
    std::string text;
    uint8_t colour = 7;
    Action action = Action::NONE;
    bool lit = false;  // drawn as an active button
};

// What a text field being typed at the host is for.
enum class Entry { NONE, PROGRAM_TEXT, LOAD, MOL_DIR, DEVICE };

// The panel's lines, top to bottom. entry and field are the text being typed (if any);
// quitting says the user has asked to end the session.
std::vector<PanelLine> build_panel(const Snapshot& s, Entry entry, const std::string& field, bool quitting);

}  // namespace host::window
