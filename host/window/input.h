// The user's input at the window: keys, clicks, drags and dropped files become answers to the
// program's waits, texts typed at the host, turns of the view, settings and runs, all posted
// to the worker; and the keys of the stand-in PC's keyboard as the BIOS would store them.
#pragma once

#include <SDL.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/window/bridge.h"
#include "host/window/panel.h"
#include "host/window/screen.h"

namespace host::window {

// (ASCII, scan code) of a key as the BIOS would store it; false for a key it has none for.
bool bios_key(const SDL_Keysym& k, uint8_t& ascii, uint8_t& scan);

class Input {
public:
    explicit Input(Bridge& bridge) : bridge_(bridge) {}

    // One event; s is the session as last published, l the window's layout and panel the
    // panel's lines as last drawn.
    void handle(const SDL_Event& e, const Snapshot& s, const Layout& l, const std::vector<PanelLine>& panel);
    // A new state of the session: a fresh field for each text the program asks for.
    void new_state(const Snapshot& s);
    // Posts the turns gathered since the last call as one.
    void flush_turn();

    Entry entry() const { return entry_; }
    // The menu choice waiting for the user's yes (0: none).
    int16_t confirming() const { return confirm_choice_; }
    // Lines for scripts (--status) since the last call: "confirm plot", "confirm no".
    std::vector<std::string> take_status();
    const std::string& field() const { return field_; }
    bool quit_asked() const { return quit_asked_; }
    // True once every 5 seconds after the user asked to quit (the programs get time to end).
    bool quit_overdue();
    // Whether a screenshot was asked for since the last call.
    bool take_shot();

private:
    void answer_input(int16_t choice, int16_t mol_seg = 0, int32_t atom_index = 0);
    void answer(Step::Kind kind);
    void run(const char* program);
    void change_settings(const Settings& s);
    // The settings as the user has changed them: the last change asked for, or the worker's.
    Settings settings_now(const Snapshot& s);
    void ask_quit(const Snapshot& s);
    void note(const std::string& text, bool error);
    // A menu choice, or the question before it.
    void choose(int16_t choice, const Snapshot& s);
    void confirm(bool yes);
    void copy_results(const Snapshot& s);
    void save_results(const std::string& path, const Snapshot& s);
    // Whether the host's display takes turns, zooms and shifts now.
    bool turnable(const Snapshot& s) const;
    void start_entry(Entry entry, const std::string& initial);
    void finish_entry(bool cancelled, const Snapshot& s);
    void act(Action a, const Snapshot& s);
    void key(const SDL_Keysym& k, const Snapshot& s);
    void click(const SDL_MouseButtonEvent& b, const Snapshot& s, const Layout& l, const std::vector<PanelLine>& panel);

    Bridge& bridge_;
    Entry entry_ = Entry::NONE;
    std::string field_;
    bool dragging_ = false, shifting_ = false;
    int drag_x_ = 0, drag_y_ = 0;
    double turn_yaw_ = 0, turn_pitch_ = 0;
    double zoom_ = 1.0;                 // gathered zoom factor
    double shift_x_ = 0, shift_y_ = 0;  // gathered shift, EGA columns and lines
    static constexpr double ZOOM_STEP = 1.25;
    int16_t confirm_choice_ = 0;
    char opening_key_ = 0;  // the letter of the key being handled, if it opens a field
    char swallow_ = 0;      // the text of that key, to be kept out of the field it opened
    std::vector<std::string> status_;
    std::optional<Settings> asked_;  // a change of the settings the worker has not shown yet
    bool shot_wanted_ = false;
    bool quit_asked_ = false;
    std::chrono::steady_clock::time_point quit_time_;
};

}  // namespace host::window
