// The host's side of a plot's serial lines: the devices held open around a run, and the watch
// over the plotter's line (see serial_line.h).
#include "host/run/job.h"  // stop_running_child
#include "host/run/serial_line.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/core/host.h"
#include "pc/pc.h"

namespace host {
namespace {

constexpr char LABEL_END = 0x03;  // ETX ends a label
constexpr auto LOOK_EVERY = std::chrono::milliseconds(100);
constexpr int TERMINAL_LOOKS_PER_LINE = 2;   // the line on a terminal is rewritten 5 times a second
constexpr double PLAIN_LINE_EVERY_S = 10.0;  // and written plain at least this often

std::string seconds_text(double s) {
    char b[32];
    std::snprintf(b, sizeof b, "%.1f s", s);
    return b;
}

std::string port_name(int com) { return "COM" + std::to_string(com); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// The devices

bool SerialDevices::open(std::string& error) {
    for (int com = 1; com <= 2; ++com) {
        pc::SerialSetting s = pc::serial_setting(com);
        if (s.line != pc::SerialLine::DEVICE) continue;
        // The program reads the line and writes a plot on it: a regular file given by a slip
        // would be read as the plotter's replies and overwritten, a FIFO or /dev/zero answered
        // for ever. Only a terminal (a serial device or a pty) is opened as a line, and a
        // file that is none is not opened at all.
        const std::string not_a_line = port_name(com) + ": " + s.path + " is not a serial device (a terminal)";
        struct stat st {};
        if (stat(s.path.c_str(), &st) == 0 && !S_ISCHR(st.st_mode)) {
            error = not_a_line;
            return false;
        }
        Device d;
        do {
            d.fd = ::open(s.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        } while (d.fd < 0 && errno == EINTR);
        if (d.fd < 0) {
            error = port_name(com) + ": cannot open the serial device " + s.path + ": " + std::strerror(errno);
            return false;
        }
        if (!isatty(d.fd)) {
            ::close(d.fd);
            error = not_a_line;
            return false;
        }
        d.have_saved = tcgetattr(d.fd, &d.saved) == 0;
        devices_.push_back(d);
    }
    return true;
}

SerialDevices::~SerialDevices() {
    for (const Device& d : devices_) {
        // After what is queued has gone out at the speed it was queued for.
        if (d.have_saved) {
            while (tcsetattr(d.fd, TCSADRAIN, &d.saved) != 0 && errno == EINTR) {
            }
        }
        ::close(d.fd);
    }
}

// ---------------------------------------------------------------------------------------------
// What the line did

std::string LineReport::summary() const {
    return "plotter on " + port_name(com) + ": " + std::to_string(sent) + " bytes sent in " + seconds_text(seconds);
}

std::string LineReport::failure() const {
    if (hung_up && (ended_child || lost > 0)) {
        return "plotter on " + port_name(com) + ": the line hung up after " + std::to_string(sent) + " bytes sent in " +
               seconds_text(seconds) + "; the plot is not complete";
    }
    if (lost > 0) {
        return "plotter on " + port_name(com) + ": " + std::to_string(lost) + " bytes could not be put on the line (" +
               std::to_string(sent) + " sent); the plot is not complete";
    }
    return {};
}

// ---------------------------------------------------------------------------------------------
// Pen selections in the stream

void PenTracker::feed(const std::string& bytes) {
    for (char c : bytes) {
        if (in_label_) {
            in_label_ = c != LABEL_END;
            continue;
        }
        if (in_escape_) {
            in_escape_ = c != ':';
            continue;
        }
        if (c == '\x1b') {
            in_escape_ = true;
            command_.clear();
            continue;
        }
        if (c == ';') {
            bool select = command_.rfind("SP", 0) == 0;
            bool line_type = after_select_ && command_.rfind("LT", 0) == 0;
            if (after_line_type_ && !title_block) {
                // A pass strokes at once; the title block sets its own speed first.
                if (command_.rfind("VS", 0) == 0) {
                    title_block = true;
                } else {
                    ++passes;
                    pen = selected_;
                }
            }
            if (select) {
                selected_ = std::atoi(command_.c_str() + 2);
                done = selected_ == 0;
            }
            after_select_ = select;
            after_line_type_ = line_type;
            command_.clear();
            continue;
        }
        if (command_.size() < 64) command_.push_back(c);
        if (command_ == "LB") {
            in_label_ = true;
            after_select_ = after_line_type_ = false;
            if (passes > 0) title_block = true;
            command_.clear();
        }
    }
}

std::string PenTracker::phase() const {
    if (done) return "pen 0";
    if (title_block) return "title block";
    if (passes > 0) return "pass " + std::to_string(passes) + " (pen " + std::to_string(pen) + ")";
    return "title and frame";
}

// ---------------------------------------------------------------------------------------------
// The watch

LineWatch::LineWatch(int com) : com_(com), terminal_(isatty(STDERR_FILENO) == 1) {
    report_.com = com;
    start_ = std::chrono::steady_clock::now();
    if (com_ >= 1 && com_ <= 2) thread_ = std::thread([this] { watch(); });
}

LineWatch::~LineWatch() { finish(); }

LineReport LineWatch::finish() {
    done_ = true;
    if (thread_.joinable()) {
        thread_.join();
        look(true);
    }
    return report_;
}

void LineWatch::watch() {
    int looks = 0;
    while (!done_) {
        std::this_thread::sleep_for(LOOK_EVERY);
        if (done_) break;
        look(false);
        double s = report_.seconds;
        if (terminal_) {
            if (++looks % TERMINAL_LOOKS_PER_LINE == 0) {
                std::fprintf(stderr, "\rmolhost: %s\033[K", progress_text(s).c_str());
                progress_shown_ = true;
            }
        } else if ((report_.sent > 0 && pens_.phase() != phase_shown_) || s - last_line_at_ >= PLAIN_LINE_EVERY_S) {
            std::fprintf(stderr, "molhost: %s\n", progress_text(s).c_str());
            phase_shown_ = pens_.phase();
            last_line_at_ = s;
        }
    }
}

void LineWatch::look(bool last) {
    pc::SerialCounters c = pc::serial_counters(com_);
    pens_.feed(pc::serial_sent_bytes(com_, seen_));
    report_.sent = c.sent;
    report_.lost = c.lost;
    report_.hung_up = c.hung_up;
    report_.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    // A line that has hung up takes nothing more: the program would go on for the whole plot's
    // time, or for ever when the plotter's Xoff holds it.
    if (c.hung_up && !last && !report_.ended_child) report_.ended_child = stop_running_child();
    if (last && progress_shown_) {
        std::fputs("\r\033[K", stderr);
        progress_shown_ = false;
    }
}

std::string LineWatch::progress_text(double seconds) const {
    std::string t = "plotter on " + port_name(com_) + ": ";
    t += pens_.phase() + ", ";
    t += std::to_string(report_.sent) + " bytes sent, ";
    t += std::to_string(seconds > 0 ? uint64_t(double(report_.sent) / seconds) : 0) + " bytes/s, ";
    return t + seconds_text(seconds);
}

}  // namespace host
