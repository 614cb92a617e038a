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
    MOL_DIR, PORT, DEVICE, SPEED_DOWN, SPEED_UP, RESET_VIEW, UNLOAD, COPY_RESULTS, SAVE_RESULTS,
    ZOOM_IN, ZOOM_OUT, CONFIRM_YES, CONFIRM_NO, COLOUR,
};

struct PanelLine {
    std::string text;
    uint8_t colour = 7;
    Action action = Action::NONE;
    bool lit = false;  // drawn as an active button
};

// What a text field being typed at the host is for.
enum class Entry { NONE, PROGRAM_TEXT, LOAD, MOL_DIR, DEVICE, UNLOAD, SAVE };

// Columns of text in the side panel and in the results pane below the message area.
constexpr size_t PANEL_COLUMNS = 35, PANE_COLUMNS = 52;

// What the window's input adds to the session's state.
struct PanelInput {
    Entry entry = Entry::NONE;  // the text being typed, if any
    std::string field;
    int16_t confirming = 0;     // a menu choice waiting for the user's yes
    bool quitting = false;      // the user has asked to end the session
};

// The panel's lines, top to bottom.
std::vector<PanelLine> build_panel(const Snapshot& s, const PanelInput& in);
// The results pane's lines, at most rows of them: every result with its atoms, then the atoms
// of the measurement being picked; the newest when they are more.
std::vector<PanelLine> build_results_pane(const Snapshot& s, size_t rows);

}  // namespace host::window
