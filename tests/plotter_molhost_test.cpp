// Whole plots run by molhost with the real spacefill child: the plot file against a reviewed
// golden file, hp2xx reading every plot file written for real molecules, and a plotter played
// on a pty that uses Xon/Xoff while option 4 sends it the plot and writes the file.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "testkit.h"

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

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
    EXPECT_EQ(slurp(plt), slurp(testkit::source_path("tests/data/plotter/bromoform.PLT")));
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
        std::string bytes = slurp(plt);
        EXPECT_EQ(bytes.rfind("\x1b.@;0:\x1b.I81;;17:\x1b.N;19:IN;", 0), 0u);
        EXPECT_EQ(bytes.find_first_of("\r\n"), std::string::npos);
        EXPECT_GT(fs::file_size(png), 1000u);
        std::string cmd = "hp2xx -q -m png -f " + (dir_ / "check.png").string() + " " + plt.string() + " </dev/null >/dev/null 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }
}

// A plotter on the master side of a pty: records every byte, sends Xoff once more than
// `threshold` bytes are in its buffer, takes `drain_ms` to empty it, then sends Xon.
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
    std::atomic<bool> stop{false};
    std::thread thread;

    FakePlotter() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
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
        close(master);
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
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 5) > 0 && (p.revents & POLLIN)) {
                char buf[256];
                ssize_t n = read(master, buf, sizeof buf);
                if (n > 0) {
                    received.append(buf, size_t(n));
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
                    if (xoffs++ == 0) received_at_first_xoff = received.size();
                    since_xoff = 0;
                    xoff_at = clock::now();
                }
            }
            if (held && !never_xon && clock::now() - xoff_at > std::chrono::milliseconds(drain_ms)) {
                const char xon = 0x11;
                if (write(master, &xon, 1) == 1) {
                    held = false;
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
    const std::string file = slurp(plt);
    EXPECT_EQ(file, slurp(testkit::source_path("tests/data/plotter/bromoform.PLT")));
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
    EXPECT_LT(took, 10.0);
    EXPECT_EQ(plotter.xoffs, 1);
    // Held for good: after the Xoff only the characters already under way came, a small part
    // of the rest of the plot however late a loaded machine saw the Xoff (a sender that
    // ignored it would deliver the whole rest in the 1.5 s).
    const size_t whole = slurp(testkit::source_path("tests/data/plotter/bromoform.PLT")).size();
    EXPECT_GT(plotter.received_at_first_xoff, 100u);
    EXPECT_LE(plotter.received.size() - plotter.received_at_first_xoff, (whole - plotter.received_at_first_xoff) / 10);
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
    EXPECT_EQ(plotter.received, slurp(testkit::source_path("tests/data/plotter/bromoform.PLT")));
}

}  // namespace
