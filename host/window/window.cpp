// The window of an interactive session. Two threads: this one runs the window (SDL events,
// drawing, the user's keys and clicks); a worker owns the Host, starts the programs with
// run_child and answers their waits from a queue that the window fills. The window only reads
// what the worker publishes (a snapshot) and the shared EGA planes, which it shows every
// frame, so a picture is seen growing while the program draws it.
#include <SDL.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <sys/syscall.h>
#include <unistd.h>

#include "host/window/window.h"

namespace host::window {
namespace {

// The page has 350 rows but is shown 465 high for a width of 640, so one page row covers about
// 1.33 window rows at scale 1. PAGE_W and PAGE_H are for positions in the picture; ASPECT_H is for
// the layout of the window.
constexpr int PAGE_W = 640, PAGE_H = 350, ASPECT_H = 465;
constexpr int GLYPH_SCALE = 2;                  // panel and message text: glyphs twice their size
constexpr int CELL_W = 6 * GLYPH_SCALE;         // one column of text
constexpr int LINE_H = 18;                      // one line of the panel
// 30 columns of 12 pixels make 360. The longest text that draw() puts on a panel line is (360 -
// 12) / 12 = 29 columns, and build_panel cuts the entry field and the notice to the same 29, so
// change these together.
constexpr int PANEL_W = 30 * CELL_W;            // the side panel: 30 columns
constexpr int MESSAGE_LINE_H = 20;
// The message lines from the top: line 1, line 2, the warning spot, line 3, line 4.
constexpr int MESSAGE_ROWS[] = {23, 16, 12, 9, 2};
// Five lines of 20 pixels and a margin of 12 give 112 pixels, one line for each entry of
// MESSAGE_ROWS.
constexpr int MESSAGE_H = 5 * MESSAGE_LINE_H + 12;

// Indexed by the colour number that update_page puts together from the four planes, and also by
// the panel and text colours. Entry 6 has half the green of the pattern the others follow, which
// makes it the EGA brown.
constexpr uint8_t EGA_RGB[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

const std::vector<std::string> SPACEFILL_MENU = {"Screen picture", "Plot on plotter", "Plot to file",
                                                 "Plot to plotter and file"};
const std::vector<std::string> MEASURE_MENU = {"Distance", "Bond angle", "Torsion angle"};

// Returns a reference to a list that lives as long as the program, so callers may keep it. Any
// other name gets the empty list, and then no digit key counts as a choice in key().
const std::vector<std::string>& menu_of(const std::string& program) {
    static const std::vector<std::string> none;
    return program == "spacefill" ? SPACEFILL_MENU : program == "measure" ? MEASURE_MENU : none;
}

// What the running program waits for.
enum class Wait { NONE, MENU, PICK, TEXT, CONTINUE, KEY };

// These words go into the status lines on standard output, as in "wait pick measure", so a script
// that drives the window depends on their spelling.
const char* wait_name(Wait w) {
    switch (w) {
    case Wait::MENU: return "menu";
    case Wait::PICK: return "pick";
    case Wait::TEXT: return "text";
    case Wait::CONTINUE: return "continue";
    case Wait::KEY: return "key";
    default: return "none";
    }
}

// What the worker shows the window.
struct Snapshot {
    std::array<std::string, 25> rows;  // the message area
    std::string program;               // the running program, "" between runs
    Wait wait = Wait::NONE;
    // Set when a text wait begins and left as it was afterwards, so it has meaning only while wait
    // is TEXT.
    int text_max = 0;
    // False while spacefill has the screen for its own picture. The window then takes no picks and
    // starts no turns, since the discs no longer match what is shown.
    bool host_display = true;
    int page = 0;
    // The worker puts a new vector here instead of changing the old one, so several snapshots can
    // share a list and the window can read it without a lock.
    std::shared_ptr<const std::vector<Disc>> discs = std::make_shared<std::vector<Disc>>();
    std::vector<std::string> molecules;
    Settings settings;
    std::string notice;
    size_t marks = 0;
    uint64_t serial = 0;      // new with every wait, run and end of a run
    std::string last_end;     // "spacefill 0" once a run has ended
    // Published as the worker's last act; it is what ends the window's loop.
    bool finished = false;
};

// What the window asks of the worker.
struct Command {
    // The kind decides which fields below are read: ANSWER uses step, TURN uses yaw and pitch,
    // LOAD and RUN use text, SETTINGS uses settings. ANSWER is the default, so a Command with just
    // its step filled in is an answer.
    enum Kind { ANSWER, TURN, RESET_VIEW, LOAD, SETTINGS, RUN, QUIT } kind = ANSWER;
    Step step;
    double yaw = 0, pitch = 0;
    std::string text;
    Settings settings;
};

// The meeting point of the two threads. Commands go one way through the queue, snapshots come back
// the other way. One mutex guards the queue and the snapshot, the other the BIOS keyboard; no
// method holds both, so there is no lock order to keep.
class Bridge {
public:
    void post(Command c) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(std::move(c));
        }
        // Notified after the lock is given up, so the woken worker does not at once have to wait
        // for the mutex.
        ready_.notify_one();
    }
    // Blocks the worker until there is a command. The test of the queue covers both a wakeup
    // without cause and a command that was posted before the wait began. Commands come out in the
    // order they were posted.
    Command take() {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [this] { return !queue_.empty(); });
        Command c = std::move(queue_.front());
        queue_.pop_front();
        return c;
    }
    // Just the pointer is swapped under the lock. An older snapshot lives on for as long as the
    // window still holds it, which is why a published snapshot must not be changed.
    void publish(std::shared_ptr<const Snapshot> s) {
        std::lock_guard<std::mutex> lock(mutex_);
        snapshot_ = std::move(s);
    }
    std::shared_ptr<const Snapshot> snapshot() {
        std::lock_guard<std::mutex> lock(mutex_);
        return snapshot_;
    }
    // Every key that enters the BIOS keyboard while the window runs comes through here, from
    // either thread, as the keyboard interrupt would put it there.
    bool push_key(uint8_t ascii, uint8_t scan) {
        std::lock_guard<std::mutex> lock(keyboard_);
        // False means that the key was not taken; key() reports that as a full buffer.
        return pc::keyboard_push(ascii, scan);
    }
    void clear_keys() {
        std::lock_guard<std::mutex> lock(keyboard_);
        pc::keyboard_clear();
    }

private:
    std::mutex mutex_, keyboard_;
    std::condition_variable ready_;
    std::deque<Command> queue_;
    std::shared_ptr<const Snapshot> snapshot_ = std::make_shared<Snapshot>();
};

// ---------------------------------------------------------------------------------------------
// The worker: owns the Host and everything in it.

