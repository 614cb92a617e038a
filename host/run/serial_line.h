// The host's side of a plot's serial lines: every OS device is opened before the program starts
// (one that cannot be opened is refused then) and gets its terminal settings back after the
// run, and a watcher follows the plotter's line through the counters in the shared region:
// progress on stderr while the program runs, the program ended when the line hangs up, and one
// line at the end with the bytes sent and the time.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <termios.h>
#include <thread>
#include <vector>

namespace host {

// The OS devices of the two ports as the machine settings name them (pc::serial_setting),
// held open from before the program starts until after it has ended.
class SerialDevices {
public:
    SerialDevices() = default;
    SerialDevices(const SerialDevices&) = delete;
    SerialDevices& operator=(const SerialDevices&) = delete;
    // Puts back the settings each device had when it was opened.
    ~SerialDevices();
    // Opens the device of every port whose line is one; false with one error line (naming the
    // port and the device) for the first that cannot be opened.
    bool open(std::string& error);

private:
    struct Device {
        int fd = -1;
        termios saved{};
        bool have_saved = false;
    };
    std::vector<Device> devices_;
};

// What the plotter's line did during a run.
struct LineReport {
    int com = 0;             // 0: no line was watched
    uint64_t sent = 0;       // bytes the line took
    uint64_t lost = 0;       // bytes put on a line that had hung up or never opened
    bool hung_up = false;
    bool ended_child = false;  // the watcher ended the program because the line hung up
    double seconds = 0;
    // "the plotter on COM1 got 17107 bytes in 1.5 s"
    std::string summary() const;
    // Empty when every byte reached the line; else what went wrong, with the bytes delivered.
    std::string failure() const;
};

// Reads the phases of a plot from its HP-GL byte stream as it comes, for the progress line:
// the title and frame, then one pass per pen (a pen selection and a line type, then strokes),
// the title block (a pen selection and a line type, then its speed; or the first label after
// the passes began), and the end (pen 0). Labels (up to
// their ETX) and device-control sequences (up to their colon) are skipped, so a title that
// reads "SP1;" selects nothing.
struct PenTracker {
    int pen = -1;    // the pen of the pass, -1 none yet
    int passes = 0;  // passes begun so far
    bool title_block = false;
    bool done = false;
    void feed(const std::string& bytes);
    // "title and frame", "pass 2 (pen 3)", "title block", "pen 0".
    std::string phase() const;

private:
    std::string command_;
    bool in_label_ = false, in_escape_ = false;
    int selected_ = -1;       // the pen of the last selection
    bool after_select_ = false;     // the last command was a pen selection
    bool after_line_type_ = false;  // the last two were a pen selection and a line type
};

// Follows the plotter's line of port com (1 or 2) while the program runs: a progress line on
// stderr (the pen pass, bytes sent, rate, time so far), rewritten in place on a terminal and
// otherwise written as a plain line at every new pass and every ten seconds; and when the line
// hangs up, the program is ended.
class LineWatch {
public:
    explicit LineWatch(int com);
    LineWatch(const LineWatch&) = delete;
    LineWatch& operator=(const LineWatch&) = delete;
    ~LineWatch();
    // Stops watching (the program has ended) and gives what the line did.
    LineReport finish();

private:
    void watch();
    void look(bool last);
    std::string progress_text(double seconds) const;

    int com_;
    bool terminal_;
    std::chrono::steady_clock::time_point start_;
    std::atomic<bool> done_{false};
    std::thread thread_;
    // What the watch has seen (touched only by the watching thread until it is joined).
    LineReport report_;
    uint64_t seen_ = 0;         // bytes of the tail already read by the pen tracker
    PenTracker pens_;
    double last_line_at_ = 0;   // when the last plain progress line was written
    std::string phase_shown_;
    bool progress_shown_ = false;
};

}  // namespace host
