// molhost window driven as a person would: a virtual X server (Xvfb), keys and clicks from
// xdotool, screenshots the window writes itself (F12). The session runs the real programs on a
// real molecule file (chemical-structures-data: amino_acids/D-alanine.cml) and its results are
// compared with the scripted commands' results for the same molecule.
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

namespace {

namespace fs = std::filesystem;

const std::string BIN = std::string(MOLSUITE_BINARY_DIR) + "/bin";
const std::string MOLECULE = "/usr/share/chemical-structures/amino_acids/D-alanine.cml";
// Allocations the chemistry-file readers keep for the life of a process are no leaks of ours
// (for a sanitizer build).
const std::string LSAN = "LSAN_OPTIONS=suppressions=" + std::string(MOLSUITE_SOURCE_DIR) + "/tests/lsan.supp:print_suppressions=0";
// The desktop libraries the window loads (and SDL unloads again) keep allocations to the end:
// the window's own process is not checked for leaks.
const std::string NO_LEAK_CHECK = "LSAN_OPTIONS=detect_leaks=0";

bool on_path(const std::string& tool) {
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

bool read_png(const std::string& path, Image& out) {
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

    std::unique_ptr<Child> start(std::vector<std::string> extra) {
        std::vector<std::string> argv = {BIN + "/molhost", "window", MOLECULE, "--status", "--transcript",
                                         "--shot", (dir_ / "shot.png").string(), "--settings", (dir_ / "settings").string()};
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
    void click(const std::string& id, int x, int y) {
        xdo("mousemove --window " + id + " " + std::to_string(x) + " " + std::to_string(y));
        xdo("click 1");
    }

    std::string shot(Child& child, const std::string& id) {
        key(id, "F12");
        EXPECT_TRUE(child.wait_for("screenshot: "));
        return child.last().substr(std::strlen("screenshot: "));
    }

    std::unique_ptr<VirtualDisplay> display_;
    fs::path dir_;
};

std::string run_and_read(const std::string& command) {
    FILE* p = popen(command.c_str(), "r");
    std::string out;
    char buf[512];
    while (p && fgets(buf, sizeof buf, p)) out += buf;
    if (p) pclose(p);
    return out;
}

// The screen picture in the window is the picture the scripted run draws; two atoms clicked on
// the host's display measure what the scripted measure gives for the same two atoms.
TEST_F(WindowSession, ScreenPictureAndPickedDistanceMatchTheScriptedRuns) {
    auto child = start({});
    ASSERT_TRUE(child->wait_for("idle"));
    std::string id = window_id();
    ASSERT_FALSE(id.empty());

    key(id, "s");
    ASSERT_TRUE(child->wait_for("wait menu spacefill"));
    key(id, "1");
    ASSERT_TRUE(child->wait_for("wait continue spacefill"));
    std::string picture = shot(*child, id);

    // The scripted picture of the same molecule, at the monitor's aspect (640 x 465).
    std::string reference = (dir_ / "scripted.png").string();
    ASSERT_EQ(std::system((LSAN + " " + BIN + "/molhost spacefill " + MOLECULE + " --png " + reference + " >/dev/null").c_str()), 0);
    Image in_window, scripted;
    ASSERT_TRUE(read_png(picture, in_window));
    ASSERT_TRUE(read_png(reference, scripted));
    ASSERT_EQ(scripted.width, 640);
    ASSERT_GE(in_window.width, 640);
    ASSERT_GE(in_window.height, 465);
    // At scale 1 the screen fills the window's top left 640 x 465 pixels.
    long same = 0, coloured = 0;
    std::map<uint32_t, long> colours;
    for (int y = 0; y < 465; ++y)
        for (int x = 0; x < 640; ++x) {
            const uint8_t* a = in_window.at(x, y);
            const uint8_t* b = scripted.at(x, y);
            if (std::memcmp(a, b, 3) == 0) ++same;
            if (a[0] || a[1] || a[2]) {
                ++coloured;
                ++colours[uint32_t(a[0]) << 16 | uint32_t(a[1]) << 8 | a[2]];
            }
        }
    EXPECT_GT(coloured, 640L * 465 / 3) << "the picture covers a good part of the screen";
    EXPECT_GE(colours.size(), 4u) << "hydrogen, carbon, nitrogen and oxygen in their colours";
    // Rows may be scaled from 350 to 465 a little differently; nearly every pixel agrees.
    EXPECT_GT(same, 640L * 465 * 97 / 100);

    key(id, "Return");
    ASSERT_TRUE(child->wait_for("wait menu spacefill"));
    key(id, "Escape");
    ASSERT_TRUE(child->wait_for("ended spacefill 0"));
    ASSERT_TRUE(child->wait_for("idle"));

    key(id, "m");
    ASSERT_TRUE(child->wait_for("wait menu measure"));
    key(id, "1");
    size_t from = child->position();
    ASSERT_TRUE(child->wait_for("wait pick measure"));
    // "atom MOL:ATOM X Y": atoms in front at their centre, where they are in the window.
    std::vector<std::pair<std::string, std::pair<int, int>>> atoms;
    std::regex atom_line(R"(atom (\d+:\d+) (\d+) (\d+))");
    for (const auto& line : child->since(from)) {
        std::smatch m;
        if (std::regex_match(line, m, atom_line)) atoms.push_back({m[1], {std::stoi(m[2]), std::stoi(m[3])}});
    }
    ASSERT_GE(atoms.size(), 2u);
    // Two atoms far apart on the screen: a distance of more than a bond.
    size_t a = 0, b = 1;
    double far = 0;
    for (size_t i = 0; i < atoms.size(); ++i)
        for (size_t j = i + 1; j < atoms.size(); ++j) {
            double d = std::hypot(atoms[i].second.first - atoms[j].second.first, atoms[i].second.second - atoms[j].second.second);
            if (d > far) {
                far = d;
                a = i;
                b = j;
            }
        }
    click(id, atoms[a].second.first, atoms[a].second.second);
    ASSERT_TRUE(child->wait_for("wait pick measure"));
    std::string marked = shot(*child, id);
    click(id, atoms[b].second.first, atoms[b].second.second);
    ASSERT_TRUE(child->wait_for("wait pick measure"));
    key(id, "Escape");
    ASSERT_TRUE(child->wait_for("wait menu measure"));
    key(id, "Escape");
    ASSERT_TRUE(child->wait_for("ended measure 0"));
    ASSERT_TRUE(child->wait_for("idle"));
    key(id, "q");
    ASSERT_EQ(child->finish(), 0);

    // The first pick is marked on the host's display: a ring in yellow.
    Image with_mark;
    ASSERT_TRUE(read_png(marked, with_mark));
    long yellow = 0;
    for (int y = 0; y < 465; ++y)
        for (int x = 0; x < 640; ++x) {
            const uint8_t* p = with_mark.at(x, y);
            if (p[0] == 0xFF && p[1] == 0xFF && p[2] == 0x55) ++yellow;
        }
    EXPECT_GT(yellow, 20);

    // The transcript: the two picks are the atoms clicked, and the distance shown.
    std::vector<std::string> picks;
    std::string distance;
    std::regex pick_line(R"(\[input mode 12: choice 0, pick \d+:(\d+)\])");
    for (const auto& line : child->lines()) {
        std::smatch m;
        if (std::regex_match(line, m, pick_line)) picks.push_back("1:" + std::to_string(std::stoi(m[1]) + 1));
        if (line.rfind("[5,16] DISTANCE = ", 0) == 0) distance = line.substr(7);
    }
    ASSERT_EQ(picks, (std::vector<std::string>{atoms[a].first, atoms[b].first}));
    std::string scripted_distance =
        run_and_read(LSAN + " " + BIN + "/molhost measure " + MOLECULE + " --distance " + atoms[a].first + " " + atoms[b].first);
    ASSERT_FALSE(distance.empty());
    EXPECT_EQ(distance + "\n", scripted_distance);
}

// Texts typed into the window answer the program's questions (a file name, a title), ^Z
// cancels one, and settings changed in the window reach the program and the settings file.
TEST_F(WindowSession, TypedTextsAndSettingsReachTheProgram) {
    std::ofstream(dir_ / "settings") << "mol_dir = C:\\\npen_speed = 10\n";
    fs::copy_file(fs::path(MOLSUITE_SOURCE_DIR) / "data" / "PLOT.TAB", dir_ / "PLOT.TAB");
    auto child = start({"--drive", "C=" + dir_.string()});
    ASSERT_TRUE(child->wait_for("idle"));
    std::string id = window_id();
    ASSERT_FALSE(id.empty());
    for (int i = 0; i < 3; ++i) key(id, "F6");  // pen speed up to 13

    key(id, "s");
    ASSERT_TRUE(child->wait_for("wait menu spacefill"));
    key(id, "3");
    ASSERT_TRUE(child->wait_for("wait text spacefill"));
    xdo("type --window " + id + " WinPlot");
    key(id, "Return");
    ASSERT_TRUE(child->wait_for("wait text spacefill"));
    xdo("type --window " + id + " 'A title'");
    key(id, "Return");
    ASSERT_TRUE(child->wait_for("wait continue spacefill"));
    key(id, "Return");
    ASSERT_TRUE(child->wait_for("wait menu spacefill"));
    key(id, "3");
    ASSERT_TRUE(child->wait_for("wait text spacefill"));
    key(id, "ctrl+z");
    ASSERT_TRUE(child->wait_for("wait menu spacefill"));
    key(id, "Escape");
    ASSERT_TRUE(child->wait_for("ended spacefill 0"));
    key(id, "q");
    ASSERT_EQ(child->finish(), 0);

    std::string transcript;
    for (const auto& line : child->lines()) transcript += line + "\n";
    EXPECT_NE(transcript.find("[read: \"WinPlot\"]"), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("[read: \"A title\"]"), std::string::npos);
    EXPECT_NE(transcript.find("[read: ^Z]"), std::string::npos);

    // The plot file went to the molecule directory of the settings, with the title and the
    // pen speed set in the window.
    std::ifstream plot(dir_ / "WinPlot.PLT", std::ios::binary);  // the name as typed
    ASSERT_TRUE(plot) << "no plot file";
    std::stringstream bytes;
    bytes << plot.rdbuf();
    EXPECT_NE(bytes.str().find("A title"), std::string::npos);
    EXPECT_NE(bytes.str().find("VS13"), std::string::npos);
    std::ifstream settings(dir_ / "settings");
    std::stringstream kept;
    kept << settings.rdbuf();
    EXPECT_NE(kept.str().find("pen_speed = 13\n"), std::string::npos) << kept.str();
    EXPECT_NE(kept.str().find("mol_dir = C:\\\n"), std::string::npos) << kept.str();
}

// A file whose reader crashes, given at the load prompt: the reader's process ends, the window
// does not; its molecule stays and the next run draws it.
TEST_F(WindowSession, ABrokenFileAtTheLoadPromptLeavesTheWindowRunning) {
    const std::string broken = std::string(MOLSUITE_SOURCE_DIR) + "/tests/data/host/broken/symmetry-alone.cml";
    auto child = start({});
    ASSERT_TRUE(child->wait_for("idle"));
    std::string id = window_id();
    ASSERT_FALSE(id.empty());
    key(id, "l");
    xdo("type --window " + id + " '" + broken + "'");
    key(id, "Return");
    key(id, "s");
    ASSERT_TRUE(child->wait_for("wait menu spacefill"));
    key(id, "Escape");
    ASSERT_TRUE(child->wait_for("ended spacefill 0"));
    key(id, "q");
    EXPECT_EQ(child->finish(), 0);
}

// Without a display the window says so in one line, points to the scripted mode and fails.
TEST(WindowWithoutDisplay, SaysSoAndPointsToTheScriptedMode) {
    Child child({BIN + "/molhost", "window", MOLECULE}, {LSAN}, {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}, true);
    EXPECT_EQ(child.finish(), 1);
    ASSERT_EQ(child.lines().size(), 1u);
    EXPECT_NE(child.lines()[0].find("no display"), std::string::npos) << child.lines()[0];
    EXPECT_NE(child.lines()[0].find("molhost run"), std::string::npos) << child.lines()[0];
}

}  // namespace
