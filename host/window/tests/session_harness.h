// The harness of the window's sessions: a virtual X server (Xvfb), the window run as a child
// process with its status lines read one by one, keys and clicks from xdotool, the window's
// own screenshots (F12) read back, and the window's text read off a screenshot with the
// window's pixel font.
#pragma once

#include <gtest/gtest.h>

#include <png.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/window/window.h"

namespace window_test {

namespace fs = std::filesystem;

const std::string BIN = std::string(MOLSUITE_BINARY_DIR) + "/bin";
const std::string MOLECULE = "/usr/share/chemical-structures/amino_acids/D-alanine.cml";
// Allocations the chemistry-file readers keep for the life of a process are no leaks of ours
// (for a sanitizer build).
const std::string LSAN = "LSAN_OPTIONS=suppressions=" + std::string(MOLSUITE_SOURCE_DIR) + "/tests/lsan.supp:print_suppressions=0";
// The desktop libraries the window loads (and SDL unloads again) keep allocations to the end:
// the window's own process is not checked for leaks.
const std::string NO_LEAK_CHECK = "LSAN_OPTIONS=detect_leaks=0";

inline bool on_path(const std::string& tool) {
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// A child process with its stdout (and stderr) read line by line.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& env_set,
          const std::vector<std::string>& env_unset, bool capture_stderr = false) {
        int out[2];
        if (pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            if (capture_stderr) dup2(out[1], 2);
            close(out[0]);
            close(out[1]);
            for (const auto& e : env_unset) unsetenv(e.c_str());
            for (const auto& e : env_set) putenv(strdup(e.c_str()));
            std::vector<char*> args;
            for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        close(out[1]);
        fd_ = out[0];
    }
    ~Child() {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) close(fd_);
    }
    pid_t pid() const { return pid_; }

    // Reads until a line starting with prefix has come (true) or the time is up or the output
    // ends (false). Every line read is kept.
    bool wait_for(const std::string& prefix, double seconds = 20) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(int(seconds * 1000));
        for (;;) {
            while (next_ < lines_.size()) {
                if (lines_[next_++].rfind(prefix, 0) == 0) return true;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            if (left <= 0 || !read_some(int(left))) return false;
        }
    }
    // The line that wait_for found last.
    const std::string& last() const { return lines_.at(next_ - 1); }
    // Lines read since index from.
    std::vector<std::string> since(size_t from) const {
        return std::vector<std::string>(lines_.begin() + long(std::min(from, lines_.size())), lines_.begin() + long(next_));
    }
    size_t position() const { return next_; }

    // Reads everything up to the end of the output and the exit status.
    int finish(double seconds = 20) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(int(seconds * 1000));
        while (std::chrono::steady_clock::now() < end && read_some(200)) {
        }
        next_ = lines_.size();
        for (int i = 0; i < 100; ++i) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                reaped_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            usleep(50000);
        }
        return -1;
    }
    const std::vector<std::string>& lines() const { return lines_; }

private:
    bool read_some(int timeout_ms) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0) return eof_ ? false : true;
        char buf[4096];
        ssize_t n = read(fd_, buf, sizeof buf);
        if (n <= 0) {
            eof_ = true;
            return false;
        }
        partial_.append(buf, size_t(n));
        size_t nl;
        while ((nl = partial_.find('\n')) != std::string::npos) {
            lines_.push_back(partial_.substr(0, nl));
            partial_.erase(0, nl + 1);
        }
        return true;
    }

    pid_t pid_ = -1;
    int fd_ = -1;
    bool eof_ = false, reaped_ = false;
    std::string partial_;
    std::vector<std::string> lines_;
    size_t next_ = 0;
};

struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* at(int x, int y) const { return &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3]; }
};

inline bool read_png(const std::string& path, Image& out) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    out.width = int(image.width);
    out.height = int(image.height);
    out.rgb.resize(PNG_IMAGE_SIZE(image));
    bool ok = png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
}

