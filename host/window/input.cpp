// The user's input at the window (input.h).
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "host/window/input.h"

namespace host::window {

// Turns SDL events into commands posted through the bridge, and key events into pairs of ASCII and
// scan code. handle() passes keys to key(), clicks to click() and typed text to the open field;
// act() carries out the actions that shortcuts and panel lines share. What an event may do depends
// on the Snapshot given with it, above all on its wait and on whether a program runs. Turns, zooms
// and shifts are first gathered in members, and flush_turn() posts them, called also before each
// answer to a menu, pick or continue wait and before each run.
bool bios_key(const SDL_Keysym& k, uint8_t& ascii, uint8_t& scan) {
    static const char LETTER_ROWS[] = "qwertyuiop";
    static const char HOME_ROW[] = "asdfghjkl";
    static const char BOTTOM_ROW[] = "zxcvbnm";
    bool shift = (k.mod & (KMOD_SHIFT | KMOD_CAPS)) != 0;
    bool ctrl = (k.mod & KMOD_CTRL) != 0;
    SDL_Keycode s = k.sym;
    if (s >= 'a' && s <= 'z') {
        const char* at = nullptr;
        uint8_t base = 0;
        // The scan codes of a row are consecutive, so the index in the row is added to the code of
        // its first key: 'e' is at index 2 of the top row, giving 0x10 + 2 = 0x12.
        if ((at = std::strchr(LETTER_ROWS, int(s)))) base = uint8_t(0x10 + (at - LETTER_ROWS));
        else if ((at = std::strchr(HOME_ROW, int(s)))) base = uint8_t(0x1E + (at - HOME_ROW));
        else if ((at = std::strchr(BOTTOM_ROW, int(s)))) base = uint8_t(0x2C + (at - BOTTOM_ROW));
        scan = base;
        // Ctrl wins over Shift and Caps Lock: Ctrl+Z gives 26 whatever else is held. The scan code
        // stays that of the plain letter.
        ascii = ctrl ? uint8_t(s - 'a' + 1) : uint8_t(shift ? s - 'a' + 'A' : s);
        return true;
    }
    // '0' cannot join this range: its character comes before '1', but its scan code 0x0B follows
    // the 0x0A of '9'. It stands in the table below instead.
    if (s >= '1' && s <= '9') {
        scan = uint8_t(0x02 + (s - '1'));
        ascii = uint8_t(s);
        return true;
    }
    struct Special {
        SDL_Keycode sym;
        uint8_t ascii, scan;
    };
    // Keys without a character, such as the arrows and F1 to F10, have ASCII 0 and are told apart
    // by the scan code alone.
    static const Special SPECIALS[] = {
        {'0', '0', 0x0B}, {SDLK_RETURN, '\r', 0x1C}, {SDLK_KP_ENTER, '\r', 0x1C}, {SDLK_ESCAPE, 0x1B, 0x01},
        {SDLK_SPACE, ' ', 0x39}, {SDLK_BACKSPACE, 0x08, 0x0E}, {SDLK_TAB, '\t', 0x0F}, {SDLK_MINUS, '-', 0x0C},
        {SDLK_PERIOD, '.', 0x34}, {SDLK_COMMA, ',', 0x33}, {SDLK_SLASH, '/', 0x35}, {SDLK_BACKSLASH, '\\', 0x2B},
        {SDLK_UP, 0, 0x48}, {SDLK_DOWN, 0, 0x50}, {SDLK_LEFT, 0, 0x4B}, {SDLK_RIGHT, 0, 0x4D},
        {SDLK_PAGEUP, 0, 0x49}, {SDLK_PAGEDOWN, 0, 0x51}, {SDLK_HOME, 0, 0x47}, {SDLK_END, 0, 0x4F},
        {SDLK_INSERT, 0, 0x52}, {SDLK_DELETE, 0, 0x53}, {SDLK_F1, 0, 0x3B}, {SDLK_F2, 0, 0x3C},
        {SDLK_F3, 0, 0x3D}, {SDLK_F4, 0, 0x3E}, {SDLK_F5, 0, 0x3F}, {SDLK_F6, 0, 0x40},
        {SDLK_F7, 0, 0x41}, {SDLK_F8, 0, 0x42}, {SDLK_F9, 0, 0x43}, {SDLK_F10, 0, 0x44},
    };
    for (const Special& sp : SPECIALS) {
        if (sp.sym == s) {
            ascii = sp.ascii;
            scan = sp.scan;
            return true;
        }
    }
    return false;
}

// Meant for a change of state, not for every frame: each call with a TEXT wait empties the field,
// and so would drop what the user has typed so far. A field the host opened itself, such as the
// one for a file name, stays open through other waits but gives way to a program's text.
void Input::new_state(const Snapshot& s) {
    // A question about a menu choice is over when the menu is.
    if (confirm_choice_ != 0 && s.wait != Wait::MENU) confirm_choice_ = 0;
    if (s.wait == Wait::TEXT) {
        entry_ = Entry::PROGRAM_TEXT;
        field_.clear();
    } else if (entry_ == Entry::PROGRAM_TEXT) {
        entry_ = Entry::NONE;
    }
}

bool Input::quit_overdue() {
    // The clock starts again with each true, so after a quit asked at 0 s the first true comes
    // just after 5 s and the next more than 5 s after that one.
    if (!quit_asked_ || std::chrono::steady_clock::now() - quit_time_ <= std::chrono::seconds(5)) return false;
    quit_time_ = std::chrono::steady_clock::now();
    return true;
}

bool Input::take_shot() {
    // Reading the wish also clears it, so one press of F12 gives one true.
    bool wanted = shot_wanted_;
    shot_wanted_ = false;
    return wanted;
}

void Input::answer_input(int16_t choice, int16_t mol_seg, int32_t atom_index) {
    // Turns and zooms made before an answer reach the display before the program sees it.
    flush_turn();
    Command c;
    c.step.kind = Step::INPUT;
    c.step.choice = choice;
    c.step.mol_seg = mol_seg;
    c.step.atom_index = atom_index;
    c.step.source = "window";
    bridge_.post(c);
}
void Input::answer(Step::Kind kind) {
    // For waits whose answer carries no data, such as CONTINUE. The view is flushed first for the
    // same reason as in answer_input().
    flush_turn();
    Command c;
    c.step.kind = kind;
    c.step.source = "window";
    bridge_.post(c);
}
void Input::run(const char* program) {
    flush_turn();
    Command c;
    c.kind = Command::RUN;
    c.text = program;
    bridge_.post(c);
}
Settings Input::settings_now(const Snapshot& s) {
    // Until the worker has taken the last change, the next one builds on it: three quick F6
    // presses are three steps of the pen speed, not one.
    auto same = [](const Settings& a, const Settings& b) {
        return a.mol_dir == b.mol_dir && a.plotter_port == b.plotter_port && a.pen_speed == b.pen_speed &&
               a.plotter_device == b.plotter_device && a.colour == b.colour;
    };
    // The pending change is dropped once the published settings equal it in all five fields. If 13
    // was asked for and the worker shows 11 so far, the next step still starts from 13.
    if (asked_ && same(*asked_, s.settings)) asked_.reset();
    return asked_ ? *asked_ : s.settings;
}

void Input::change_settings(const Settings& s) {
    // Remembered before it is posted, so that settings_now() returns it at once. The command
    // carries the whole Settings, not the one field that changed, so callers start from
    // settings_now() to keep earlier changes.
    asked_ = s;
    Command c;
    c.kind = Command::SETTINGS;
    c.settings = s;
    bridge_.post(c);
}

void Input::ask_quit(const Snapshot& s) {
    // A picture being drawn is cancelled the way the user would: Q.
    if (!s.program.empty() && s.wait == Wait::NONE) bridge_.push_key('q', 0x10);
    Command c;
    c.kind = Command::QUIT;
    bridge_.post(c);
    // Only the first request starts the clock; asking again must not put off quit_overdue().
    if (!quit_asked_) quit_time_ = std::chrono::steady_clock::now();
    quit_asked_ = true;
}

void Input::start_entry(Entry entry, const std::string& initial) {
    entry_ = entry;
    field_ = initial;
    // The key that opened the field comes again as text right after its key event.
    swallow_ = opening_key_;
}

void Input::note(const std::string& text, bool error) {
    Command c;
    c.kind = Command::NOTE;
    c.text = text;
    c.error = error;
    bridge_.post(c);
}

void Input::choose(int16_t choice, const Snapshot& s) {
    // The menu lines of the panel keep their actions while they are dimmed, so a choice can arrive
    // when no menu waits. It is dropped here.
    if (s.wait != Wait::MENU) return;
    // A plot on the plotter over a port without a line would go nowhere, slowly: ask first.
    bool to_plotter = s.program == "spacefill" && (choice == 2 || choice == 4);
    // With port 1 and device "none", choice 2 is held in confirm_choice_ and nothing is posted
    // until confirm(). With port 0 the same choice is answered at once.
    if (to_plotter && s.settings.plotter_port != 0 && s.settings.plotter_device == "none") {
        confirm_choice_ = choice;
        status_.push_back("confirm plot");
        return;
    }
    answer_input(choice);
}

void Input::confirm(bool yes) {
    // The held choice is cleared before the answer, which ends the question. After a no nothing is
    // posted, so the program goes on waiting at its menu.
    int16_t choice = confirm_choice_;
    confirm_choice_ = 0;
    status_.push_back(yes ? "confirm yes" : "confirm no");
    if (yes) answer_input(choice);
}

void Input::copy_results(const Snapshot& s) {
    if (s.results->empty()) {
        note("no results to copy yet", true);
        return;
    }
    if (SDL_SetClipboardText(format_results(*s.results).c_str()) != 0) {
        note(std::string("cannot copy: ") + SDL_GetError(), true);
        return;
    }
    note("copied " + std::to_string(s.results->size()) + (s.results->size() == 1 ? " result" : " results"), false);
}

void Input::save_results(const std::string& path, const Snapshot& s) {
    std::string error;
    auto ends_csv = [](const std::string& p) {
        // The name needs at least one character before the ending, so ".csv" alone is refused, and
        // so is mixed case such as "a.Csv".
        return p.size() > 4 && (p.compare(p.size() - 4, 4, ".csv") == 0 || p.compare(p.size() - 4, 4, ".CSV") == 0);
    };
    // The checks come in this order so that save_text() is reached only with results to write and
    // an accepted name.
    if (s.results->empty()) note("no results to save yet", true);
    else if (!ends_csv(path)) note(path + ": the results are saved as a CSV table, and its name must end in .csv", true);
    else if (!save_text(path, results_table(*s.results), error)) note(error, true);
    else note("results saved to " + path, false);
}

std::vector<std::string> Input::take_status() {
    std::vector<std::string> lines;
    // The swap hands the lines over and leaves status_ empty, so each line is given out once.
    lines.swap(status_);
    return lines;
}

void Input::finish_entry(bool cancelled, const Snapshot& snap) {
    // The entry and its text are copied and the field closed before anything else, so every way
    // out of the switch, the refused directory too, leaves no field open.
    Entry was = entry_;
    entry_ = Entry::NONE;
    std::string text = field_;
    field_.clear();
    Settings s = settings_now(snap);
    switch (was) {
    case Entry::PROGRAM_TEXT: {
        Command c;
        c.step.kind = Step::TEXT;
        c.step.text = text;
        // Posted even when cancelled or empty, unlike the host's own fields below: the program is
        // waiting and needs an answer either way.
        c.step.cancelled = cancelled;
        c.step.source = "window";
        bridge_.post(c);
        entry_ = Entry::NONE;
        break;
    }
    case Entry::LOAD:
    case Entry::UNLOAD:
        if (!cancelled && !text.empty()) {
            Command c;
            c.kind = was == Entry::LOAD ? Command::LOAD : Command::UNLOAD;
            c.text = text;
            bridge_.post(c);
        }
        break;
    case Entry::SAVE:
        if (!cancelled && !text.empty()) save_results(text, snap);
        break;
    case Entry::MOL_DIR:
        if (!cancelled) {
            std::string error;
            if (!check_mol_path(text, "mol dir", error)) {
                note(error, true);  // the setting stays as it was
                break;
            }
            s.mol_dir = text;
            change_settings(s);
        }
        break;
    case Entry::DEVICE:
        if (!cancelled) {
            // An empty field means no device. act() does the reverse when it opens the field,
            // showing "none" as an empty text.
            s.plotter_device = text.empty() ? "none" : text;
            change_settings(s);
        }
        break;
    default: break;
    }
}

// Shared by key() and by clicks on panel lines. A click can come in any state, so the cases check
// for themselves whether the action fits, and do nothing if not.
void Input::act(Action a, const Snapshot& s) {
    Settings st = settings_now(s);
    bool idle = s.program.empty();
    switch (a) {
    case Action::MENU_1: case Action::MENU_2: case Action::MENU_3: case Action::MENU_4:
        // The MENU actions must be consecutive, as the choice is the distance from MENU_1 plus
        // one: MENU_3 gives 3. While a plot awaits its yes or no, menu choices are ignored.
        if (confirm_choice_ == 0) choose(int16_t(int(a) - int(Action::MENU_1) + 1), s);
        break;
    case Action::CONFIRM_YES: if (confirm_choice_ != 0) confirm(true); break;
    case Action::CONFIRM_NO: if (confirm_choice_ != 0) confirm(false); break;
    case Action::LEAVE:
        if (s.wait == Wait::MENU || s.wait == Wait::PICK) answer_input(-1);
        break;
    case Action::CONTINUE:
        if (s.wait == Wait::CONTINUE) answer(Step::CONTINUE);
        break;
    case Action::RUN_SPACEFILL: if (idle) run("spacefill"); break;
    case Action::RUN_MEASURE: if (idle) run("measure"); break;
    case Action::LOAD: if (idle && entry_ == Entry::NONE) start_entry(Entry::LOAD, ""); break;
    case Action::UNLOAD:
        // The field starts with the number of molecules, so with three loaded it offers "3".
        if (idle && entry_ == Entry::NONE && !s.molecules.empty()) start_entry(Entry::UNLOAD, std::to_string(s.molecules.size()));
        break;
    case Action::COPY_RESULTS: copy_results(s); break;
    case Action::SAVE_RESULTS: if (entry_ == Entry::NONE) start_entry(Entry::SAVE, "molhost-results.csv"); break;
    case Action::QUIT: ask_quit(s); break;
    case Action::MOL_DIR: if (entry_ == Entry::NONE) start_entry(Entry::MOL_DIR, st.mol_dir); break;
    case Action::DEVICE:
        if (entry_ == Entry::NONE) start_entry(Entry::DEVICE, st.plotter_device == "none" ? "" : st.plotter_device);
        break;
    case Action::PORT:
        // Steps round 0, 1, 2 and back to 0.
        st.plotter_port = int16_t((st.plotter_port + 1) % 3);
        change_settings(st);
        break;
    case Action::COLOUR:
        st.colour = ColourScheme((int(st.colour) + 1) % 4);  // element, chain, residue, hetero, again
        change_settings(st);
        break;
    case Action::SPEED_DOWN:
    case Action::SPEED_UP:
        // Stays within 1 to 127: a step up from 127 asks for 127 again.
        st.pen_speed = int16_t(std::clamp(st.pen_speed + (a == Action::SPEED_UP ? 1 : -1), 1, 127));
        change_settings(st);
        break;
    case Action::RESET_VIEW: {
        Command c;
        c.kind = Command::RESET_VIEW;
        bridge_.post(c);
        break;
    }
    // Only gathered here; flush_turn() posts the product. Two steps in make 1.25 * 1.25 = 1.5625,
    // and one in and one out cancel.
    case Action::ZOOM_IN: zoom_ *= ZOOM_STEP; break;
    case Action::ZOOM_OUT: zoom_ /= ZOOM_STEP; break;
    default: break;
    }
}

void Input::handle(const SDL_Event& e, const Snapshot& s, const Layout& l, const std::vector<PanelLine>& panel) {
    switch (e.type) {
    case SDL_QUIT: ask_quit(s); break;
    case SDL_DROPFILE: {
        Command c;
        c.kind = Command::LOAD;
        c.text = e.drop.file;
        // SDL leaves the dropped name to the receiver to free, so this comes after the name has
        // been taken into the command.
        SDL_free(e.drop.file);
        bridge_.post(c);
        break;
    }
    case SDL_TEXTINPUT: {
        std::string typed = e.text.text;
        char swallow = swallow_;
        swallow_ = 0;
        // Holds back at most one text event, the one from the key that opened the field. The
        // comparison is in lower case, so Shift+W, which types "W", matches the 'w' kept from its
        // key code.
        if (swallow && typed.size() == 1 && std::tolower(static_cast<unsigned char>(typed[0])) == swallow) break;
        if (entry_ != Entry::NONE) {
            size_t max = entry_ == Entry::PROGRAM_TEXT ? size_t(std::max(0, s.text_max)) : 255;
            for (unsigned char ch : typed) {
                // Printable ASCII only. SDL sends UTF-8, whose bytes for other characters are 0x80
                // and above, so an accented letter adds nothing.
                if (ch >= 0x20 && ch < 0x7F && field_.size() < max) field_ += char(ch);
            }
        }
        break;
    }
    case SDL_KEYDOWN:
        // A key that produced no text leaves swallow_ set; clearing it here keeps it from eating
        // the text of this key. opening_key_ is valid only inside key(), so that a field opened
        // later by a click holds nothing back.
        swallow_ = 0;
        opening_key_ = 0;
        key(e.key.keysym, s);
        opening_key_ = 0;
        break;
    case SDL_MOUSEBUTTONDOWN: click(e.button, s, l, panel); break;
    case SDL_MOUSEBUTTONUP:
        dragging_ = false;
        shifting_ = false;
        break;
    case SDL_MOUSEMOTION:
        if (dragging_) {
            // Half a unit for each pixel: a drag of 20 pixels turns as far as one plain arrow key,
            // 10.
            turn_yaw_ += (e.motion.x - drag_x_) * 0.5;
            turn_pitch_ += (e.motion.y - drag_y_) * 0.5;
            drag_x_ = e.motion.x;
            drag_y_ = e.motion.y;
        }
        if (shifting_ && l.ega.w > 0 && l.ega.h > 0) {
            // Window pixels to the EGA screen's columns and lines.
            shift_x_ += double(e.motion.x - drag_x_) * PAGE_W / l.ega.w;
            shift_y_ += double(e.motion.y - drag_y_) * PAGE_H / l.ega.h;
            drag_x_ = e.motion.x;
            drag_y_ = e.motion.y;
        }
        break;
    case SDL_MOUSEWHEEL:
        // Each notch is one zoom step, and a negative count divides: -1 gives 1 / 1.25 = 0.8.
        if (turnable(s) && e.wheel.y != 0) zoom_ *= std::pow(ZOOM_STEP, e.wheel.y);
        break;
    default: break;
    }
}

bool Input::turnable(const Snapshot& s) const {
    return s.host_display && (s.program.empty() || s.wait == Wait::MENU || s.wait == Wait::PICK);
}

void Input::flush_turn() {
    // The turns, zooms and moves gathered since the last flush, each as one command.
    auto post = [this](Command::Kind kind, double a, double b) {
        Command c;
        c.kind = kind;
        c.yaw = a;
        c.pitch = b;
        bridge_.post(c);
    };
    // Neutral values post nothing, so calling this with no movement is harmless. ZOOM carries its
    // factor in yaw, and SHIFT its columns and lines in yaw and pitch.
    if (turn_yaw_ != 0 || turn_pitch_ != 0) post(Command::TURN, turn_yaw_, turn_pitch_);
    if (zoom_ != 1.0) post(Command::ZOOM, zoom_, 0);
    if (shift_x_ != 0 || shift_y_ != 0) post(Command::SHIFT, shift_x_, shift_y_);
    turn_yaw_ = turn_pitch_ = 0;
    zoom_ = 1.0;
    shift_x_ = shift_y_ = 0;
}

// The order of the tests decides who gets a key: screenshot, open field, plot question, view,
// settings, results, and only then the idle menu or the program.
void Input::key(const SDL_Keysym& k, const Snapshot& s) {
    if (k.sym == SDLK_F12) {
        shot_wanted_ = true;
        return;
    }
    if (entry_ != Entry::NONE) {
        // Only editing keys are handled here; characters reach the field through SDL_TEXTINPUT.
        // Everything else is dropped, so typing a name cannot set off shortcuts.
        if (k.sym == SDLK_RETURN || k.sym == SDLK_KP_ENTER) finish_entry(false, s);
        else if (k.sym == SDLK_ESCAPE || (k.sym == SDLK_z && (k.mod & KMOD_CTRL))) finish_entry(true, s);
        else if (k.sym == SDLK_BACKSPACE && !field_.empty()) field_.pop_back();
        return;
    }
    if (confirm_choice_ != 0) {
        if (k.sym == SDLK_y) confirm(true);
        else if (k.sym == SDLK_n || k.sym == SDLK_ESCAPE) confirm(false);
        return;
    }
    if (turnable(s)) {
        // Shift gives the fine step. While a program draws or waits for a key, turnable() is
        // false, so the arrows still reach the program.
        double step = (k.mod & KMOD_SHIFT) ? 2.0 : 10.0;
        switch (k.sym) {
        case SDLK_LEFT: turn_yaw_ -= step; return;
        case SDLK_RIGHT: turn_yaw_ += step; return;
        case SDLK_UP: turn_pitch_ -= step; return;
        case SDLK_DOWN: turn_pitch_ += step; return;
        case SDLK_HOME: act(Action::RESET_VIEW, s); return;
        case SDLK_PLUS: case SDLK_EQUALS: case SDLK_KP_PLUS: act(Action::ZOOM_IN, s); return;
        case SDLK_MINUS: case SDLK_KP_MINUS: act(Action::ZOOM_OUT, s); return;
        default: break;
        }
    }
    switch (k.sym) {
    case SDLK_F2: act(Action::MOL_DIR, s); return;
    case SDLK_F3: act(Action::PORT, s); return;
    case SDLK_F4: act(Action::DEVICE, s); return;
    case SDLK_F5: act(Action::SPEED_DOWN, s); return;
    case SDLK_F6: act(Action::SPEED_UP, s); return;
    case SDLK_F7: act(Action::COLOUR, s); return;
    default: break;
    }
    // The results can be copied and saved whenever the keys are the host's.
    bool host_keys = s.program.empty() || s.wait == Wait::MENU || s.wait == Wait::PICK || s.wait == Wait::CONTINUE;
    if (host_keys && (k.sym == SDLK_c || k.sym == SDLK_w)) {
        // W opens a field for the file name, which would otherwise begin with the "w" just
        // pressed.
        opening_key_ = char(k.sym);
        act(k.sym == SDLK_c ? Action::COPY_RESULTS : Action::SAVE_RESULTS, s);
        return;
    }
    if (s.program.empty()) {
        opening_key_ = char(k.sym >= 'a' && k.sym <= 'z' ? k.sym : 0);
        if (k.sym == SDLK_s) act(Action::RUN_SPACEFILL, s);
        else if (k.sym == SDLK_m) act(Action::RUN_MEASURE, s);
        else if (k.sym == SDLK_l) act(Action::LOAD, s);
        else if (k.sym == SDLK_u) act(Action::UNLOAD, s);
        else if (k.sym == SDLK_q) act(Action::QUIT, s);
        return;
    }
    switch (s.wait) {
    case Wait::MENU:
        // Digits beyond the program's menu are ignored.
        if (k.sym >= SDLK_1 && k.sym <= SDLK_9 && size_t(k.sym - SDLK_0) <= menu_of(s.program).size()) {
            choose(int16_t(k.sym - SDLK_0), s);
            // The digit's text must not reach the field of a question the choice leads to.
            swallow_ = char(k.sym);
        } else if (k.sym == SDLK_ESCAPE) {
            answer_input(-1);
        }
        break;
    case Wait::PICK:
        if (k.sym == SDLK_ESCAPE) answer_input(-1);
        break;
    case Wait::CONTINUE:
        if (k.sym == SDLK_RETURN || k.sym == SDLK_KP_ENTER || k.sym == SDLK_SPACE || k.sym == SDLK_ESCAPE)
            answer(Step::CONTINUE);
        break;
    case Wait::KEY: {
        uint8_t ascii = 0, scan = 0;
        // Here the key is itself the answer to the wait, while under NONE it goes into the
        // keyboard buffer. A key without a BIOS code leaves the program waiting.
        if (bios_key(k, ascii, scan)) {
            Command c;
            c.step.kind = Step::KEY;
            c.step.ascii = ascii;
            c.step.scan = scan;
            bridge_.post(c);
        }
        break;
    }
    case Wait::NONE: {
        // The program is at work (drawing): keys go to its keyboard, Q cancels a picture.
        uint8_t ascii = 0, scan = 0;
        if (bios_key(k, ascii, scan) && !bridge_.push_key(ascii, scan)) SDL_Log("the keyboard buffer is full");
        break;
    }
    default: break;
    }
}

void Input::click(const SDL_MouseButtonEvent& b, const Snapshot& s, const Layout& l, const std::vector<PanelLine>& panel) {
    if (b.x >= l.area_w) {
        // The index fits only the panel as last drawn, since build_panel() adds and drops lines
        // with the state.
        int line = (b.y - PANEL_TOP) / LINE_H;
        if (b.button == SDL_BUTTON_LEFT && line >= 0 && size_t(line) < panel.size()) act(panel[size_t(line)].action, s);
        return;
    }
    if (!l.in_ega(b.x, b.y)) return;
    if (b.button == SDL_BUTTON_LEFT && s.wait == Wait::PICK && s.host_display) {
        // The centre of the pixel is scaled to page coordinates: with the screen at x 0 and twice
        // PAGE_W wide, pixel 9 becomes 9.5 / 2 = 4.75.
        double px = (b.x + 0.5 - l.ega.x) * PAGE_W / l.ega.w, prow = (b.y + 0.5 - l.ega.y) * PAGE_H / l.ega.h;
        int i = pick_disc(*s.discs, px, prow);
        if (i >= 0) answer_input(0, (*s.discs)[size_t(i)].mol_seg, (*s.discs)[size_t(i)].atom_index);
        else note("no atom there: click on an atom", true);
        return;
    }
    if (b.button == SDL_BUTTON_LEFT && s.wait == Wait::CONTINUE) {
        answer(Step::CONTINUE);
        return;
    }
    if (s.host_display) {
        // The left button turns the view, the right one moves it.
        dragging_ = b.button == SDL_BUTTON_LEFT;
        // One press sets at most one of the two flags, so both kinds of drag can share drag_x_ and
        // drag_y_.
        shifting_ = b.button == SDL_BUTTON_RIGHT && turnable(s);
        drag_x_ = b.x;
        drag_y_ = b.y;
    }
}

}  // namespace host::window
