// The worker of the window (worker.h): serves the program's waits from the window's commands
// and keeps the host's own display and the snapshot up to date.
#include <algorithm>
#include <cstdlib>

#include "host/core/placement.h"  // relay_molecules
#include "host/run/inputs.h"  // load_input_file
#include "host/run/job.h"  // the pen table, the end of a run judged, the result read
#include "host/run/serial_line.h"  // the plotter line held, watched and put back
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
    s->rows = rows_;
    s->prompt_x = prompt_x_;
    s->prompt_y = prompt_y_;
    s->program = program_;
    s->wait = wait_;
    s->text_max = text_max_;
    s->host_display = host_display_;
    s->page = host_.state().display_page & 1;
    s->discs = discs_;
    for (size_t i = 0; i < host_.state().molecules.size(); ++i) {
        const Molecule& m = host_.state().molecules[i];
        s->molecules.push_back(std::to_string(i + 1) + " " + (m.title.empty() ? "(untitled)" : printable(m.title)) + " (" +
                               std::to_string(m.atoms.size()) + ")");
    }
    s->settings = settings_;
    s->notice = notice_;
    s->notice_is_error = notice_is_error_;
    s->marks = host_.marks().size();
    s->picks = picks_;
    s->results = results_;
    s->events = events_;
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
            // Options 2 to 4 plot: a run that then fails says "no plot", as molhost plot does.
            if (c.step.choice >= 2) plot_asked_ = true;
        }
        out = c.step;
        publish();
        return true;
    }
}

void Worker::served() {
    const LoggedRequest& request = host_.requests().back();
    uint16_t code = request.code;
    if (code == rec::SHOW_TEXT && !host_.shown_places().empty()) {
        const ShownText& shown = host_.shown_places().back();
        show_text(shown.x, shown.y, shown.text);
        ShownMeasurement result;
        if (program_ == "measure" && read_measurement(shown, result)) measured(result.text);
    } else if (code == rec::CLEAR_MESSAGES) {
        for (auto& row : rows_) row.clear();
        prompt_y_ = -1;
    }
    host_.clear_requests();
    if (code == rec::MARK_ATOM && !host_.marks().empty()) picked(host_.marks().back());
    // Marks go after a measurement (its result has taken the picks) or a cancelled pick.
    if (code == rec::UNMARK_MOLECULE) clear_picks();
    if (code == rec::RESTORE_DISPLAY) {
        host_display_ = true;
        redraw();
    } else if ((code == rec::REFRESH_DISPLAY || code == rec::MARK_ATOM || code == rec::UNMARK_MOLECULE) &&
               host_display_) {
        redraw();
    }
    publish();
}

void Worker::show_text(int x, int y, const std::string& text) {
    if (y < 0 || y >= int(rows_.size())) return;
    // A text is the whole of its row: what an earlier, longer text left there goes (an error
    // report writes its lines one over the other on line 3).
    std::string row;
    int col = x;
    for (char c : text) {
        if (static_cast<unsigned char>(c) < 0x20) continue;  // as the host's own message area
        if (col >= 0 && col < 80) {
            if (int(row.size()) < col) row.resize(size_t(col), ' ');
            row.push_back(c);
        }
        ++col;
    }
    while (!row.empty() && row.back() == ' ') row.pop_back();
    rows_[size_t(y)] = row;
    // A text asked for next is typed where the last text shown ends.
    if (!row.empty()) {
        prompt_x_ = std::min(col, 79);
        prompt_y_ = y;
    } else if (y == prompt_y_) {
        prompt_y_ = -1;  // the prompt's row was cleared: nothing to type at
    }
}

void Worker::picked(const Mark& mark) {
    // Marks 10 to 13 are the first to fourth atom of a measurement.
    if (mark.mark < 10 || mark.mark > 13) return;
    size_t position = size_t(mark.mark - 10);
    if (position == 0) clear_picks();
    picks_.resize(position + 1);
    pick_texts_.resize(position + 1);
    // A good pick: the error of a miss before it is over.
    if (notice_is_error_) {
        notice_.clear();
        notice_is_error_ = false;
    }
    const HostState& state = host_.state();
    for (size_t m = 0; m < state.molecules.size(); ++m) {
        if (state.molecules[m].mol_seg != mark.mol_seg) continue;
        picks_[position] = describe_atom(state, m, size_t(mark.atom_index));
        pick_texts_[position] = pick_text(state, m, size_t(mark.atom_index));
    }
    event("pick " + std::to_string(position + 1) + " " + picks_[position]);
}

void Worker::measured(const std::string& text) {
    if (picks_.empty()) return;
    auto results = std::make_shared<std::vector<Result>>(*results_);
    results->push_back({text, picks_, pick_texts_});
    results_ = std::move(results);
    event("result " + text);
    for (size_t i = 0; i < picks_.size(); ++i) event("  " + std::to_string(i + 1) + " " + picks_[i]);
    clear_picks();
}

void Worker::clear_picks() {
    picks_.clear();
    pick_texts_.clear();
}

void Worker::notify(const std::string& text, bool error) {
    notice_ = text;
    notice_is_error_ = error;
    event((error ? "error " : "notice ") + text);
}

void Worker::event(const std::string& line) {
    auto events = std::make_shared<std::vector<std::string>>(*events_);
    events->push_back(line);
    events_ = std::move(events);
}

