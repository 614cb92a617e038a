// What the window's two threads share: the snapshot the worker publishes of the session, the
// commands the window posts to the worker, and the bridge that carries both (and the keys that
// enter the stand-in PC's keyboard from either thread).
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/window/window.h"

namespace host::window {

const std::vector<std::string>& menu_of(const std::string& program);

// What the running program waits for.
enum class Wait { NONE, MENU, PICK, TEXT, CONTINUE, KEY };

const char* wait_name(Wait w);

// What the worker shows the window.
struct Snapshot {
    std::array<std::string, 25> rows;  // the message area, as the host shows it
    // Where the program's prompt ends (column, row of the message area): the text typed for
    // it is shown there; row -1 when nothing is shown before a text is asked for.
    int prompt_x = 0, prompt_y = -1;
    std::string program;               // the running program, "" between runs
    Wait wait = Wait::NONE;
    int text_max = 0;
    bool host_display = true;
    int page = 0;
    std::shared_ptr<const std::vector<Disc>> discs = std::make_shared<std::vector<Disc>>();
    std::vector<std::string> molecules;
    Settings settings;
    std::string notice;
    bool notice_is_error = false;
    size_t marks = 0;
    std::vector<std::string> picks;  // the atoms of the measurement being picked, in order
    std::shared_ptr<const std::vector<Result>> results = std::make_shared<std::vector<Result>>();
    // The session's events for scripts (--status), oldest first: "pick 1 1:7 C2 ...",
    // "result DISTANCE = ...", "notice loaded ...", "error ...".
    std::shared_ptr<const std::vector<std::string>> events = std::make_shared<std::vector<std::string>>();
    uint64_t serial = 0;      // new with every wait, run and end of a run
    std::string last_end;     // "spacefill 0" once a run has ended
    bool finished = false;
};

// What the window asks of the worker.
struct Command {
    enum Kind { ANSWER, TURN, ZOOM, SHIFT, RESET_VIEW, LOAD, UNLOAD, SETTINGS, NOTE, RUN, QUIT } kind = ANSWER;
    Step step;
    double yaw = 0, pitch = 0;  // TURN: degrees; SHIFT: columns and rows; ZOOM: yaw is the factor
    std::string text;           // LOAD: path; UNLOAD: molecule number; NOTE: the notice; RUN: program
    bool error = false;         // NOTE: an error, not a notice
    Settings settings;
};

class Bridge {
public:
    void post(Command c) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(std::move(c));
        }
        ready_.notify_one();
    }
    Command take() {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [this] { return !queue_.empty(); });
        Command c = std::move(queue_.front());
        queue_.pop_front();
        return c;
    }
    // The next command if there is one, without waiting.
    std::optional<Command> poll() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (queue_.empty()) return std::nullopt;
        Command c = std::move(queue_.front());
        queue_.pop_front();
        return c;
    }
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

}  // namespace host::window
