// Whole plots run by molhost with the real spacefill child: the plot file against a reviewed
// golden file, hp2xx reading every plot file written for real molecules, and a plotter played
// on a pty that uses Xon/Xoff while option 4 sends it the plot and writes the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <regex>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "testkit.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

class Molhost : public ::testing::Test {
protected:
    void SetUp() override {
        molhost_ = testkit::binary_path("bin/molhost");
        ASSERT_TRUE(fs::exists(molhost_)) << "build molhost and spacefill first";
        ASSERT_TRUE(fs::exists(testkit::binary_path("bin/spacefill")));
        std::string templ = (fs::temp_directory_path() / "plot-molhost-XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir_ = templ;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs molhost with the arguments; gives its exit status, its output in out.
    int molhost(const std::string& args, std::string* out = nullptr) {
        std::string cmd = molhost_ + " " + args + " 2>&1";
        FILE* p = popen(cmd.c_str(), "r");
        std::string text;
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
        int status = pclose(p);
        if (out) *out = text;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string molhost_;
    fs::path dir_;
};

TEST_F(Molhost, GoldenPlotOfASmallScene) {
    fs::path plt = dir_ / "bromo.plt";
    std::string out;
    ASSERT_EQ(molhost("plot " + testkit::source_path("tests/data/host/bromoform.xyz") + " --plt " + plt.string() +
                          " --title BROMOFORM",
                      &out),
              0)
        << out;
    EXPECT_EQ(testkit::slurp(plt), testkit::slurp(testkit::source_path("tests/data/plotter/bromoform.PLT")));
}

TEST_F(Molhost, HpglReaderAcceptsEveryPlot) {
    const char* molecules[] = {"data/default.pdb", "tests/data/host/aspartame.sdf", "tests/data/host/three.sdf",
                               "tests/data/host/bromoform.xyz"};
    for (const char* m : molecules) {
        SCOPED_TRACE(m);
        fs::path plt = dir_ / "m.plt";
        fs::path png = dir_ / "m.png";
        std::string out;
        ASSERT_EQ(molhost("plot " + testkit::source_path(m) + " --plt " + plt.string() + " --title 'A title' --preview " +
                              png.string(),
                          &out),
                  0)
            << out;
        std::string bytes = testkit::slurp(plt);
        EXPECT_EQ(bytes.rfind("\x1b.@;0:\x1b.I81;;17:\x1b.N;19:IN;", 0), 0u);
        EXPECT_EQ(bytes.find_first_of("\r\n"), std::string::npos);
        EXPECT_GT(fs::file_size(png), 1000u);
        std::string cmd = "hp2xx -q -m png -f " + (dir_ / "check.png").string() + " " + plt.string() + " </dev/null >/dev/null 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }
}

// A plotter on the master side of a pty: records every byte, sends Xoff once more than
// `threshold` bytes are in its buffer, takes `drain_ms` to empty it, then sends Xon. With
// hang_up_after it closes its side (the line hangs up) once it has that many bytes.
struct FakePlotter {
    int master = -1;
    std::string slave;
    std::string received;
    size_t threshold = 512;
    int drain_ms = 100;
    bool never_xon = false;
    int xoffs = 0;
    size_t late_in_hold = 0;       // bytes that came in during the second half of a hold
    size_t after_xoffs = 0;        // all bytes between an Xoff and its Xon, over every hold
    size_t received_at_first_xoff = 0;
    size_t hang_up_after = 0;
    std::atomic<bool> holding{false};  // an Xoff is in force (for the test's thread)
    std::atomic<bool> hung{false};     // its side is closed
    std::atomic<bool> stop{false};
    std::thread thread;

    FakePlotter() {
        // Not inherited by molhost: the line hangs up when this side closes.
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        grantpt(master);
        unlockpt(master);
        slave = ptsname(master);
        termios t{};
        tcgetattr(master, &t);
        cfmakeraw(&t);
        tcsetattr(master, TCSANOW, &t);
    }
    ~FakePlotter() {
        stop = true;
        if (thread.joinable()) thread.join();
        if (master >= 0) close(master);
    }
    void start() {
        thread = std::thread([this] { run(); });
    }
    void run() {
        using clock = std::chrono::steady_clock;
        size_t in_buffer = 0;
        bool held = false;
        size_t since_xoff = 0;
        clock::time_point xoff_at{};
        while (!stop) {
            if (master < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 5) > 0 && (p.revents & POLLIN)) {
                char buf[256];
                ssize_t n = read(master, buf, sizeof buf);
                if (n > 0) {
                    received.append(buf, size_t(n));
                    if (hang_up_after > 0 && received.size() >= hang_up_after) {
                        close(master);
                        master = -1;
                        hung = true;
                        continue;
                    }
                    in_buffer += size_t(n);
                    if (held) {
                        since_xoff += size_t(n);
                        if (clock::now() - xoff_at > std::chrono::milliseconds(drain_ms / 2)) late_in_hold += size_t(n);
                    }
                }
            }
            if (!held && in_buffer > threshold) {
                const char xoff = 0x13;
                if (write(master, &xoff, 1) == 1) {
                    held = true;
                    holding = true;
                    if (xoffs++ == 0) received_at_first_xoff = received.size();
                    since_xoff = 0;
                    xoff_at = clock::now();
                }
            }
            if (held && !never_xon && clock::now() - xoff_at > std::chrono::milliseconds(drain_ms)) {
                const char xon = 0x11;
                if (write(master, &xon, 1) == 1) {
                    held = false;
                    holding = false;
                    in_buffer = 0;
                    after_xoffs += since_xoff;
                }
            }
        }
    }
};

TEST_F(Molhost, PlotterOnAPtyWithXonXoffAndTheFileOfTheSameRun) {
    FakePlotter plotter;
    plotter.start();
    fs::path plt = dir_ / "both.plt";
    std::string out;
    ASSERT_EQ(molhost("plot " + testkit::source_path("tests/data/host/bromoform.xyz") + " --plt " + plt.string() +
                          " --port " + plotter.slave + " --baud 115200 --title BROMOFORM --timeout 120",
                      &out),
              0)
        << out;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    plotter.stop = true;
    plotter.thread.join();
    const std::string file = testkit::slurp(plt);
    EXPECT_EQ(file, testkit::slurp(testkit::source_path("tests/data/plotter/bromoform.PLT")));
    EXPECT_EQ(plotter.received, file);  // every byte, in order
    EXPECT_GE(plotter.xoffs, 10);
    // The program stops within the plotter's 81-byte reserve after an Xoff and sends nothing
    // while held. Bytes already under way when a loaded machine runs the child, the pty and
    // this thread late still arrive after the Xoff, so the bounds are set against what a
    // sender that ignored Xoff would put on the line at 115 200 baud (11.5 bytes a
    // millisecond), which they leave far behind: on average within the reserve a hold, and
    // in the second halves of the holds under a twentieth of the line's capacity.
    EXPECT_LE(plotter.after_xoffs, 81u * size_t(plotter.xoffs));
    const double line_in_late_halves = 11.52 * (plotter.drain_ms / 2.0) * plotter.xoffs;
    EXPECT_LE(double(plotter.late_in_hold), 0.05 * line_in_late_halves);
}

TEST_F(Molhost, APlotterThatNeverSendsXonIsEndedByTheHost) {
    FakePlotter plotter;
    plotter.never_xon = true;
    plotter.threshold = 100;
    plotter.start();
    std::string out;
    auto start = std::chrono::steady_clock::now();
    int status = molhost("plot " + testkit::source_path("tests/data/host/bromoform.xyz") + " --port " + plotter.slave +
                             " --baud 115200 --timeout 1.5",
                         &out);
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    plotter.stop = true;
    plotter.thread.join();
    EXPECT_EQ(status, 1);
    EXPECT_NE(out.find("spacefill was ended (the time of --timeout ran out)"), std::string::npos) << out;
    std::smatch sent;
    EXPECT_TRUE(std::regex_search(out, sent, std::regex(R"(ran out\); plotter on COM1: (\d+) bytes sent in)"))) << out;
    EXPECT_LT(took, 10.0);
    EXPECT_EQ(plotter.xoffs, 1);
    // Held for good: after the Xoff only the characters already under way came, a small part
    // of the rest of the plot however late a loaded machine saw the Xoff (a sender that
    // ignored it would deliver the whole rest in the 1.5 s).
    const size_t whole = testkit::slurp(testkit::source_path("tests/data/plotter/bromoform.PLT")).size();
    EXPECT_GT(plotter.received_at_first_xoff, 100u);
    EXPECT_LE(plotter.received.size() - plotter.received_at_first_xoff, (whole - plotter.received_at_first_xoff) / 10);
    if (sent.size() > 1) {
        EXPECT_EQ(std::stoull(sent[1]), plotter.received.size());  // every byte sent was received
    }
}

}  // namespace

namespace {

// A plotter given only on COM2 is the one the host reports: the plot reaches it.
TEST_F(Molhost, APlotterOnlyOnComTwoIsTheOneReported) {
    FakePlotter plotter;
    plotter.threshold = 1 << 20;  // never full
    plotter.start();
    std::string out;
    ASSERT_EQ(molhost("plot " + testkit::source_path("tests/data/host/bromoform.xyz") + " --com2 " + plotter.slave +
                          " --baud 115200 --title BROMOFORM --timeout 60",
                      &out),
              0)
        << out;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    plotter.stop = true;
    plotter.thread.join();
    EXPECT_EQ(plotter.received, testkit::slurp(testkit::source_path("tests/data/plotter/bromoform.PLT")));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The serial line of a whole run: every byte delivered, the device refused or given back as it
// was, the progress and the end of a run on stderr, a hang-up, and the program ending with
// its host.

namespace {

const std::string DOT = testkit::source_path("tests/data/plotter/dot.state");

// The whole plot file of a scene, as option 3 writes it (the plotter gets the same bytes).
std::string plot_file_of(const std::string& molecule, const std::string& title, const fs::path& dir) {
    fs::path plt = dir / "reference.plt";
    testkit::Outcome r = testkit::run(testkit::binary_path("bin/molhost"),
                                      {"plot", molecule, "--plt", plt.string(), "--title", title});
    EXPECT_EQ(r.status, 0) << r.err;
    return testkit::slurp(plt);
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> v;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
}

// At the slow rates the last byte is still in the transmitter when the program ends; it goes
// out on the wire before the line closes.
TEST_F(Molhost, TheLastByteReachesThePlotterAtSlowRates) {
    const std::string whole = plot_file_of(DOT, "DOT", dir_);
    ASSERT_EQ(whole.substr(whole.size() - 4), "SP0;");
    for (const char* baud : {"9600", "19200"}) {
        SCOPED_TRACE(baud);
        FakePlotter plotter;
        plotter.threshold = 1 << 20;  // never full
        plotter.start();
        testkit::Outcome r = testkit::run(molhost_, {"plot", DOT, "--port", plotter.slave, "--baud", baud, "--title",
                                                     "DOT", "--timeout", "120"});
        EXPECT_EQ(r.status, 0) << r.err;
        // What the OS held for the plotter is in its buffer once molhost has ended.
        for (int i = 0; i < 100 && plotter.received.size() < whole.size(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        plotter.stop = true;
        plotter.thread.join();
        EXPECT_EQ(plotter.received, whole);
        EXPECT_NE(r.err.find("plotter on COM1: " + std::to_string(whole.size()) + " bytes sent in "), std::string::npos)
            << r.err;
    }
}

TEST_F(Molhost, ADeviceThatCannotBeOpenedIsRefusedBeforeTheProgramStarts) {
    testkit::Outcome r = testkit::run(molhost_, {"plot", DOT, "--port", "/nonexistent/ttyUSB0"});
    EXPECT_EQ(r.status, 1);
    ASSERT_EQ(lines_of(r.err).size(), 1u) << r.err;  // the host's line alone: no child said anything
    EXPECT_NE(r.err.find("/nonexistent/ttyUSB0"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing was plotted"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
}

// A port that is no terminal is refused before anything is read or written: a text file given
// by a slip (--port for --plt) stays as it was byte for byte, and a FIFO or /dev/zero is not
// taken for a plotter either. Without the refusal the program reads the file as the plotter's
// replies and writes its plot over it, until --timeout.
TEST_F(Molhost, APortThatIsNoTerminalIsRefusedAndLeftAsItWas) {
    const std::string notes = "Dear diary,\nthe plotter still holds Xoff.\n";
    std::ofstream(dir_ / "notes.txt") << notes;
    ASSERT_EQ(mkfifo((dir_ / "line.fifo").c_str(), 0600), 0);
    struct Case {
        const char* option;
        std::string device;  // as given, relative to the run's directory
        const char* port;
    } cases[] = {
        {"--port", "notes.txt", "COM1"},
        {"--com1", "notes.txt", "COM1"},
        {"--com2", "notes.txt", "COM2"},
        {"--port", "line.fifo", "COM1"},
        {"--port", "/dev/zero", "COM1"},
        {"--com2", "/dev/null", "COM2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " " + c.device);
        testkit::Outcome r = testkit::run(molhost_, {"plot", DOT, c.option, c.device, "--timeout", "3"}, dir_.string());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "molhost: " + std::string(c.port) + ": " + c.device +
                             " is not a serial device (a terminal); nothing was plotted\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(testkit::slurp((dir_ / "notes.txt").string()), notes);
    }
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir_)) left.push_back(e.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"line.fifo", "notes.txt"}));
}

// Progress while the plot goes out: plain lines (stderr is no terminal here) for the title and
// frame, each pass with its pen, the title block, then one line with the bytes and the time.
TEST_F(Molhost, ASerialPlotShowsItsProgressAndEndsWithTheBytesSent) {
    const std::string whole = testkit::slurp(testkit::source_path("tests/data/plotter/bromoform.PLT"));
    FakePlotter plotter;
    plotter.threshold = 1 << 20;
    plotter.start();
    // 38 400 baud: four and a half seconds, long enough for a line at every phase.
    testkit::Outcome r = testkit::run(molhost_, {"plot", testkit::source_path("tests/data/host/bromoform.xyz"), "--port",
                                                 plotter.slave, "--baud", "38400", "--title", "BROMOFORM",
                                                 "--timeout", "120"});
    plotter.stop = true;
    plotter.thread.join();
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> progress;
    for (const auto& l : lines_of(r.err)) {
        if (l.rfind("molhost: plotter on COM1: ", 0) == 0) progress.push_back(l.substr(26));
    }
    ASSERT_GE(progress.size(), 2u) << r.err;
    // The passes of the three colours in pen order (pens 1, 4, 6), then the title block; the
    // title and frame before them and pen 0 after them may be seen too.
    std::vector<std::string> phases;
    uint64_t last_bytes = 0;
    for (size_t i = 0; i + 1 < progress.size(); ++i) {
        SCOPED_TRACE(progress[i]);
        std::smatch m;
        const std::regex line(R"(^(.*), (\d+) bytes sent, (\d+) bytes/s, (\d+\.\d) s$)");
        ASSERT_TRUE(std::regex_match(progress[i], m, line));
        if (phases.empty() || phases.back() != m[1].str()) phases.push_back(m[1]);
        uint64_t bytes = std::stoull(m[2]);
        EXPECT_GE(bytes, last_bytes);
        EXPECT_LE(std::stoull(m[3]), 3840u + 3840u / 20);  // never above the line's rate, give or take the clock
        last_bytes = bytes;
    }
    const std::vector<std::string> in_order = {"pass 1 (pen 1)", "pass 2 (pen 4)", "pass 3 (pen 6)", "title block"};
    // A loaded machine may look too late for a short phase, never in another order; the long
    // pass of pen 6 (14 000 bytes) is always seen.
    size_t k = 0;
    bool long_pass = false;
    for (const auto& p : phases) {
        if (p == "title and frame" || p == "pen 0") continue;
        while (k < in_order.size() && in_order[k] != p) ++k;
        if (k == in_order.size()) ADD_FAILURE() << "phase out of order: " << p << "\n" << r.err;
        long_pass = long_pass || p == "pass 3 (pen 6)";
    }
    EXPECT_TRUE(long_pass) << r.err;
    EXPECT_EQ(progress.back().rfind(std::to_string(whole.size()) + " bytes sent in ", 0), 0u) << progress.back();
}

// A plotter whose line goes away mid-plot: the run ends there, says so with the bytes
// delivered, and fails.
TEST_F(Molhost, AHangUpMidPlotIsReportedWithTheBytesDelivered) {
    const size_t whole = testkit::slurp(testkit::source_path("tests/data/plotter/bromoform.PLT")).size();
    FakePlotter plotter;
    plotter.threshold = 1 << 20;
    plotter.hang_up_after = 2000;
    plotter.start();
    auto start = std::chrono::steady_clock::now();
    testkit::Outcome r = testkit::run(molhost_, {"plot", testkit::source_path("tests/data/host/bromoform.xyz"), "--port",
                                                 plotter.slave, "--baud", "9600", "--title", "BROMOFORM",
                                                 "--timeout", "120"});
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    plotter.stop = true;
    plotter.thread.join();
    EXPECT_TRUE(plotter.hung);
    // Ended at the hang-up (about 2 s in), not after the whole plot's 17.8 s on the wire; the
    // bound leaves a loaded machine many seconds.
    EXPECT_LT(took, 0.7 * double(whole) / 960.0);
    EXPECT_EQ(r.status, 1);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.err, m, std::regex(R"(the line hung up after (\d+) bytes sent in [0-9.]+ s)")))
        << r.err;
    // The bytes the line took before it hung up; far from the whole plot, which at 9600 baud
    // would take another 15 s.
    EXPECT_GE(std::stoull(m[1]), 2000u);
    EXPECT_LT(std::stoull(m[1]), whole / 2);
}

// A run ended by --timeout (the program killed while the plotter holds it): the device gets
// back the settings it had, speed and line discipline alike.
TEST_F(Molhost, TheDeviceGetsItsSettingsBackAfterTheRun) {
    FakePlotter plotter;
    plotter.never_xon = true;
    plotter.threshold = 100;
    int slave = open(plotter.slave.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    termios before{};
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    before.c_lflag |= ICANON | ECHO;
    cfsetispeed(&before, B2400);
    cfsetospeed(&before, B2400);
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &before), 0);
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    plotter.start();
    testkit::Outcome r = testkit::run(molhost_, {"plot", DOT, "--port", plotter.slave, "--baud", "115200",
                                                 "--timeout", "1.5"});
    plotter.stop = true;
    plotter.thread.join();
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("the time of --timeout ran out"), std::string::npos) << r.err;
    termios after{};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    close(slave);
    EXPECT_EQ(cfgetospeed(&after), speed_t(B2400));
    EXPECT_EQ(after.c_lflag & (ICANON | ECHO), tcflag_t(ICANON | ECHO));
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
}

// molhost started with its own process number, stdout and stderr to a file, and its temporary
// directories beside that file (a molhost killed outright cannot remove them; the test does).
pid_t spawn_molhost(const std::string& molhost, const std::vector<std::string>& args, const fs::path& output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(molhost.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> env_text = {"TMPDIR=" + output.parent_path().string()};
    for (char** e = environ; *e; ++e) {
        if (std::string(*e).rfind("TMPDIR=", 0) != 0) env_text.push_back(*e);
    }
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    int e = posix_spawn(&pid, molhost.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return e == 0 ? pid : -1;
}

// A plot held for good by a plotter that never sends Xon; gives molhost's number and its child's.
struct HeldPlot {
    FakePlotter plotter;
    pid_t host = -1, child = -1;
    bool start(const std::string& molhost, const fs::path& output) {
        plotter.never_xon = true;
        plotter.threshold = 100;
        plotter.start();
        host = spawn_molhost(molhost,
                             {"plot", testkit::source_path("tests/data/host/bromoform.xyz"), "--port", plotter.slave,
                              "--baud", "115200"},
                             output);
        if (host < 0) return false;
        for (int i = 0; i < 1000 && (!plotter.holding || child < 0); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            auto c = testkit::children_of(host);
            if (!c.empty()) child = c.front();
        }
        return plotter.holding && child > 0;
    }
    ~HeldPlot() {
        if (child > 0 && testkit::running(child)) kill(child, SIGKILL);
        if (host > 0) {
            kill(host, SIGKILL);
            waitpid(host, nullptr, 0);
        }
    }
};

TEST_F(Molhost, TheProgramEndsWithItsHost) {
    for (int sig : {SIGKILL, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        HeldPlot run;
        ASSERT_TRUE(run.start(molhost_, dir_ / "held.txt"));
        ASSERT_TRUE(testkit::running(run.child));
        ASSERT_EQ(kill(run.host, sig), 0);
        int status = 0;
        ASSERT_EQ(waitpid(run.host, &status, 0), run.host);
        run.host = -1;
        // SIGKILL ends molhost at once; SIGTERM and SIGHUP it answers by ending its child and
        // leaving with status 1.
        EXPECT_TRUE(WIFSIGNALED(status) ? WTERMSIG(status) == sig : WEXITSTATUS(status) == 1) << status;
        bool gone = false;
        for (int i = 0; i < 100 && !gone; ++i) {
            gone = !testkit::running(run.child);
            if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(gone) << "spacefill " << run.child << " still runs a second after its host ended";
    }
}

// Ctrl-C during a held plot: the host ends the program, says it was SIGINT, with the bytes sent.
TEST_F(Molhost, CtrlCSaysSoWithTheBytesSent) {
    HeldPlot run;
    ASSERT_TRUE(run.start(molhost_, dir_ / "interrupted.txt"));
    ASSERT_EQ(kill(run.host, SIGINT), 0);
    int status = 0;
    ASSERT_EQ(waitpid(run.host, &status, 0), run.host);
    run.host = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    std::string err = testkit::slurp(dir_ / "interrupted.txt");
    const std::regex said(R"(spacefill was ended \(interrupted by SIGINT\); plotter on COM1: \d+ bytes sent in [0-9.]+ s)");
    EXPECT_TRUE(std::regex_search(err, said)) << err;
}

// Whether a process ignores and whether it catches the signal, from the kernel's masks.
struct Disposition {
    bool ignored = false, caught = false;
};
Disposition disposition_of(pid_t pid, int sig) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    Disposition d;
    for (std::string line; std::getline(in, line);) {
        bool ign = line.rfind("SigIgn:", 0) == 0, cgt = line.rfind("SigCgt:", 0) == 0;
        if (!ign && !cgt) continue;
        const bool set = (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1;
        (ign ? d.ignored : d.caught) = set;
    }
    return d;
}

// Under nohup the plot outlives its terminal: SIGHUP stays ignored by molhost and its program
// while the stop signals molhost handles are caught, and a later Ctrl-C is told as itself,
// without blaming the plotter.
TEST_F(Molhost, ASignalIgnoredAtTheStartStaysIgnored) {
    FakePlotter plotter;
    plotter.never_xon = true;
    plotter.threshold = 100;
    plotter.start();
    const fs::path output = dir_ / "nohup.txt";
    pid_t host = spawn_molhost("/usr/bin/nohup",
                               {molhost_, "plot", testkit::source_path("tests/data/host/bromoform.xyz"), "--port",
                                plotter.slave, "--baud", "115200"},
                               output);
    ASSERT_GT(host, 0);
    pid_t child = -1;
    for (int i = 0; i < 1000 && (!plotter.holding || child < 0); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        auto c = testkit::children_of(host);
        if (!c.empty()) child = c.front();
    }
    ASSERT_TRUE(plotter.holding && child > 0);
    const Disposition host_hup = disposition_of(host, SIGHUP), child_hup = disposition_of(child, SIGHUP);
    EXPECT_TRUE(host_hup.ignored && !host_hup.caught);
    EXPECT_TRUE(child_hup.ignored);
    EXPECT_TRUE(disposition_of(host, SIGINT).caught);  // the job has armed its handlers
    // What the terminal's going sends, then a Ctrl-C.
    kill(child, SIGHUP);
    kill(host, SIGHUP);
    ASSERT_EQ(kill(host, SIGINT), 0);
    int status = 0;
    ASSERT_EQ(waitpid(host, &status, 0), host);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    const std::string err = testkit::slurp(output);
    const std::regex said(R"(spacefill was ended \(interrupted by SIGINT\); plotter on COM1: \d+ bytes sent in [0-9.]+ s\n)");
    EXPECT_TRUE(std::regex_search(err, said)) << err;
    EXPECT_EQ(err.find("SIGHUP"), std::string::npos) << err;
    EXPECT_EQ(err.find("Xoff"), std::string::npos) << err;
    for (int i = 0; i < 100 && testkit::running(child); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(testkit::running(child));
}

}  // namespace

namespace {

// On a terminal the progress is one line written over and over (a carriage return, the text,
// the rest of the line cleared), cleared at the end before the closing line.
TEST_F(Molhost, OnATerminalTheProgressIsOneUpdatingLine) {
    FakePlotter plotter;
    plotter.threshold = 1 << 20;
    plotter.start();
    int terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(grantpt(terminal), 0);
    ASSERT_EQ(unlockpt(terminal), 0);
    std::string screen;
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop) {
            pollfd p{terminal, POLLIN, 0};
            if (poll(&p, 1, 20) > 0 && (p.revents & POLLIN)) {
                char buf[512];
                ssize_t n = read(terminal, buf, sizeof buf);
                if (n > 0) screen.append(buf, size_t(n));
            }
        }
    });
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, ptsname(terminal), O_RDWR | O_NOCTTY, 0);
    std::string molecule = testkit::source_path("tests/data/host/bromoform.xyz");
    const char* argv[] = {molhost_.c_str(), "plot", molecule.c_str(), "--port", plotter.slave.c_str(), "--baud",
                          "38400", "--title", "BROMOFORM", "--timeout", "120", nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, molhost_.c_str(), &actions, nullptr, const_cast<char**>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // what the terminal still has
    stop = true;
    reader.join();
    close(terminal);
    plotter.stop = true;
    plotter.thread.join();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << screen;
    // The terminal turns each newline into CR LF: the only lines are the closing one.
    const std::string closing = "\r\x1b[Kmolhost: plotter on COM1: 17107 bytes sent in ";
    size_t end = screen.find(closing);
    ASSERT_NE(end, std::string::npos) << screen;
    EXPECT_EQ(screen.find('\n'), screen.find("\r\n", end + closing.size()) + 1) << screen;
    // Before it, the line rewritten in place several times, the bytes growing.
    const std::regex update("\r" "molhost: plotter on COM1: [^\r\n]*, (\\d+) bytes sent, [^\r\n]*\x1b\\[K");
    std::vector<uint64_t> counts;
    std::string before = screen.substr(0, end);
    for (std::sregex_iterator i(before.begin(), before.end(), update), e; i != e; ++i) counts.push_back(std::stoull((*i)[1]));
    EXPECT_GE(counts.size(), 3u) << screen;
    for (size_t i = 1; i < counts.size(); ++i) EXPECT_GE(counts[i], counts[i - 1]);
}

}  // namespace