class Worker {
public:
    // Runs on the window's thread, before the worker thread starts. The two hooks keep a pointer
    // to this Worker, so it has to stay alive and in place as long as the Host may serve a
    // program.
    Worker(Bridge& bridge, Host& host, Settings settings, std::string settings_path)
        : bridge_(bridge), host_(host), settings_(std::move(settings)), settings_path_(std::move(settings_path)) {
        host_.interactive_input = [this](Step::Kind kind, Step& out) { return input(kind, out); };
        host_.on_served = [this] { served(); };
        view_ = view_of(host_.state());
        find_all_bonds();
    }

    // The thread's body: between runs it serves the window's commands.
    void main() {
        // The Linux thread id, not the pthread one: the kernel lists child processes under the
        // thread that started them, and end_children looks them up by this number.
        tid_ = pid_t(syscall(SYS_gettid));
        // The picture and the discs have to exist before the first state is announced, or the
        // window would start from an empty list of discs.
        redraw();
        next_state();
        while (!quitting_) {
            Command c = bridge_.take();
            // An ANSWER that arrives here belongs to a run that has ended and is dropped. QUIT may
            // also come while a program waits; input() then sets quitting_, and this loop ends
            // once run_program is back.
            if (c.kind == Command::QUIT) quitting_ = true;
            else if (c.kind == Command::RUN) run_program(c.text);
            else if (c.kind != Command::ANSWER) side(c);
        }
        finished_ = true;
        publish();
    }

    pid_t tid() const { return tid_; }

private:
    // Copies all the window may see into a new Snapshot. It reads the Host without a lock, so it
    // belongs on the worker's thread. A change to a field of the worker stays unseen by the window
    // until the next call.
    void publish() {
        auto s = std::make_shared<Snapshot>();
        for (int y = 0; y < 25; ++y) s->rows[size_t(y)] = host_.message_row(y);
        s->program = program_;
        s->wait = wait_;
        s->text_max = text_max_;
        s->host_display = host_display_;
        s->page = host_.state().display_page & 1;
        s->discs = discs_;
        for (size_t i = 0; i < host_.state().molecules.size(); ++i) {
            const Molecule& m = host_.state().molecules[i];
            // Gives lines such as "2 benzene (12)": the number counted from 1, the title, the
            // number of atoms.
            s->molecules.push_back(std::to_string(i + 1) + " " + (m.title.empty() ? "(untitled)" : printable(m.title)) + " (" +
                                   std::to_string(m.atoms.size()) + ")");
        }
        s->settings = settings_;
        s->notice = notice_;
        s->marks = host_.marks().size();
        s->serial = serial_;
        s->last_end = last_end_;
        s->finished = finished_;
        bridge_.publish(std::move(s));
    }
    // The new serial makes the window run new_state, which prints the status lines and clears the
    // text field. Use this for a new wait, a run or its end, and plain publish() for changes that
    // need neither.
    void next_state() {
        ++serial_;
        publish();
    }

    int page() const { return host_.state().display_page & 1; }

    // The place in bonds_ is the index of the molecule, so this has to run again whenever the list
    // of molecules changes.
    void find_all_bonds() {
        bonds_.clear();
        for (size_t m = 0; m < host_.state().molecules.size(); ++m) bonds_.push_back(find_bonds(host_.state(), m));
    }

    // The discs and the picture come from the same state, so a click finds the atom that is drawn
    // there. A new vector is made each time because published snapshots may still hold the old
    // one. The window learns of the new discs with the next publish().
    void redraw() {
        discs_ = std::make_shared<std::vector<Disc>>(project_atoms(host_.state()));
        draw_host_display(page(), *discs_, bonds_, host_.marks());
    }

    // The host's answer to PC_GET_INPUT, PC_READ_TEXT, PC_WAIT_CONTINUE and a key wait.
    bool input(Step::Kind kind, Step& out) {
        // Once quitting, every further wait is refused at once without looking at the queue. A
        // program that asks again after QUIT would otherwise leave the worker blocked in take().
        if (quitting_) {
            // A program waiting for a key gets Enter, put in here like every other key.
            if (kind == Step::KEY) bridge_.push_key('\r', 0x1C);
            return false;
        }
        switch (kind) {
        case Step::INPUT: {
            // The request being served is the last one logged (key waits are not requests).
            int16_t mode = int16_t(pc::peek16(host_.requests().back().slot(10)));
            // Mode 8 is the menu wait of measure; with any other mode measure wants an atom. For
            // other programs the mode makes no difference and the wait is for the menu.
            wait_ = program_ == "measure" && mode != 8 ? Wait::PICK : Wait::MENU;
            if (program_ == "spacefill" && !host_display_) {
                // Back at the menu, the program's picture is over: the host's display returns.
                host_display_ = true;
                redraw();
            }
            break;
        }
        case Step::TEXT:
            wait_ = Wait::TEXT;
            // The longest text the program accepts, taken from its request. The window stops the
            // typing at this length.
            text_max_ = int16_t(pc::peek16(host_.requests().back().slot(2)));
            break;
        case Step::CONTINUE: wait_ = Wait::CONTINUE; break;
        case Step::KEY: wait_ = Wait::KEY; break;
        }
        next_state();
        // The loop serves turns, settings and refused loads while the program waits, and ends only
        // with a matching answer or QUIT.
        for (;;) {
            Command c = bridge_.take();
            if (c.kind == Command::QUIT) {
                quitting_ = true;
                // The wait is cleared with publish() and not next_state(), so the window shows no
                // open wait but prints no further status line.
                wait_ = Wait::NONE;
                publish();
                if (kind == Step::KEY) bridge_.push_key('\r', 0x1C);
                return false;
            }
            // One program runs at a time. A second RUN can already be in the queue when the user
            // asks twice before the window has seen the first one start.
            if (c.kind == Command::RUN) continue;
            if (c.kind != Command::ANSWER) {
                side(c);
                continue;
            }
            // Two quick presses of Enter at a continue prompt post two answers; if the next wait
            // is for the menu, the second one is dropped here because its kind does not fit.
            if (c.step.kind != kind) continue;  // an answer to a wait that is over
            wait_ = Wait::NONE;
            if (kind == Step::KEY) {
                bridge_.push_key(c.step.ascii, c.step.scan);
                publish();
                return false;  // the key is in the keyboard already
            }
            // Choices from 1 up are menu entries; -1 is leaving and 0 a pick, and neither gives up
            // the screen. The page is cleared before the answer goes back, because the program may
            // start to draw as soon as it has it.
            if (kind == Step::INPUT && program_ == "spacefill" && c.step.choice >= 1) {
                // The screen goes to the program for its picture.
                host_display_ = false;
                clear_page(page());
            }
            out = c.step;
            // Published before the return, so the window stops offering turns before the program
            // draws.
            publish();
            return true;
        }
    }