void Worker::view_changed() {
    // The window record in the real memory carries the new scale; the window transform is
    // given to the programs from the state when they ask for it.
    if (!host_.window_record().is_null()) pc::write_bytes(host_.window_record(), &host_.state().window, sizeof host_.state().window);
    redraw();
}

void Worker::side(const Command& c) {
    HostState& state = host_.state();
    switch (c.kind) {
    case Command::TURN:
    case Command::ZOOM:
    case Command::SHIFT:
    case Command::RESET_VIEW:
        if (!host_display_) break;
        if (c.kind == Command::TURN) turn_view(view_, c.yaw, c.pitch, state);
        else if (c.kind == Command::ZOOM) zoom_view(view_, c.yaw, state);
        else if (c.kind == Command::SHIFT) shift_view(view_, c.yaw, c.pitch, state);
        else reset_view(view_, state);
        view_changed();
        break;
    case Command::SETTINGS: {
        settings_ = c.settings;
        apply_settings(settings_, state);
        // New colours reach the records between runs; during one, when it ends.
        if (program_.empty()) {
            host_.write_records();  // the same atoms as before always fit
            redraw();
        } else {
            records_stale_ = true;
        }
        std::string error;
        if (settings_path_.empty()) notify("settings changed (no settings file to keep them)", false);
        else if (save_settings(settings_path_, settings_, error)) notify("settings saved", false);
        else notify(error, true);
        break;
    }
    case Command::LOAD:
        if (!program_.empty()) notify("files load between runs", true);
        else load(c.text);
        break;
    case Command::UNLOAD:
        if (!program_.empty()) notify("molecules unload between runs", true);
        else unload(c.text);
        break;
    case Command::NOTE: notify(c.text, c.error); break;
    default: break;
    }
    publish();
}

void Worker::load(const std::string& path) {
    // The loaders leave the state as it was when they refuse a file, and refuse what would not
    // fit the records.
    std::string error;
    if (!load_input_file(path, host_.state(), error)) {
        notify(error, true);
        return;
    }
    colour_atoms(host_.state(), settings_.colour);
    // A host-state file gives the window itself; other files are fitted into the view as the
    // user has turned, zoomed and moved it.
    if (is_state_file(path)) view_ = view_of(host_.state());
    else zoom_view(view_, 1.0, host_.state());
    host_.write_records();
    find_all_bonds();
    redraw();
    size_t slash = path.rfind('/');
    notify("loaded " + (slash == std::string::npos ? path : path.substr(slash + 1)), false);
}

void Worker::unload(const std::string& number) {
    HostState& state = host_.state();
    char* end = nullptr;
    long n = std::strtol(number.c_str(), &end, 10);
    if (number.empty() || *end != '\0' || n < 1 || size_t(n) > state.molecules.size()) {
        notify("no molecule " + number + " to unload (1 to " + std::to_string(state.molecules.size()) + ")", true);
        return;
    }
    std::string title = state.molecules[size_t(n - 1)].title;
    state.molecules.erase(state.molecules.begin() + (n - 1));
    // The molecules that stay are numbered and placed in the records afresh; the host's own
    // placement closes the row up, and the view is fitted to what is held.
    for (Molecule& m : state.molecules) m.mol_seg = m.mol_id = 0;
    relay_molecules(state);
    zoom_view(view_, 1.0, state);
    host_.write_records();  // fewer molecules than before always fit
    find_all_bonds();
    redraw();
    notify("unloaded " + std::to_string(n) + " " + (title.empty() ? "(untitled)" : printable(title)), false);
}

void Worker::run_program(const std::string& name) {
    program_ = name;
    notice_.clear();
    notice_is_error_ = false;
    clear_picks();
    plot_asked_ = false;
    bridge_.clear_keys();
    next_state();
    // spacefill's plots find the pen table as every command's do, and their serial line as
    // molhost plot does: a device that cannot be opened is said before the program starts, the
    // line is watched (a hang-up ends the program) and its settings are put back afterwards.
    SerialDevices devices;
    if (name == "spacefill") {
        std::string device_error;
        if (!devices.open(device_error)) {
            program_.clear();
            notify(device_error + "; spacefill was not started (F4 sets the line)", true);
            next_state();
            return;
        }
        host_.add_note(provide_pen_table());
    }
    const size_t first_shown = host_.shown_places().size();
    const size_t results_before = results_->size();
    LineWatch line_watch(name == "spacefill" ? host_.state().plotter_port : 0);
    const Outcome outcome = judge_end(name, host_, first_shown, run_child(program_path(name), host_));
    const LineReport line = line_watch.finish();
    if (records_stale_) host_.write_records();
    records_stale_ = false;
    program_.clear();
    wait_ = Wait::NONE;
    host_display_ = true;
    redraw();
    last_end_ = name + " " + std::to_string(outcome.status);
    clear_picks();
    // The end of the run in the words of the commands: molhost plot's line for a plot,
    // molhost spacefill's for a picture, molhost measure's for measurements.
    std::string not_done = name == "measure" ? (results_->size() > results_before ? "not everything measured" : "nothing measured")
                                             : (plot_asked_ ? "no plot" : "no picture");
    if (!line.failure().empty()) notify("no plot: " + line.failure(), true);
    else if (outcome.ok()) notify(name + " ended", false);
    else notify(not_done_line(outcome, name, not_done), true);
    next_state();
}

}  // namespace host::window
