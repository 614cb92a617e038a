// The worker of the window (worker.h): serves the program's waits from the window's commands
// and keeps the host's own display and the snapshot up to date.
#include <sys/syscall.h>
#include <unistd.h>

#include "host/window/worker.h"

namespace host::window {

Worker::Worker(Bridge& bridge, Host& host, Settings settings, std::string settings_path)
    : bridge_(bridge), host_(host), settings_(std::move(settings)), settings_path_(std::move(settings_path)) {
    host_.interactive_input = [this](Step::Kind kind, Step& out) { return input(kind, out); };
    host_.on_served = [this] { served(); };
    view_ = view_of(host_.state());
    find_all_bonds();
}

void Worker::main() {
    tid_ = pid_t(syscall(SYS_gettid));
    redraw();
    next_state();
    while (!quitting_) {
        Command c = bridge_.take();
        if (c.kind == Command::QUIT) quitting_ = true;
        else if (c.kind == Command::RUN) run_program(c.text);
        else if (c.kind != Command::ANSWER) side(c);
    }
    finished_ = true;
    publish();
}

void Worker::publish() {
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
        s->molecules.push_back(std::to_string(i + 1) + " " + (m.title.empty() ? "(untitled)" : m.title) + " (" +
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

void Worker::next_state() {
    ++serial_;
    publish();
}

void Worker::find_all_bonds() {
    bonds_.clear();
    for (size_t m = 0; m < host_.state().molecules.size(); ++m) bonds_.push_back(find_bonds(host_.state(), m));
}

void Worker::redraw() {
    discs_ = std::make_shared<std::vector<Disc>>(project_atoms(host_.state()));
    draw_host_display(page(), *discs_, bonds_, host_.marks());
}

bool Worker::input(Step::Kind kind, Step& out) {
    if (quitting_) {
        // A program waiting for a key gets Enter, put in here like every other key.
        if (kind == Step::KEY) bridge_.push_key('\r', 0x1C);
        return false;
    }
    switch (kind) {
    case Step::INPUT: {
        // The request being served is the last one logged (key waits are not requests).
        int16_t mode = int16_t(pc::peek16(host_.requests().back().slot(10)));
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
        text_max_ = int16_t(pc::peek16(host_.requests().back().slot(2)));
        break;
    case Step::CONTINUE: wait_ = Wait::CONTINUE; break;
    case Step::KEY: wait_ = Wait::KEY; break;
    }
    next_state();
    for (;;) {
        Command c = bridge_.take();
        if (c.kind == Command::QUIT) {
            quitting_ = true;
            wait_ = Wait::NONE;
            publish();
            if (kind == Step::KEY) bridge_.push_key('\r', 0x1C);
            return false;
        }
        if (c.kind == Command::RUN) continue;
        if (c.kind != Command::ANSWER) {
            side(c);
            continue;
        }
        if (c.step.kind != kind) continue;  // an answer to a wait that is over
        wait_ = Wait::NONE;
        if (kind == Step::KEY) {
            bridge_.push_key(c.step.ascii, c.step.scan);
            publish();
            return false;  // the key is in the keyboard already
        }
        if (kind == Step::INPUT && program_ == "spacefill" && c.step.choice >= 1) {
            // The screen goes to the program for its picture.
            host_display_ = false;
            clear_page(page());
        }
        out = c.step;
        publish();
        return true;
    }
}

void Worker::served() {
    uint16_t code = host_.requests().back().code;
    host_.clear_requests();
    if (code == rec::RESTORE_DISPLAY) {
        host_display_ = true;
        redraw();
    } else if ((code == rec::REFRESH_DISPLAY || code == rec::MARK_ATOM || code == rec::UNMARK_MOLECULE) &&
               host_display_) {
        redraw();
    }
    publish();
}

void Worker::side(const Command& c) {
    HostState& state = host_.state();
    switch (c.kind) {
    case Command::TURN:
    case Command::RESET_VIEW:
        if (!host_display_) break;
        if (c.kind == Command::TURN) turn_view(view_, c.yaw, c.pitch, state);
        else reset_view(view_, state);
        // The window record in the real memory carries the new scale.
        if (!host_.window_record().is_null()) pc::write_bytes(host_.window_record(), &state.window, sizeof state.window);
        redraw();
        break;
    case Command::SETTINGS: {
        settings_ = c.settings;
        apply_settings(settings_, state);
        std::string error;
        if (settings_path_.empty()) notice_ = "settings changed (no settings file to keep them)";
        else if (save_settings(settings_path_, settings_, error)) notice_ = "settings saved";
        else notice_ = error;
        break;
    }
    case Command::LOAD:
        if (!program_.empty()) notice_ = "files load between runs";
        else load(c.text);
        break;
    default: break;
    }
    publish();
}

void Worker::load(const std::string& path) {
    HostState before = host_.state();
    std::string error;
    if (!load_input_file(path, host_.state(), error)) {
        notice_ = error;
        return;
    }
    if (!is_state_file(path)) fit_window(host_.state());
    try {
        host_.write_records();
    } catch (const std::exception& e) {
        host_.state() = before;
        host_.write_records();
        notice_ = path + ": " + e.what();
        return;
    }
    view_ = view_of(host_.state());
    find_all_bonds();
    redraw();
    size_t slash = path.rfind('/');
    notice_ = "loaded " + (slash == std::string::npos ? path : path.substr(slash + 1));
}

void Worker::run_program(const std::string& name) {
    program_ = name;
    notice_.clear();
    bridge_.clear_keys();
    next_state();
    int status = run_child(program_path(name), host_);
    program_.clear();
    wait_ = Wait::NONE;
    host_display_ = true;
    redraw();
    last_end_ = name + " " + std::to_string(status);
    notice_ = status == 0 ? name + " ended" : name + " ended with status " + std::to_string(status);
    next_state();
}

}  // namespace host::window