    void served() {
        // The code is read before the log is cleared, since the last request is gone afterwards.
        // Clearing here, after the request is served, still lets input() read that request through
        // back() while it waits.
        uint16_t code = host_.requests().back().code;
        host_.clear_requests();
        // A restore takes the screen back whoever has it. The other three redraw only while the
        // host has the screen; otherwise they would paint over the picture of the program.
        if (code == rec::RESTORE_DISPLAY) {
            host_display_ = true;
            redraw();
        } else if ((code == rec::REFRESH_DISPLAY || code == rec::MARK_ATOM || code == rec::UNMARK_MOLECULE) &&
                   host_display_) {
            redraw();
        }
        publish();
    }

    // Commands that may come at any time.
    void side(const Command& c) {
        HostState& state = host_.state();
        switch (c.kind) {
        case Command::TURN:
        case Command::RESET_VIEW:
            // With the screen given to the program, a turn is dropped, because redraw() would wipe
            // out the picture.
            if (!host_display_) break;
            if (c.kind == Command::TURN) turn_view(view_, c.yaw, c.pitch, state);
            else reset_view(view_, state);
            // The window record in the real memory carries the new scale.
            if (!host_.window_record().is_null()) pc::write_bytes(host_.window_record(), &state.window, sizeof state.window);
            redraw();
            break;
        case Command::SETTINGS: {
            settings_ = c.settings;
            // The settings take effect before they are saved, so a failed save leaves them in
            // force for this session and the error shows up as the notice.
            apply_settings(settings_, state);
            std::string error;
            if (settings_path_.empty()) notice_ = "settings changed (no settings file to keep them)";
            else if (save_settings(settings_path_, settings_, error)) notice_ = "settings saved";
            else notice_ = error;
            break;
        }
        case Command::LOAD:
            // load() replaces the molecules and writes the records anew, which must not happen
            // under a program that is working with them.
            if (!program_.empty()) notice_ = "files load between runs";
            else load(c.text);
            break;
        default: break;
        }
        publish();
    }

    // Takes over a file in steps: read it into the state, fit the window, write the records, then
    // renew what is derived from the state. The earlier state is kept until the records are
    // written.
    void load(const std::string& path) {
        HostState before = host_.state();
        std::string error;
        if (!load_input_file(path, host_.state(), error)) {
            notice_ = error;
            return;
        }
        // A state file keeps the window it was loaded with; after any other file the window is
        // fitted to the molecules now present.
        if (!is_state_file(path)) fit_window(host_.state());
        try {
            host_.write_records();
        } catch (const std::exception& e) {
            // The state alone is not enough: write_records may have stopped half way, so the old
            // records are written again to match the state that was put back.
            host_.state() = before;
            host_.write_records();
            notice_ = path + ": " + e.what();
            return;
        }
        // The view, the bonds and the discs are all worked out from the state, so each is renewed,
        // and the bonds before redraw() uses them.
        view_ = view_of(host_.state());
        find_all_bonds();
        redraw();
        size_t slash = path.rfind('/');
        // Shows the name without its directory: "/data/mol/a.dat" becomes "loaded a.dat". A path
        // without a slash is shown whole.
        notice_ = "loaded " + (slash == std::string::npos ? path : path.substr(slash + 1));
    }

    // Stays in run_child until the program has ended. In that time the worker's main loop stands
    // still, and commands are taken by input(), called through the Host's hooks.
    void run_program(const std::string& name) {
        program_ = name;
        notice_.clear();
        // Keys left over from an earlier run must not answer the first question of this one.
        bridge_.clear_keys();
        next_state();
        int status = run_child(program_path(name), host_);
        // A program can end at any point, even in the middle of a wait or with the screen still
        // its own, so all of this is put back whatever the status was.
        program_.clear();
        wait_ = Wait::NONE;
        host_display_ = true;
        redraw();
        // Gives, for example, "spacefill 0"; new_state prints it after the word "ended" once the
        // serial has moved on.
        last_end_ = name + " " + std::to_string(status);
        notice_ = status == 0 ? name + " ended" : name + " ended with status " + std::to_string(status);
        next_state();
    }

    Bridge& bridge_;
    Host& host_;
    Settings settings_;
    std::string settings_path_;
    View view_;
    std::vector<std::vector<std::pair<int, int>>> bonds_;
    std::shared_ptr<const std::vector<Disc>> discs_ = std::make_shared<std::vector<Disc>>();
    std::string program_;
    Wait wait_ = Wait::NONE;
    int text_max_ = 0;
    bool host_display_ = true;
    bool quitting_ = false;
    bool finished_ = false;
    std::string notice_;
    std::string last_end_;
    uint64_t serial_ = 0;
    pid_t tid_ = 0;
};

// ---------------------------------------------------------------------------------------------
// The keyboard of the stand-in PC: (ASCII, scan code) of a key as the BIOS would store it.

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
        // Scan codes run along the rows of the keyboard, not along the alphabet. 'e' is at place 2
        // of its row, so 0x10 + 2 = 0x12; 'd' gives 0x1E + 2 = 0x20; 'v' gives 0x2C + 3 = 0x2F.
        if ((at = std::strchr(LETTER_ROWS, int(s)))) base = uint8_t(0x10 + (at - LETTER_ROWS));
        else if ((at = std::strchr(HOME_ROW, int(s)))) base = uint8_t(0x1E + (at - HOME_ROW));
        else if ((at = std::strchr(BOTTOM_ROW, int(s)))) base = uint8_t(0x2C + (at - BOTTOM_ROW));
        scan = base;
        // Ctrl goes before Shift and makes the control codes: Ctrl+C is 'c' - 'a' + 1 = 3. The
        // scan code is the same with and without these keys.
        ascii = ctrl ? uint8_t(s - 'a' + 1) : uint8_t(shift ? s - 'a' + 'A' : s);
        return true;
    }
    if (s >= '1' && s <= '9') {
        // '1' has 0x02 and '9' has 0x0A. The '0' key comes after the 9 on the keyboard, not before
        // the 1, so it has its own entry, 0x0B, in the table below.
        scan = uint8_t(0x02 + (s - '1'));
        ascii = uint8_t(s);
        return true;
    }
    struct Special {
        SDL_Keycode sym;
        uint8_t ascii, scan;
    };
    // Arrows, function keys and the like have ASCII 0; a program tells them apart by the scan
    // code.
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

// ---------------------------------------------------------------------------------------------
// The window.

enum class Action {
    // MENU_1 to MENU_4 have to stay next to each other and in this order: build_panel adds the
    // place in the menu to MENU_1, and act() subtracts it again to get the choice. A menu of five
    // entries would run into LEAVE.
    NONE, MENU_1, MENU_2, MENU_3, MENU_4, LEAVE, CONTINUE, RUN_SPACEFILL, RUN_MEASURE, LOAD, QUIT,
    MOL_DIR, PORT, DEVICE, SPEED_DOWN, SPEED_UP, RESET_VIEW,
};