// A virtual X server on a display number it chooses itself.
class VirtualDisplay {
public:
    VirtualDisplay() {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], 9);
            int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 1);
            dup2(devnull, 2);
            execlp("Xvfb", "Xvfb", "-displayfd", "9", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", nullptr);
            _exit(127);
        }
        close(fds[1]);
        pollfd p{fds[0], POLLIN, 0};
        char buf[32] = {};
        if (poll(&p, 1, 10000) > 0 && read(fds[0], buf, sizeof buf - 1) > 0) name_ = ":" + std::string(buf, std::strcspn(buf, "\n"));
        close(fds[0]);
    }
    ~VirtualDisplay() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

class WindowSession : public ::testing::Test {
protected:
    void SetUp() override {
        if (!on_path("Xvfb") || !on_path("xdotool")) GTEST_SKIP() << "Xvfb and xdotool are needed for the window's sessions";
        if (!fs::exists(MOLECULE)) GTEST_SKIP() << MOLECULE << " is missing (chemical-structures-data)";
        display_ = std::make_unique<VirtualDisplay>();
        ASSERT_FALSE(display_->name().empty()) << "Xvfb did not start";
        dir_ = fs::path(MOLSUITE_BINARY_DIR) / "window-session" / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }

    std::unique_ptr<Child> start(std::vector<std::string> extra, std::vector<std::string> files = {MOLECULE}) {
        std::vector<std::string> argv = {BIN + "/molhost", "window"};
        argv.insert(argv.end(), files.begin(), files.end());
        for (const char* a : {"--status", "--transcript"}) argv.push_back(a);
        for (const std::string& a : {std::string("--shot"), (dir_ / "shot.png").string(), std::string("--settings"), (dir_ / "settings").string()})
            argv.push_back(a);
        argv.insert(argv.end(), extra.begin(), extra.end());
        auto child = std::make_unique<Child>(argv, std::vector<std::string>{"DISPLAY=" + display_->name(), NO_LEAK_CHECK},
                                             std::vector<std::string>{"WAYLAND_DISPLAY", "SDL_VIDEODRIVER"});
        return child;
    }

    std::string window_id() {
        std::string cmd = "DISPLAY=" + display_->name() + " xdotool search --sync --name 'molhost window' 2>/dev/null";
        FILE* p = popen(cmd.c_str(), "r");
        char buf[64] = {};
        std::string id;
        if (p && fgets(buf, sizeof buf, p)) id = std::string(buf, std::strcspn(buf, "\n"));
        if (p) pclose(p);
        return id;
    }

