// The window of an interactive session. Two threads: this one runs the window (SDL events,
// drawing, the user's keys and clicks); a worker owns the Host, starts the programs with
// run_child and answers their waits from a queue that the window fills. The window only reads
// what the worker publishes (a snapshot) and the shared EGA planes, which it shows every
// frame, so a picture is seen growing while the program draws it.
#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <thread>

#include "host/window/input.h"
#include "host/window/panel.h"
#include "host/window/screen.h"
#include "host/run/inputs.h"  // load_inputs
#include "host/run/job.h"  // stop_running_child
#include "host/window/worker.h"

namespace host::window {

const std::vector<std::string>& menu_of(const std::string& program) {
    static const std::vector<std::string> spacefill = {"Screen picture", "Plot on plotter", "Plot to file",
                                                       "Plot to plotter and file"};
    static const std::vector<std::string> measure = {"Distance", "Bond angle", "Torsion angle"};
    static const std::vector<std::string> none;
    return program == "spacefill" ? spacefill : program == "measure" ? measure : none;
}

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

namespace {

// The window's thread: events to the input, frames to the screen, the session's states to
// standard output for scripts (--status).
class Ui {
public:
    Ui(Bridge& bridge, const Options& options) : bridge_(bridge), options_(options), input_(bridge) {}

    bool open(double scale, std::string& error) { return screen_.open(scale, error); }

    void loop() {
        uint64_t seen = 0;
        for (;;) {
            snap_ = bridge_.snapshot();
            if (snap_->finished) break;
            print_events();
            if (snap_->serial != seen) {
                seen = snap_->serial;
                new_state();
            }
            SDL_Event e;
            if (SDL_WaitEventTimeout(&e, 30)) {
                do {
                    snap_ = bridge_.snapshot();
                    input_.handle(e, *snap_, screen_.layout(), panel_);
                } while (SDL_PollEvent(&e));
            }
            input_.flush_turn();
            // A program that does not end when asked (a plotter that never sends Xon) is ended,
            // and run_child in the worker returns.
            if (input_.quit_overdue()) stop_running_child();
            for (const auto& line : input_.take_status())
                if (options_.status) std::cout << line << std::endl;
            PanelInput in{input_.entry(), input_.field(), input_.confirming(), input_.quit_asked()};
            panel_ = build_panel(*snap_, in);
            bool typing = input_.entry() == Entry::PROGRAM_TEXT && snap_->prompt_y >= 0;
            screen_.draw(*snap_, panel_, build_results_pane(*snap_, PANE_ROWS), typing ? &input_.field() : nullptr,
                         input_.take_shot() ? numbered_picture(options_.shot, ++shots_) : std::string());
        }
    }

private:
    // The status lines for scripts, and a fresh field for each text the program asks for.
    void new_state() {
        const Snapshot& s = *snap_;
        input_.new_state(s);
        if (!options_.status) return;
        if (s.program.empty()) {
            if (!s.last_end.empty()) std::cout << "ended " << s.last_end << "\n";
            std::cout << "idle\n";
        } else if (s.wait == Wait::NONE) {
            std::cout << "run " << s.program << "\n";
        } else {
            if (s.wait == Wait::PICK) print_atoms(s);
            std::cout << "wait " << wait_name(s.wait) << " " << s.program << "\n";
        }
        std::cout.flush();
    }

    // The session's events since the last call (picks, results, notices), for scripts.
    void print_events() {
        const auto& events = *snap_->events;
        if (!options_.status || events_seen_ >= events.size()) return;
        for (size_t i = events_seen_; i < events.size(); ++i) std::cout << events[i] << "\n";
        events_seen_ = events.size();
        std::cout.flush();
    }

    // Where each atom that is in front at its own centre lies in the window.
    void print_atoms(const Snapshot& s) {
        Layout l = screen_.layout();
        const std::vector<Disc>& discs = *s.discs;
        for (size_t i = 0; i < discs.size(); ++i) {
            const Disc& d = discs[i];
            if (pick_disc(discs, d.x, d.row) != int(i)) continue;
            double wx = l.ega.x + d.x * l.ega.w / PAGE_W, wy = l.ega.y + d.row * l.ega.h / PAGE_H;
            if (wx < l.ega.x || wy < l.ega.y || wx >= l.ega.x + l.ega.w || wy >= l.ega.y + l.ega.h) continue;
            std::cout << "atom " << d.molecule << ":" << d.atom_index + 1 << " " << int(wx) << " " << int(wy) << "\n";
        }
    }

    Bridge& bridge_;
    const Options& options_;
    Screen screen_;
    Input input_;
    std::shared_ptr<const Snapshot> snap_;
    std::vector<PanelLine> panel_;
    int shots_ = 0;
    size_t events_seen_ = 0;
};

}  // namespace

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
    if (!load_inputs(options.files, state, error)) return fail(error);
    // A host-state file's display page stands unless the option is given.
    if (options.page >= 0) state.display_page = int16_t(options.page & 1);
    if (!state.window_scale_given) fit_window(state);

    std::string settings_path = options.settings_path.empty() ? default_settings_path() : options.settings_path;
    Settings settings;
    settings.mol_dir = state.mol_path;
    std::vector<std::string> warnings;
    if (!settings_path.empty() && !load_settings(settings_path, settings, warnings, error)) std::cerr << "molhost: " << error << "\n";
    for (const auto& w : warnings) std::cerr << "molhost: " << w << "\n";
    if (!options.colour.empty() && !parse_colour_scheme(options.colour, settings.colour))
        return fail("--colour '" + options.colour + "': expected element, chain, residue or hetero");

    // The display first: without one, nothing else is worth setting up.
    const std::string scripted = "; for a scripted session use: molhost run PROGRAM FILES... --session FILE";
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
        Bridge bridge;
        Ui ui(bridge, options);
        if (!ui.open(options.scale, error)) {
            SDL_Quit();
            return fail("cannot open a window (" + error + ")" + scripted);
        }
        if (!setup_machine(machine, error)) {
            SDL_Quit();
            return fail(error);
        }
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
        ui.loop();
        thread.join();
        if (options.transcript) std::cout << host.transcript_text();
        std::cout.flush();
    }
    SDL_Quit();
    return status;
}

}  // namespace host::window