// The place of a line in panel_ is also its place on the screen, and click() finds the action from
// it.
struct PanelLine {
    std::string text;
    uint8_t colour = 7;
    Action action = Action::NONE;
    bool lit = false;  // drawn as an active button
};

// What a text field being typed at the host is for.
enum class Entry { NONE, PROGRAM_TEXT, LOAD, MOL_DIR, DEVICE };


// The window's side, all on one thread. Each pass of loop() takes the newest snapshot, turns the
// events into commands, sends the collected turn and draws. It keeps references to the Bridge and
// the Options, which must outlive it.
class Ui {
public:
    Ui(Bridge& bridge, const Options& options) : bridge_(bridge), options_(options) {}
    ~Ui() {
        // The textures belong to the renderer and the renderer to the window, so they are
        // destroyed in that order.
        if (font_) SDL_DestroyTexture(font_);
        if (page_) SDL_DestroyTexture(page_);
        if (renderer_) SDL_DestroyRenderer(renderer_);
        if (window_) SDL_DestroyWindow(window_);
    }

    bool open(std::string& error) {
        // At scale 1 the window is 640 + 360 = 1000 wide and 465 + 112 = 577 high. At 1.5 it is
        // 960 + 360 = 1320 by 698 + 112 = 810; the 0.5 rounds 697.5 up.
        int w = int(PAGE_W * options_.scale + 0.5) + PANEL_W, h = int(ASPECT_H * options_.scale + 0.5) + MESSAGE_H;
        window_ = SDL_CreateWindow("molhost window", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                   SDL_WINDOW_RESIZABLE);
        if (!window_) {
            error = SDL_GetError();
            return false;
        }
        renderer_ = SDL_CreateRenderer(window_, -1, 0);
        if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
        if (!renderer_) {
            error = SDL_GetError();
            return false;
        }
        // SDL looks at this hint when a texture is created, so it has to come before the textures.
        // "0" asks for nearest pixels, which keeps the page and the glyphs sharp when they are
        // stretched.
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
        page_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, PAGE_W, PAGE_H);
        // One strip of 576 by 8 pixels holds the 96 glyphs from 0x20 on, each 6 by 8. They are
        // white on fully transparent ground, so text() can tint them in any colour without a
        // texture for each.
        SDL_Surface* glyphs = SDL_CreateRGBSurfaceWithFormat(0, 96 * 6, 8, 32, SDL_PIXELFORMAT_ARGB8888);
        if (!page_ || !glyphs) {
            error = SDL_GetError();
            return false;
        }
        auto* px = static_cast<uint32_t*>(glyphs->pixels);
        for (int g = 0; g < 96; ++g)
            for (int r = 0; r < 8; ++r)
                for (int c = 0; c < 6; ++c)
                    px[r * (glyphs->pitch / 4) + g * 6 + c] = glyph_pixel(char(0x20 + g), c, r) ? 0xFFFFFFFFu : 0u;
        font_ = SDL_CreateTextureFromSurface(renderer_, glyphs);
        SDL_FreeSurface(glyphs);
        if (!font_) {
            error = SDL_GetError();
            return false;
        }
        // Without blending, the transparent pixels of a glyph would be copied as well and black
        // out the panel behind the text.
        SDL_SetTextureBlendMode(font_, SDL_BLENDMODE_BLEND);
        SDL_StartTextInput();
        return true;
    }

    void loop(const Worker& worker) {
        // The first state of the worker has serial 1, so the empty snapshot that a new Bridge
        // holds, with serial 0, prints no status line.
        uint64_t seen = 0;
        for (;;) {
            snap_ = bridge_.snapshot();
            if (snap_->finished) break;
            if (snap_->serial != seen) {
                seen = snap_->serial;
                new_state();
            }
            SDL_Event e;
            // With no events the wait ends after 30 ms, so the page is still drawn about 33 times
            // a second while a program is drawing.
            if (SDL_WaitEventTimeout(&e, 30)) {
                do {
                    // Taken anew for every event, so a key or click is judged by the latest wait
                    // and not by the one at the start of the pass.
                    snap_ = bridge_.snapshot();
                    handle(e);
                } while (SDL_PollEvent(&e));
            }
            // Once for each pass, not for each event: a fast drag gives many small motions, and
            // each TURN costs the worker a full redraw.
            flush_turn();
            // The programs get five seconds to end by themselves. If the worker is still not
            // finished, its children are signalled, and the clock starts again for the next try.
            if (quit_asked_ && std::chrono::steady_clock::now() - quit_time_ > std::chrono::seconds(5)) {
                end_children(worker.tid());
                quit_time_ = std::chrono::steady_clock::now();
            }
            draw();
        }
    }