    void xdo(const std::string& args) {
        std::string cmd = "DISPLAY=" + display_->name() + " xdotool " + args;
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    void key(const std::string& id, const std::string& k) { xdo("key --window " + id + " " + k); }
    // The key that ends the session (q): the window may be gone before the key's release reaches
    // it, which xdotool reports as a failure; the child's exit status tells how it ended.
    void last_key(const std::string& id, const std::string& k) {
        std::string cmd = "DISPLAY=" + display_->name() + " xdotool key --window " + id + " " + k + " 2>/dev/null";
        [[maybe_unused]] int sent = std::system(cmd.c_str());
    }
    void click(const std::string& id, int x, int y) {
        xdo("mousemove --window " + id + " " + std::to_string(x) + " " + std::to_string(y));
        xdo("click 1");
    }

    // The mouse button pressed at one point, moved to another and let go.
    void drag(const std::string& id, int button, int x0, int y0, int x1, int y1) {
        std::string b = std::to_string(button);
        xdo("mousemove --window " + id + " " + std::to_string(x0) + " " + std::to_string(y0));
        xdo("mousedown " + b);
        for (int k = 1; k <= 5; ++k)
            xdo("mousemove --window " + id + " " + std::to_string(x0 + (x1 - x0) * k / 5) + " " + std::to_string(y0 + (y1 - y0) * k / 5));
        xdo("mouseup " + b);
    }

    std::string shot(Child& child, const std::string& id) {
        key(id, "F12");
        EXPECT_TRUE(child.wait_for("screenshot: "));
        return child.last().substr(std::strlen("screenshot: "));
    }

    std::unique_ptr<VirtualDisplay> display_;
    fs::path dir_;
};

inline std::string run_and_read(const std::string& command) {
    FILE* p = popen(command.c_str(), "r");
    std::string out;
    char buf[512];
    while (p && fgets(buf, sizeof buf, p)) out += buf;
    if (p) pclose(p);
    return out;
}


// ---------------------------------------------------------------------------------------------
// The window's text read off a screenshot: each character is a 5 x 7 glyph of the window's
// font drawn twice its size in a 12 x 16 cell; the cell's last pixel is never lit and gives
// the background. Cells that match no glyph read as '?'.

inline char read_cell(const Image& img, int x, int y) {
    if (x < 0 || y < 0 || x + 12 > img.width || y + 16 > img.height) return '?';
    const uint8_t* bg = img.at(x + 11, y + 15);
    auto ink = [&](int c, int r) { return std::memcmp(img.at(x + 2 * c, y + 2 * r), bg, 3) != 0; };
    for (int c = 0x20; c < 0x7F; ++c) {
        bool same = true;
        for (int r = 0; r < host::window::GLYPH_HEIGHT && same; ++r)
            for (int col = 0; col < host::window::GLYPH_WIDTH && same; ++col)
                same = ink(col, r) == host::window::glyph_pixel(char(c), col, r);
        if (same) return char(c);
    }
    return '?';
}

// columns characters from (x, y), trailing spaces dropped.
inline std::string read_text(const Image& img, int x, int y, int columns) {
    std::string s;
    for (int i = 0; i < columns; ++i) s += read_cell(img, x + 12 * i, y);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// The colour of the first lit pixel of a text at (x, y), as 0xRRGGBB; 0 when none is lit.
inline uint32_t text_colour(const Image& img, int x, int y, int columns) {
    for (int yy = y; yy < y + 16 && yy < img.height; ++yy) {
        const uint8_t* bg = img.at(x + 11, y + 15);
        for (int xx = x; xx < x + 12 * columns && xx < img.width; ++xx) {
            const uint8_t* p = img.at(xx, yy);
            if (std::memcmp(p, bg, 3) != 0) return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        }
    }
    return 0;
}

// At scale 1: the screen is 640 x 465, the message area's five lines (line 1, line 2, the
// warning spot, line 3, line 4) lie below it 20 pixels apart, the results pane below them, and
// the side panel's lines 18 pixels apart right of the screen.
constexpr int MESSAGE_TOP = 465 + 6, PANE_X = 6, PANE_TOP = 465 + 112 + 6, PANEL_X = 640 + 6, PANEL_TOP = 8;

inline std::vector<std::string> message_lines(const Image& img) {
    std::vector<std::string> lines;
    for (int i = 0; i < 5; ++i) lines.push_back(read_text(img, 0, MESSAGE_TOP + 20 * i, 53));
    return lines;
}
inline std::vector<std::string> pane_lines(const Image& img) {
    std::vector<std::string> lines;
    for (int i = 0; i < 7; ++i) lines.push_back(read_text(img, PANE_X, PANE_TOP + 20 * i, 52));
    return lines;
}
inline std::vector<std::string> panel_lines(const Image& img) {
    std::vector<std::string> lines;
    for (int i = 0; PANEL_TOP + 18 * i + 16 <= img.height; ++i) lines.push_back(read_text(img, PANEL_X, PANEL_TOP + 18 * i, 35));
    return lines;
}
// The index of the first line that contains text, or -1.
inline int find_line(const std::vector<std::string>& lines, const std::string& text) {
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find(text) != std::string::npos) return int(i);
    return -1;
}
inline std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
}

}  // namespace window_test
