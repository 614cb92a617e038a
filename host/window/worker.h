// The window's worker: the thread that owns the Host, starts the programs with run_child and
// answers their waits from the commands the window posts. It publishes what the window shows
// as snapshots and draws the host's own display into the EGA page between pictures.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/window/bridge.h"

namespace host::window {

class Worker {
public:
    Worker(Bridge& bridge, Host& host, Settings settings, std::string settings_path);

    // The thread's body: between runs it serves the window's commands.
    void main();

private:
    void publish();
    void next_state();
    int page() const { return host_.state().display_page & 1; }
    void find_all_bonds();
    void redraw();
    // The host's answer to PC_GET_INPUT, PC_READ_TEXT, PC_WAIT_CONTINUE and a key wait.
    bool input(Step::Kind kind, Step& out);
    void served();
    // Commands that may come at any time.
    void side(const Command& c);
    void load(const std::string& path);
    void unload(const std::string& number);
    // The notice the panel shows, and the event for scripts.
    void notify(const std::string& text, bool error);
    void event(const std::string& line);
    // The message area as shown: a text replaces the row it is written on.
    void show_text(int x, int y, const std::string& text);
    // A program's mark of a picked atom, and a measurement shown at the result line.
    void picked(const Mark& mark);
    void measured(const std::string& text);
    void clear_picks();
    // After a change of the view: the window record in the real memory and the display.
    void view_changed();
    void run_program(const std::string& name);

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
    bool plot_asked_ = false;     // the run of spacefill was asked for a plot
    bool records_stale_ = false;  // the settings changed the atoms' colours during a run
    std::string notice_;
    bool notice_is_error_ = false;
    std::array<std::string, 25> rows_;
    int prompt_x_ = 0, prompt_y_ = -1;
    std::vector<std::string> picks_;       // describe_atom of each atom picked so far
    std::vector<std::string> pick_texts_;  // the same as pick_text, for the table of results
    std::shared_ptr<std::vector<Result>> results_ = std::make_shared<std::vector<Result>>();
    std::shared_ptr<std::vector<std::string>> events_ = std::make_shared<std::vector<std::string>>();
    std::string last_end_;
    uint64_t serial_ = 0;
};

}  // namespace host::window