private:
    // The status lines for scripts, and a fresh field for each text the program asks for.
    void new_state() {
        const Snapshot& s = *snap_;
        // A text wait takes the field over with an empty start, even from a file name being typed.
        // When the program stops waiting for text, its field goes away; the host's own fields stay
        // open.
        if (s.wait == Wait::TEXT) {
            entry_ = Entry::PROGRAM_TEXT;
            field_.clear();
        } else if (entry_ == Entry::PROGRAM_TEXT) {
            entry_ = Entry::NONE;
        }
        if (!options_.status) return;
        // At the start this prints just "idle". After a run it prints, for example, "ended
        // spacefill 0" and then "idle".
        if (s.program.empty()) {
            if (!s.last_end.empty()) std::cout << "ended " << s.last_end << "\n";
            std::cout << "idle\n";
        } else if (s.wait == Wait::NONE) {
            std::cout << "run " << s.program << "\n";
        } else {
            // The atoms come before the wait line, so a script that has read "wait pick measure"
            // already has all the places it can click.
            if (s.wait == Wait::PICK) print_atoms(s);
            std::cout << "wait " << wait_name(s.wait) << " " << s.program << "\n";
        }
        // Standard output into a pipe is buffered, and a script waiting for this line would wait
        // on without the flush.
        std::cout.flush();
    }

    // Where each atom that is in front at its own centre lies in the window.
    void print_atoms(const Snapshot& s) {
        // The positions depend on the present size of the window, which may have changed since the
        // last frame.
        layout();
        const std::vector<Disc>& discs = *s.discs;
        for (size_t i = 0; i < discs.size(); ++i) {
            const Disc& d = discs[i];
            // An atom covered at its centre by another is left out, because a click there would
            // pick the other one.
            if (pick_disc(discs, d.x, d.row) != int(i)) continue;
            // From page to window: in a picture 465 high, row 175 is at 175 * 465 / 350 = 232.5,
            // printed as 232. click() does the reverse.
            double wx = ega_.x + d.x * ega_.w / PAGE_W, wy = ega_.y + d.row * ega_.h / PAGE_H;
            if (wx < ega_.x || wy < ega_.y || wx >= ega_.x + ega_.w || wy >= ega_.y + ega_.h) continue;
            std::cout << "atom " << d.molecule << ":" << d.atom_index + 1 << " " << int(wx) << " " << int(wy) << "\n";
        }
    }

    // Fits the largest 640 by 465 shape into the room left by the panel and the message area, and
    // centres it. In a window of 1360 by 577 there is room for 1000 by 465; the picture is 640
    // wide and starts at x = 180.
    void layout() {
        int w = 0, h = 0;
        SDL_GetRendererOutputSize(renderer_, &w, &h);
        width_ = w;
        height_ = h;
        // The lower limits keep the picture at least some pixels wide and high in a tiny window;
        // click() and print_atoms divide by or scale with these sizes.
        int avail_w = std::max(64, w - PANEL_W), avail_h = std::max(48, h - MESSAGE_H);
        int ew = std::min(avail_w, avail_h * PAGE_W / ASPECT_H);
        int eh = ew * ASPECT_H / PAGE_W;
        ega_ = {(avail_w - ew) / 2, (avail_h - eh) / 2, ew, eh};
        area_w_ = avail_w;
        area_h_ = avail_h;
    }

    bool in_ega(int x, int y) const { return x >= ega_.x && y >= ega_.y && x < ega_.x + ega_.w && y < ega_.y + ega_.h; }

    // ----- input

    void answer_input(int16_t choice, int16_t mol_seg = 0, int32_t atom_index = 0) {
        // The choice says what the answer is: -1 leaves, 1 and up is a menu entry, 0 is a picked
        // atom, described by the other two arguments.
        Command c;
        c.step.kind = Step::INPUT;
        c.step.choice = choice;
        c.step.mol_seg = mol_seg;
        c.step.atom_index = atom_index;
        c.step.source = "window";
        bridge_.post(c);
    }
    void answer(Step::Kind kind) {
        Command c;
        c.step.kind = kind;
        c.step.source = "window";
        bridge_.post(c);
    }
    void run(const char* program) {
        Command c;
        c.kind = Command::RUN;
        c.text = program;
        bridge_.post(c);
    }
    // The whole Settings goes over and replaces the worker's copy, so a caller starts from the
    // settings in the snapshot and changes one field.
    void change_settings(const Settings& s) {
        Command c;
        c.kind = Command::SETTINGS;
        c.settings = s;
        bridge_.post(c);
    }

    void ask_quit() {
        const Snapshot& s = *snap_;
        // A picture being drawn is cancelled the way the user would: Q.
        if (!s.program.empty() && s.wait == Wait::NONE) bridge_.push_key('q', 0x10);
        Command c;
        c.kind = Command::QUIT;
        bridge_.post(c);
        // Only the first request starts the five seconds; further clicks on the close button do
        // not put off the end.
        if (!quit_asked_) quit_time_ = std::chrono::steady_clock::now();
        quit_asked_ = true;
    }

    // A program that does not end when asked (a plotter that never sends Xon): its process is
    // ended, and run_child in the worker returns.
    static void end_children(pid_t tid) {
        // The kernel lists here the process ids of the children of this one thread, separated by
        // spaces. If the file cannot be opened, the loop reads nothing and no process is
        // signalled.
        std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/children");
        long pid = 0;
        while (in >> pid) {
            // To kill(), 0 and negative numbers mean whole groups of processes, and 1 is init, so
            // these are kept out.
            if (pid > 1) kill(pid_t(pid), SIGTERM);
        }
    }

    void start_entry(Entry entry, const std::string& initial) {
        entry_ = entry;
        field_ = initial;
    }

    void finish_entry(bool cancelled) {
        Entry was = entry_;
        entry_ = Entry::NONE;
        std::string text = field_;
        field_.clear();
        Settings s = snap_->settings;
        switch (was) {
        // Cancelled or not, the answer is posted, because the program stands still until it gets
        // one. For the host's own fields a cancel posts nothing.
        case Entry::PROGRAM_TEXT: {
            Command c;
            c.step.kind = Step::TEXT;
            c.step.text = text;
            c.step.cancelled = cancelled;
            c.step.source = "window";
            bridge_.post(c);
            entry_ = Entry::NONE;
            break;
        }
        case Entry::LOAD:
            if (!cancelled && !text.empty()) {
                Command c;
                c.kind = Command::LOAD;
                c.text = text;
                bridge_.post(c);
            }
            break;
        case Entry::MOL_DIR:
            if (!cancelled) {
                // Cut to 63 characters, fewer than the 255 the field lets the user type.
                s.mol_dir = text.substr(0, 63);
                change_settings(s);
            }
            break;
        case Entry::DEVICE:
            if (!cancelled) {
                // An empty field stands for "none"; act() does the reverse and opens the field
                // empty when the device is "none".
                s.plotter_device = text.empty() ? "none" : text;
                change_settings(s);
            }
            break;
        default: break;
        }
    }

    // Keys and clicks on the panel both end up here. The state is tested again because the panel
    // also carries lines that do not apply at the moment, such as the grey menu entries while a
    // program draws.
    void act(Action a) {
        const Snapshot& s = *snap_;
        Settings st = s.settings;
        bool idle = s.program.empty();
        switch (a) {
        case Action::MENU_1: case Action::MENU_2: case Action::MENU_3: case Action::MENU_4:
            // MENU_3 is two after MENU_1, so the choice is 2 + 1 = 3.
            if (s.wait == Wait::MENU) answer_input(int16_t(int(a) - int(Action::MENU_1) + 1));
            break;
        case Action::LEAVE:
            if (s.wait == Wait::MENU || s.wait == Wait::PICK) answer_input(-1);
            break;
        case Action::CONTINUE:
            if (s.wait == Wait::CONTINUE) answer(Step::CONTINUE);
            break;
        case Action::RUN_SPACEFILL: if (idle) run("spacefill"); break;
        case Action::RUN_MEASURE: if (idle) run("measure"); break;
        case Action::LOAD: if (idle && entry_ == Entry::NONE) start_entry(Entry::LOAD, ""); break;
        case Action::QUIT: ask_quit(); break;
        case Action::MOL_DIR: if (entry_ == Entry::NONE) start_entry(Entry::MOL_DIR, st.mol_dir); break;
        case Action::DEVICE:
            if (entry_ == Entry::NONE) start_entry(Entry::DEVICE, st.plotter_device == "none" ? "" : st.plotter_device);
            break;
        case Action::PORT:
            // Goes round from 0 to 1 to 2 and back to 0, in the order of the names in build_panel.
            st.plotter_port = int16_t((st.plotter_port + 1) % 3);
            change_settings(st);
            break;
        case Action::SPEED_DOWN:
        case Action::SPEED_UP:
            // Stops at the ends: minus at 1 stays at 1, plus at 127 stays at 127.
            st.pen_speed = int16_t(std::clamp(st.pen_speed + (a == Action::SPEED_UP ? 1 : -1), 1, 127));
            change_settings(st);
            break;
        case Action::RESET_VIEW: {
            Command c;
            c.kind = Command::RESET_VIEW;
            bridge_.post(c);
            break;
        }
        default: break;
        }
    }

    void handle(const SDL_Event& e) {
        const Snapshot& s = *snap_;
        switch (e.type) {
        case SDL_QUIT: ask_quit(); break;
        // The file name is copied into the command before it is freed, since with SDL the receiver
        // of a drop event owns the string. Drops are posted in any state; the worker turns them
        // down during a run.
        case SDL_DROPFILE: {
            Command c;
            c.kind = Command::LOAD;
            c.text = e.drop.file;
            SDL_free(e.drop.file);
            bridge_.post(c);
            break;
        }
        case SDL_TEXTINPUT:
            if (entry_ != Entry::NONE) {
                // The host's own fields take 255 characters, a program's text as many as it asked
                // for. A negative maximum counts as 0, because as a size_t it would become huge.
                size_t max = entry_ == Entry::PROGRAM_TEXT ? size_t(std::max(0, s.text_max)) : 255;
                for (const char* p = e.text.text; *p; ++p) {
                    unsigned char ch = static_cast<unsigned char>(*p);
                    // SDL gives UTF-8. Bytes outside printable ASCII are left out one by one, so
                    // "aé" adds just the 'a'.
                    if (ch >= 0x20 && ch < 0x7F && field_.size() < max) field_ += char(ch);
                }
            }
            break;
        case SDL_KEYDOWN: key(e.key.keysym); break;
        case SDL_MOUSEBUTTONDOWN: click(e.button); break;
        case SDL_MOUSEBUTTONUP: dragging_ = false; break;
        case SDL_MOUSEMOTION:
            if (dragging_) {
                // Half a unit for each pixel: a drag of 20 pixels turns as far as one press of an
                // arrow key, 10. The amounts add up until flush_turn sends them.
                turn_yaw_ += (e.motion.x - drag_x_) * 0.5;
                turn_pitch_ += (e.motion.y - drag_y_) * 0.5;
                drag_x_ = e.motion.x;
                drag_y_ = e.motion.y;
            }
            break;
        default: break;
        }
    }

    void flush_turn() {
        // Without movement nothing is posted, so a still window does not keep the worker
        // redrawing.
        if (turn_yaw_ == 0 && turn_pitch_ == 0) return;
        Command c;
        c.kind = Command::TURN;
        c.yaw = turn_yaw_;
        c.pitch = turn_pitch_;
        turn_yaw_ = turn_pitch_ = 0;
        bridge_.post(c);
    }

    // The order of the tests is the order of priority: screenshot, an open text field, turning,
    // settings keys, the idle menu, and last the wait of the program.
    void key(const SDL_Keysym& k) {
        const Snapshot& s = *snap_;
        if (k.sym == SDLK_F12) {
            shot_wanted_ = true;
            return;
        }
        // An open field takes every key but F12. Otherwise the 's' in a file name would also start
        // Spacefill. The characters themselves arrive as SDL_TEXTINPUT; here are just the keys
        // that edit or end the field.
        if (entry_ != Entry::NONE) {
            if (k.sym == SDLK_RETURN || k.sym == SDLK_KP_ENTER) finish_entry(false);
            else if (k.sym == SDLK_ESCAPE || (k.sym == SDLK_z && (k.mod & KMOD_CTRL))) finish_entry(true);
            else if (k.sym == SDLK_BACKSPACE && !field_.empty()) field_.pop_back();
            return;
        }
        // While a program works or waits for a key, the arrows are not for turning, so they fall
        // through to its keyboard below.
        bool turnable = s.host_display && (s.program.empty() || s.wait == Wait::MENU || s.wait == Wait::PICK);
        if (turnable) {
            double step = (k.mod & KMOD_SHIFT) ? 2.0 : 10.0;
            switch (k.sym) {
            case SDLK_LEFT: turn_yaw_ -= step; return;
            case SDLK_RIGHT: turn_yaw_ += step; return;
            case SDLK_UP: turn_pitch_ -= step; return;
            case SDLK_DOWN: turn_pitch_ += step; return;
            case SDLK_HOME: act(Action::RESET_VIEW); return;
            default: break;
            }
        }
        // F2 to F6 belong to the host even while a program waits for a key, so the program does
        // not receive them although bios_key knows them.
        switch (k.sym) {
        case SDLK_F2: act(Action::MOL_DIR); return;
        case SDLK_F3: act(Action::PORT); return;
        case SDLK_F4: act(Action::DEVICE); return;
        case SDLK_F5: act(Action::SPEED_DOWN); return;
        case SDLK_F6: act(Action::SPEED_UP); return;
        default: break;
        }
        if (s.program.empty()) {
            if (k.sym == SDLK_s) act(Action::RUN_SPACEFILL);
            else if (k.sym == SDLK_m) act(Action::RUN_MEASURE);
            else if (k.sym == SDLK_l) act(Action::LOAD);
            else if (k.sym == SDLK_q) act(Action::QUIT);
            return;
        }
        switch (s.wait) {
        case Wait::MENU:
            // A digit beyond the end of the menu does nothing: with the three entries of measure,
            // 4 is ignored.
            if (k.sym >= SDLK_1 && k.sym <= SDLK_9 && size_t(k.sym - SDLK_0) <= menu_of(s.program).size())
                answer_input(int16_t(k.sym - SDLK_0));
            else if (k.sym == SDLK_ESCAPE) answer_input(-1);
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
            if (bios_key(k, ascii, scan)) {
                // The worker is blocked in the queue at this wait, so the key goes there as an
                // answer and input() puts it into the keyboard. Pushed straight into the keyboard,
                // it would not wake the worker.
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

    void click(const SDL_MouseButtonEvent& b) {
        const Snapshot& s = *snap_;
        layout();
        if (b.x >= area_w_) {
            // Uses the same margin of 8 and the same line height as draw(): y = 67 gives 59 / 18 =
            // 3, the fourth line. panel_ is the one built for the last frame, thus the one the
            // user clicked on.
            int line = (b.y - 8) / LINE_H;
            if (b.button == SDL_BUTTON_LEFT && line >= 0 && size_t(line) < panel_.size()) act(panel_[size_t(line)].action);
            return;
        }
        if (!in_ega(b.x, b.y)) return;
        if (b.button == SDL_BUTTON_LEFT && s.wait == Wait::PICK && s.host_display) {
            // The reverse of print_atoms, taken from the middle of the window pixel: y = 232 in a
            // picture 465 high gives 232.5 * 350 / 465 = 175, the row that was printed as 232.
            double px = (b.x + 0.5 - ega_.x) * PAGE_W / ega_.w, prow = (b.y + 0.5 - ega_.y) * PAGE_H / ega_.h;
            int i = pick_disc(*s.discs, px, prow);
            // A click beside all atoms sends no answer, and the program goes on waiting. In a pick
            // the left button does not drag; another button still does.
            if (i >= 0) answer_input(0, (*s.discs)[size_t(i)].mol_seg, (*s.discs)[size_t(i)].atom_index);
            return;
        }
        if (b.button == SDL_BUTTON_LEFT && s.wait == Wait::CONTINUE) {
            answer(Step::CONTINUE);
            return;
        }
        if (s.host_display) {
            dragging_ = true;
            drag_x_ = b.x;
            drag_y_ = b.y;
        }
    }

    // ----- drawing

    void colour(uint8_t c, uint8_t alpha = 255) {
        SDL_SetRenderDrawColor(renderer_, EGA_RGB[c & 15][0], EGA_RGB[c & 15][1], EGA_RGB[c & 15][2], alpha);
    }

    // Draws one glyph per column and stops after max_columns. A space is skipped but keeps its
    // column; a character without a glyph shows as '?'.
    void text(int x, int y, const std::string& t, uint8_t c, int max_columns = 1000) {
        SDL_SetTextureColorMod(font_, EGA_RGB[c & 15][0], EGA_RGB[c & 15][1], EGA_RGB[c & 15][2]);
        for (size_t i = 0; i < t.size() && int(i) < max_columns; ++i) {
            unsigned char ch = static_cast<unsigned char>(t[i]);
            if (ch == ' ') continue;
            if (ch < 0x20 || ch > 0x7E) ch = '?';
            // The glyph's place in the strip: 'A' is 0x41, so (0x41 - 0x20) * 6 = 198.
            SDL_Rect src{(ch - 0x20) * 6, 0, 6, 8};
            SDL_Rect dst{x + int(i) * CELL_W, y, 6 * GLYPH_SCALE, 8 * GLYPH_SCALE};
            SDL_RenderCopy(renderer_, font_, &src, &dst);
        }
    }

    void update_page(int page) {
        void* pixels = nullptr;
        int pitch = 0;
        // If the texture cannot be locked, the frame shows the page as it was last copied.
        if (SDL_LockTexture(page_, nullptr, &pixels, &pitch) != 0) return;
        static uint32_t argb[16];
        for (int c = 0; c < 16; ++c)
            argb[c] = 0xFF000000u | uint32_t(EGA_RGB[c][0]) << 16 | uint32_t(EGA_RGB[c][1]) << 8 | EGA_RGB[c][2];
        // Page 1 begins 0x8000 bytes into each plane. One row takes 640 / 8 = 80 bytes.
        uint32_t base = page & 1 ? 0x8000u : 0u;
        for (int row = 0; row < PAGE_H; ++row) {
            // The pitch comes from SDL and may be more than 640 * 4 bytes, so each row is found
            // through it and not by counting on.
            auto* out = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + row * pitch);
            for (int byte = 0; byte < PAGE_W / 8; ++byte) {
                uint32_t off = base + uint32_t(row) * 80 + uint32_t(byte);
                uint8_t p[4];
                for (int k = 0; k < 4; ++k) p[k] = pc::ega_plane_byte(k, off);
                for (int bit = 0; bit < 8; ++bit) {
                    uint8_t m = uint8_t(0x80 >> bit);
                    // Each plane gives one bit of the colour, plane 0 the lowest, and the leftmost
                    // pixel is the highest bit of the byte. Set in planes 0 and 2, a pixel has
                    // colour 1 + 4 = 5.
                    int c = (p[0] & m ? 1 : 0) | (p[1] & m ? 2 : 0) | (p[2] & m ? 4 : 0) | (p[3] & m ? 8 : 0);
                    out[byte * 8 + bit] = argb[c];
                }
            }
        }
        SDL_UnlockTexture(page_);
    }

    std::string state_line(const Snapshot& s) const {
        if (quit_asked_) return "quitting...";
        if (s.program.empty()) return "no program runs";
        switch (s.wait) {
        case Wait::MENU: return s.program + ": choose";
        // Counts the marks already set: with two marks the line asks for atom 3.
        case Wait::PICK: return "measure: pick atom " + std::to_string(s.marks + 1);
        case Wait::TEXT: return s.program + ": type, Enter ends";
        case Wait::CONTINUE: return s.program + ": continue?";
        case Wait::KEY: return s.program + ": press a key";
        default: return s.program + " at work (Q cancels)";
        }
    }

    // Builds the panel anew for each frame. Where a line may come and go during a wait, an empty
    // one takes its place, so the lines below do not move under the mouse.
    void build_panel(const Snapshot& s) {
        panel_.clear();
        auto add = [&](const std::string& t, uint8_t c = 7, Action a = Action::NONE, bool lit = false) {
            panel_.push_back({t, c, a, lit});
        };
        bool idle = s.program.empty();
        add("molhost", 15);
        add(state_line(s), 14);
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
        if (entry_ != Entry::NONE) {
            // Indexed by Entry, so the texts must stay in the order of that enum.
            static const char* what[] = {"", "Text (^Z cancels):", "File to load:", "Molecule dir:", "Plotter device:"};
            add(what[int(entry_)], 11);
            std::string shown = field_ + "_";
            // Shows the end of a long text, so the cursor and what was typed last stay in sight.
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
        // The clamp keeps the index inside the three names, whatever number the settings hold.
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
            // Breaks the notice into pieces of 29 characters, three lines at most; anything after
            // 87 characters is not shown.
            for (size_t at = 0; at < s.notice.size() && at < 29 * 3; at += 29) add(s.notice.substr(at, 29), 12);
        }
    }

    void draw() {
        const Snapshot& s = *snap_;
        // First, because everything below, and the next click, uses these sizes.
        layout();
        SDL_SetRenderDrawColor(renderer_, 0x10, 0x10, 0x18, 255);
        SDL_RenderClear(renderer_);
        // The page number comes from the snapshot but the pixels from the live planes, so a
        // picture grows on the screen without the worker publishing anything.
        update_page(s.page);
        SDL_RenderCopy(renderer_, page_, nullptr, &ega_);

        // The message area below the screen.
        SDL_Rect msg{0, area_h_, area_w_, height_ - area_h_};
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderFillRect(renderer_, &msg);
        // Cuts the message text at the edge of the panel: 640 / 12 = 53 columns at scale 1.
        int columns = std::max(1, area_w_ / CELL_W);
        for (size_t i = 0; i < std::size(MESSAGE_ROWS); ++i) {
            int y = MESSAGE_ROWS[i];
            text(0, area_h_ + 6 + int(i) * MESSAGE_LINE_H, s.rows[size_t(y)], y == 12 ? 14 : 7, columns);
        }

        // The side panel.
        build_panel(s);
        SDL_Rect panel{area_w_, 0, width_ - area_w_, height_};
        SDL_SetRenderDrawColor(renderer_, 0x18, 0x18, 0x28, 255);
        SDL_RenderFillRect(renderer_, &panel);
        for (size_t i = 0; i < panel_.size(); ++i) {
            int y = 8 + int(i) * LINE_H;
            if (panel_[i].lit) {
                SDL_Rect r{area_w_ + 4, y - 1, PANEL_W - 8, LINE_H - 1};
                SDL_SetRenderDrawColor(renderer_, 0x28, 0x30, 0x50, 255);
                SDL_RenderFillRect(renderer_, &r);
            }
            text(area_w_ + 6, y, panel_[i].text, panel_[i].colour, (PANEL_W - 12) / CELL_W);
        }
        // Before the present, since SDL does not promise what the drawing buffer holds after it.
        // The file shows this very frame.
        if (shot_wanted_) {
            shot_wanted_ = false;
            screenshot();
        }
        SDL_RenderPresent(renderer_);
    }

    void screenshot() {
        // Three bytes for each pixel and no padding between rows, so width * 3 is the row length
        // both for SDL and for libpng.
        std::vector<uint8_t> rgb(size_t(width_) * size_t(height_) * 3);
        if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGB24, rgb.data(), width_ * 3) != 0) {
            std::cerr << "molhost: cannot read the window: " << SDL_GetError() << "\n";
            return;
        }
        std::string path = numbered_picture(options_.shot, ++shots_);
        png_image image;
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        image.width = png_uint_32(width_);
        image.height = png_uint_32(height_);
        image.format = PNG_FORMAT_RGB;
        if (!png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), width_ * 3, nullptr)) {
            std::cerr << "molhost: " << path << ": cannot write the screenshot: " << image.message << "\n";
            png_image_free(&image);
            return;
        }
        // Printed after the file is written and flushed at once, so a reader of this line can open
        // the picture.
        std::cout << "screenshot: " << path << std::endl;
    }

    Bridge& bridge_;
    const Options& options_;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* page_ = nullptr;
    SDL_Texture* font_ = nullptr;
    // Kept so that one state serves the whole drawing of a frame. Replaced at the start of each
    // pass and before each event.
    std::shared_ptr<const Snapshot> snap_;
    std::vector<PanelLine> panel_;
    SDL_Rect ega_{0, 0, PAGE_W, ASPECT_H};
    int width_ = 0, height_ = 0, area_w_ = PAGE_W, area_h_ = ASPECT_H;
    Entry entry_ = Entry::NONE;
    std::string field_;
    bool dragging_ = false;
    int drag_x_ = 0, drag_y_ = 0;
    double turn_yaw_ = 0, turn_pitch_ = 0;
    bool shot_wanted_ = false;
    int shots_ = 0;
    bool quit_asked_ = false;
    // The time of the first request to quit, and later that of the last round of signals.
    std::chrono::steady_clock::time_point quit_time_;
};

}  // namespace

// Sets everything up in order of need, runs the window on the calling thread and the worker on a
// second one. Returns 1 when a step of the setup fails and 0 after a session, whatever status the
// programs ended with.
int run(const Options& options) {
    auto fail = [](const std::string& line) {
        std::cerr << "molhost: " << line << "\n";
        return 1;
    };
    std::string error;
    MachineSettings machine = default_machine();
    for (const auto& d : options.drives)
        if (!add_drive_setting(machine, d, error)) return fail(error);

    HostState state;
    state.window = default_window();
    state.window_transform = identity_transform();
    state.display_page = int16_t(options.page & 1);
    // Every reader stays offered: files dropped on the window later may be of any format.
    for (const auto& f : options.files)
        if (!load_input_file(f, state, error)) return fail(error);
    // Fits the view only if the scale is still 0 after all files are read; a scale that is already
    // set is kept.
    if (state.window.scale == 0) fit_window(state);

    std::string settings_path = options.settings_path.empty() ? default_settings_path() : options.settings_path;
    Settings settings;
    // The directory from the state serves as the default; the settings file, read next, may
    // replace it. A file that cannot be read is reported, and the session goes on.
    settings.mol_dir = state.mol_path;
    std::vector<std::string> warnings;
    if (!settings_path.empty() && !load_settings(settings_path, settings, warnings, error)) std::cerr << "molhost: " << error << "\n";
    for (const auto& w : warnings) std::cerr << "molhost: " << w << "\n";

    // The display first: without one, nothing else is worth setting up.
    const std::string scripted = "; for a scripted session use: molhost run PROGRAM FILES... --session FILE";
    // A variable that is set but empty counts as not set.
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    if (!set("DISPLAY") && !set("WAYLAND_DISPLAY") && !set("SDL_VIDEODRIVER"))
        return fail("no display for a window (DISPLAY and WAYLAND_DISPLAY name none)" + scripted);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return fail(std::string("no display for a window (") + SDL_GetError() + ")" + scripted);
    // SDL falls back to drivers that show nothing to anyone; only a user who names one gets it.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!set("SDL_VIDEODRIVER") && driver &&
        (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "evdev") == 0)) {
        SDL_Quit();
        return fail(std::string("no display for a window (only the ") + driver + " video driver)" + scripted);
    }
    int status = 0;
    {
        // The objects in this block are destroyed in reverse order, the Worker before the Host and
        // the Bridge it refers to. After a session the block closes before SDL_Quit, so the window
        // and its textures go while SDL is still up.
        Bridge bridge;
        Ui ui(bridge, options);
        if (!ui.open(error)) {
            SDL_Quit();
            return fail("cannot open a window (" + error + ")" + scripted);
        }
        if (!setup_machine(machine, error)) {
            SDL_Quit();
            return fail(error);
        }
        // Before write_records, so the records a program finds already carry the settings.
        apply_settings(settings, state);
        Host host(state);
        try {
            host.write_records();
        } catch (const std::exception& e) {
            SDL_Quit();
            return fail(e.what());
        }
        host.on_warning = [](const std::string& w) { std::cerr << "molhost: " << w << "\n"; };
        Worker worker(bridge, host, settings, settings_path);
        std::thread thread([&worker] { worker.main(); });
        // Returns once the worker has published finished, which is the last thing its thread does,
        // so the join is short.
        ui.loop(worker);
        thread.join();
        // The Host belongs to the worker until the join; only then may this thread read the
        // transcript.
        if (options.transcript) std::cout << host.transcript_text();
        std::cout.flush();
    }
    SDL_Quit();
    return status;
}

}  // namespace host::window
