// The fault suite: real molhost processes with their real children, each hit by one fault of
// the table below (a child killed mid-session, molhost itself killed, a disk that fills, a
// plotter line that hangs up, holds Xoff or sends garbage, two runs writing one file). Every
// case checks what a user relies on: the failure is told on stderr, the exit status says so,
// no process and no temporary directory is left, and an output file that was there before is
// either replaced whole or left as it was.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <poll.h>
#include <random>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "testkit.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string CAFFEINE = testkit::source_path("data/default.pdb");
const std::string BROMOFORM = testkit::source_path("tests/data/host/bromoform.xyz");

// molhost started in the background, its output streams in files. The test process is a
// subreaper, so a child that outlives molhost becomes ours and can be seen and ended.
class Molhost {
public:
    // Runs in directory cwd with TMPDIR set to tmpdir; its output streams go to files in logs.
    Molhost(const std::vector<std::string>& args, const fs::path& cwd, const fs::path& tmpdir, const fs::path& logs)
        : dir_(logs) {
        fs::create_directories(logs);
        std::vector<std::string> argv_s = {testkit::binary_path("bin/molhost")};
        argv_s.insert(argv_s.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : argv_s) argv.push_back(a.data());
        argv.push_back(nullptr);
        // In a sanitizer build a program's SIGSEGV ends it as it does in any other build,
        // instead of the sanitizer's report and exit status.
        std::vector<std::string> env_s = {"TMPDIR=" + tmpdir.string(), "PATH=/usr/bin:/bin",
                                          "ASAN_OPTIONS=handle_segv=0:handle_abort=0",
                                          "LSAN_OPTIONS=suppressions=" + testkit::source_path("tests/lsan.supp") +
                                              ":print_suppressions=0"};
        std::vector<char*> env;
        for (auto& e : env_s) env.push_back(e.data());
        env.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, (logs / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&fa, 2, (logs / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
        if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), env.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
    }
    ~Molhost() {
        if (pid_ > 0 && status_ < 0) {
            kill(pid_, SIGKILL);
            wait();
        }
    }
    pid_t pid() const { return pid_; }
    // The program molhost runs, once it has started one (0 when none appears in time).
    // 0 also when molhost has ended before its program was seen (a short run on a busy machine).
    pid_t child(std::chrono::milliseconds within = 5000ms) const {
        auto until = std::chrono::steady_clock::now() + within;
        while (std::chrono::steady_clock::now() < until && !ended()) {
            for (pid_t c : testkit::children_of(pid_)) {
                std::ifstream comm("/proc/" + std::to_string(c) + "/comm");
                std::string name;
                comm >> name;
                if (name == "spacefill" || name == "measure") return c;
            }
            std::this_thread::sleep_for(1ms);
        }
        return 0;
    }
    // molhost has ended (it is left to wait() to reap).
    bool ended() const {
        siginfo_t info{};
        return waitid(P_PID, id_t(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_;
    }
    // Waits for molhost to end; one that runs past the limit is a failure of its own, ended.
    int wait(std::chrono::seconds limit = std::chrono::seconds(60)) {
        int st = 0;
        auto until = std::chrono::steady_clock::now() + limit;
        while (waitpid(pid_, &st, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > until) {
                ADD_FAILURE() << "molhost still running after " << limit.count() << " s";
                kill(pid_, SIGKILL);
                waitpid(pid_, &st, 0);
                break;
            }
            std::this_thread::sleep_for(2ms);
        }
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return status_;
    }
    std::string err() const { return testkit::slurp(dir_ / "stderr"); }
    std::string out() const { return testkit::slurp(dir_ / "stdout"); }

private:
    fs::path dir_;
    pid_t pid_ = -1;
    int status_ = -1;
};

// A plotter on the master side of a pty that reads everything, and acts on the line as a case
// asks: holds Xoff after the first bytes, hangs up after the first bytes, or sends garbage
// between the bytes it reads.
class Plotter {
public:
    enum Behaviour { XOFF_FOR_GOOD, HANG_UP, GARBAGE };
    explicit Plotter(Behaviour b) : behaviour_(b) {
        // Neither end is inherited by molhost: the line hangs up when this side closes.
        // Non-blocking, so that noise the other side no longer reads cannot hold this side up.
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        grantpt(master_);
        unlockpt(master_);
        slave = ptsname(master_);
        termios t{};
        tcgetattr(master_, &t);
        cfmakeraw(&t);
        tcsetattr(master_, TCSANOW, &t);
        // Keep the line open on our side, so the first bytes do not meet a closed line.
        keep_ = open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        thread_ = std::thread([this] { serve(); });
    }
    ~Plotter() {
        stop_ = true;
        thread_.join();
        if (keep_ >= 0) close(keep_);
        if (master_ >= 0) close(master_);
    }
    std::string slave;
    size_t received() const { return received_; }

private:
    void serve() {
        std::mt19937 random(7);
        char buf[512];
        while (!stop_) {
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 10) <= 0) continue;
            ssize_t n = read(master_, buf, sizeof buf);
            if (n <= 0) continue;
            received_ += size_t(n);
            if (received_ < 64) continue;
            if (behaviour_ == XOFF_FOR_GOOD && !held_) {
                char xoff = 0x13;
                held_ = write(master_, &xoff, 1) == 1;
            } else if (behaviour_ == HANG_UP && master_ >= 0) {
                close(keep_);
                keep_ = -1;
                close(master_);
                master_ = -1;
                return;
            } else if (behaviour_ == GARBAGE) {
                // Anything but the two flow-control characters.
                char noise[8];
                for (char& c : noise) {
                    do c = char(random() & 0xFF);
                    while (c == 0x11 || c == 0x13);
                }
                (void)!write(master_, noise, sizeof noise);
            }
        }
    }
    Behaviour behaviour_;
    int master_ = -1, keep_ = -1;
    bool held_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<size_t> received_{0};
    std::thread thread_;
};

// Each case's folders: its working directory (molhost's current directory, where outputs go)
// and the TMPDIR molhost is given, which must be empty again at the end.
class FaultSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { prctl(PR_SET_CHILD_SUBREAPER, 1); }
    void SetUp() override {
        std::string templ = (fs::temp_directory_path() / "molsuite-faults-XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        root_ = templ;
        fresh();
    }
    void TearDown() override {
        unmount();
        fs::remove_all(root_);
    }
    void fresh() {
        unmount();
        std::error_code ec;
        fs::remove_all(work(), ec);
        fs::remove_all(tmp(), ec);
        fs::create_directories(work());
        fs::create_directories(tmp());
    }
    fs::path work() const { return root_ / "work"; }
    fs::path tmp() const { return root_ / "tmp"; }
    fs::path logs(int n = 1) const { return root_ / ("logs" + std::to_string(n)); }

    // A tmpfs of `bytes` (rounded up to pages) at dir; false when this process may not mount.
    bool small_disk(const fs::path& dir, size_t bytes) {
        fs::create_directories(dir);
        std::string opts = "size=" + std::to_string(bytes);
        if (mount("tmpfs", dir.c_str(), "tmpfs", 0, opts.c_str()) != 0) return false;
        mounts_.push_back(dir);
        return true;
    }
    void unmount() {
        for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it) umount2(it->c_str(), MNT_DETACH);
        mounts_.clear();
    }

    // What every case asserts once molhost has ended: told, status, nothing left behind.
    void expect_nothing_left(const Molhost& m, bool temp_removed = true) {
        auto until = std::chrono::steady_clock::now() + 1000ms;
        std::vector<pid_t> left;
        do {
            left.clear();
            for (pid_t c : testkit::children_of(getpid())) {
                int st;
                if (waitpid(c, &st, WNOHANG) == c) continue;  // an orphan that has ended
                if (testkit::running(c)) left.push_back(c);
            }
            if (left.empty()) break;
            std::this_thread::sleep_for(5ms);
        } while (std::chrono::steady_clock::now() < until);
        EXPECT_TRUE(left.empty()) << left.size() << " processes outlived molhost by a second";
        for (pid_t c : left) kill(c, SIGKILL);
        if (temp_removed) {
            std::vector<std::string> names;
            for (const auto& e : fs::directory_iterator(tmp())) names.push_back(e.path().filename());
            EXPECT_TRUE(names.empty()) << "left in TMPDIR: " << (names.empty() ? "" : names[0]);
        }
        (void)m;
    }

    fs::path root_;
    std::vector<fs::path> mounts_;
};

// A plot file ends with the pen put away; a PNG with its end chunk.
bool whole_output(const std::string& bytes) {
    auto ends_with = [&](const std::string& tail) {
        return bytes.size() >= tail.size() && bytes.compare(bytes.size() - tail.size(), tail.size(), tail) == 0;
    };
    return ends_with("SP0;") || (bytes.rfind("\x89PNG", 0) == 0 && ends_with(std::string("IEND\xAE\x42\x60\x82", 8)));
}

std::string session_of_pictures(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "choose 1\ncontinue\n";
    return s + "leave\n";
}

// ---------------------------------------------------------------------------------------------
// The table.

enum class Job { LONG_SESSION, SCREEN, PLOT_FILE, SERIAL_XOFF, SERIAL_HANG_UP, SERIAL_GARBAGE };
enum class Fault { KILL_CHILD, KILL_HOST, NONE };

struct Case {
    const char* what;
    Job job;
    Fault fault;
    int signal;
    int runs;            // repeated, at random points
    int status;          // molhost's exit status, -1 for any failure (KILL_HOST: not looked at)
    const char* told;    // in stderr
};

const Case CASES[] = {
    {"child SIGKILL in a long session", Job::LONG_SESSION, Fault::KILL_CHILD, SIGKILL, 12, -1, "SIGKILL"},
    {"child SIGSEGV in a long session", Job::LONG_SESSION, Fault::KILL_CHILD, SIGSEGV, 12, -1, "SIGSEGV"},
    {"child SIGKILL in a plot file", Job::PLOT_FILE, Fault::KILL_CHILD, SIGKILL, 4, 1, "SIGKILL"},
    {"molhost SIGKILL in a screen run", Job::SCREEN, Fault::KILL_HOST, SIGKILL, 4, 0, nullptr},
    {"molhost SIGTERM in a screen run", Job::SCREEN, Fault::KILL_HOST, SIGTERM, 4, 0, nullptr},
    {"molhost SIGHUP in a screen run", Job::SCREEN, Fault::KILL_HOST, SIGHUP, 4, 0, nullptr},
    {"molhost SIGTERM in a plot file", Job::PLOT_FILE, Fault::KILL_HOST, SIGTERM, 4, 0, nullptr},
    {"molhost SIGKILL in a serial plot held by Xoff", Job::SERIAL_XOFF, Fault::KILL_HOST, SIGKILL, 1, 0, nullptr},
    {"molhost SIGTERM in a serial plot held by Xoff", Job::SERIAL_XOFF, Fault::KILL_HOST, SIGTERM, 1, 0, nullptr},
    {"molhost SIGHUP in a serial plot held by Xoff", Job::SERIAL_XOFF, Fault::KILL_HOST, SIGHUP, 1, 0, nullptr},
    {"plotter never sends Xon", Job::SERIAL_XOFF, Fault::NONE, 0, 1, 1, "--timeout"},
    {"plotter line hangs up", Job::SERIAL_HANG_UP, Fault::NONE, 0, 1, 1, "the line hung up after"},
    {"plotter sends garbage", Job::SERIAL_GARBAGE, Fault::NONE, 0, 1, 0, nullptr},
};

TEST_F(FaultSuite, EveryFaultIsToldAndLeavesNothingBehind) {
    std::mt19937 random(20261222);
    for (const Case& c : CASES) {
        for (int run = 0; run < c.runs; ++run) {
            SCOPED_TRACE(testing::Message() << c.what << ", run " << run + 1);
            fresh();
            const fs::path old_output = work() / (c.job == Job::PLOT_FILE ? "out.PLT" : "out.png");
            std::ofstream(old_output) << "the old output";
            std::ofstream(work() / "session.txt") << session_of_pictures(c.job == Job::LONG_SESSION ? 40 : 4);

            std::unique_ptr<Plotter> plotter;
            std::vector<std::string> args;
            switch (c.job) {
            case Job::LONG_SESSION:
                args = {"run", "spacefill", CAFFEINE, "--session", "session.txt", "--png", "out.png"};
                break;
            case Job::SCREEN:
                args = {"run", "spacefill", CAFFEINE, "--session", "session.txt", "--png", "out.png"};
                break;
            case Job::PLOT_FILE:
                args = {"plot", CAFFEINE, "--plt", "out.PLT"};
                break;
            case Job::SERIAL_XOFF:
            case Job::SERIAL_HANG_UP:
            case Job::SERIAL_GARBAGE:
                plotter = std::make_unique<Plotter>(c.job == Job::SERIAL_XOFF     ? Plotter::XOFF_FOR_GOOD
                                                    : c.job == Job::SERIAL_HANG_UP ? Plotter::HANG_UP
                                                                                   : Plotter::GARBAGE);
                args = {"plot", BROMOFORM, "--port", plotter->slave, "--baud", "115200"};
                if (c.fault == Fault::NONE && c.job == Job::SERIAL_XOFF) args.insert(args.end(), {"--timeout", "2"});
                break;
            }
            Molhost m(args, work(), tmp(), logs());
            ASSERT_GT(m.pid(), 0);
            if (c.fault != Fault::NONE) {
                pid_t child = m.child();
                if (child == 0 && m.ended() && m.wait() == 0) continue;  // the run ended before the fault came
                ASSERT_GT(child, 0) << "molhost started no program";
                // Somewhere in the run: held plots at once, the others after a random moment.
                if (c.job == Job::SERIAL_XOFF) {
                    auto until = std::chrono::steady_clock::now() + 30s;
                    while (plotter->received() < 64 && std::chrono::steady_clock::now() < until)
                        std::this_thread::sleep_for(1ms);
                    ASSERT_GE(plotter->received(), 64u) << "the plot never reached the plotter";
                    std::this_thread::sleep_for(100ms);
                } else {
                    std::this_thread::sleep_for(std::chrono::microseconds(random() % 30000));
                }
                kill(c.fault == Fault::KILL_CHILD ? child : m.pid(), c.signal);
                int status = m.wait();
                if (c.fault == Fault::KILL_HOST) {
                    // The program ends with its host, whichever way the host went.
                    auto until = std::chrono::steady_clock::now() + 1000ms;
                    while (testkit::running(child) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
                    EXPECT_FALSE(testkit::running(child)) << "the program outlived molhost by a second";
                    if (status == 0) continue;  // the run had ended before the signal came
                    EXPECT_NE(status, 0);
                } else {
                    if (status == 0) continue;  // the child had ended before the signal came
                    if (c.status < 0) {
                        EXPECT_NE(status, 0);
                    } else {
                        EXPECT_EQ(status, c.status) << m.err();
                    }
                    EXPECT_NE(m.err().find(c.told), std::string::npos) << m.err();
                }
                expect_nothing_left(m, c.signal != SIGKILL || c.fault == Fault::KILL_CHILD);
            } else {
                EXPECT_EQ(m.wait(), c.status) << m.err();
                if (c.told) {
                    EXPECT_NE(m.err().find(c.told), std::string::npos) << m.err();
                }
                expect_nothing_left(m);
            }
            // The old output is replaced whole by a run that succeeded, else kept as it was.
            std::string now = testkit::slurp(old_output);
            if (now != "the old output") {
                EXPECT_TRUE(whole_output(now)) << now.size() << " bytes";
            }
            // Outputs are written as unnamed files and named when whole: a molhost killed outright
            // leaves nothing beside them, but in the moment between an output's naming and its
            // rename over the target, where what it leaves is whole.
            for (const auto& e : fs::directory_iterator(work())) {
                std::string name = e.path().filename();
                if (c.fault == Fault::KILL_HOST && c.signal == SIGKILL && name.rfind(".molhost-", 0) == 0) {
                    EXPECT_TRUE(whole_output(testkit::slurp(e.path()))) << "a cut output left beside the target";
                    continue;
                }
                EXPECT_TRUE(name == "out.png" || name == "out.PLT" || name == "session.txt" || name.rfind("out-", 0) == 0)
                    << "left beside the output: " << name;
            }
            // What a killed molhost left in TMPDIR goes with the next run that makes a work
            // directory there.
            if (c.fault == Fault::KILL_HOST && c.signal == SIGKILL) {
                Molhost later({"plot", CAFFEINE, "--plt", (root_ / "later.PLT").string()}, work(), tmp(), logs(2));
                EXPECT_EQ(later.wait(), 0) << later.err();
                expect_nothing_left(later);
            }
        }
    }
}

// A disk that fills while an output is written: the PNG and the .PLT in the working directory,
// the program's own plot file and hp2xx's preview in the host's temporary directory. The old
// output stays as it was, nothing cut is left beside it, and the cause is told.
TEST_F(FaultSuite, AFullDiskKeepsTheOldOutput) {
    // The plot file of caffeine, for a disk that holds it and little more.
    {
        Molhost probe({"plot", CAFFEINE, "--plt", (root_ / "probe.PLT").string()}, work(), tmp(), logs());
        ASSERT_EQ(probe.wait(), 0) << probe.err();
    }
    const size_t plot_pages = (fs::file_size(root_ / "probe.PLT") + 4095) / 4096;
    struct DiskCase {
        const char* what;
        std::vector<std::string> args;
        const char* output;    // in the working directory
        bool temp_is_small;    // the temporary directory is the small disk, not the working one
        const char* told;      // the cause, in the one host line
        bool room_for_the_plot = false;  // the small disk keeps room for the program's plot file
    } cases[] = {
        {"PNG", {"spacefill", CAFFEINE, "--png", "out.png"}, "out.png", false,
         "molhost: out.png: cannot write the picture: No space left on device\n"},
        {"plot file", {"plot", CAFFEINE, "--plt", "out.PLT"}, "out.PLT", false,
         "molhost: out.PLT: No space left on device\n"},
        {"the program's own plot file", {"plot", CAFFEINE, "--plt", "out.PLT"}, "out.PLT", true,
         "molhost: no plot: the program reported an error; its plot file is written in the temporary directory "
         "TMPDIR=TEMP, and the disk is full\n"},
        // hp2xx's picture is cut in the temporary directory, and hp2xx says nothing of it; or it
        // is whole, and its copy over the old preview finds the disk full.
        {"PNG preview", {"plot", CAFFEINE, "--plt", "../out.PLT", "--preview", "out.png"}, "out.png", true,
         "molhost: no preview: hp2xx wrote no whole PNG (the PNG does not end with its IEND chunk; the disk is full",
         true},
        {"SVG preview", {"plot", CAFFEINE, "--plt", "../out.PLT", "--preview", "out.svg"}, "out.svg", true,
         "molhost: no preview: hp2xx wrote no whole SVG (it does not end with </svg>; the disk is full", true},
        {"preview copy", {"plot", CAFFEINE, "--plt", "../out.PLT", "--preview", "out.svg"}, "out.svg", false,
         "molhost: out.svg: No space left on device\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        const fs::path small = c.temp_is_small ? tmp() : work();
        if (!small_disk(small, c.room_for_the_plot ? 4096 * (plot_pages + 8) : 16384))
            GTEST_SKIP() << "a small disk needs the right to mount";
        std::ofstream(work() / c.output) << "the old output";
        // Fill the disk, then give back one page: less than any picture or plot of caffeine; or
        // as much as the program's plot file and pen table take, and one page more.
        for (int i = 0;; ++i) {
            fs::path f = small / ("filler" + std::to_string(i));
            std::ofstream fill(f, std::ios::binary);
            fill << std::string(4096, 'x') << std::flush;
            if (!fill) {
                fill.close();
                fs::remove(f);
                break;
            }
        }
        for (size_t i = 0; i < (c.room_for_the_plot ? plot_pages + 2 : 1); ++i) fs::remove(small / ("filler" + std::to_string(i)));
        Molhost m(c.args, work(), tmp(), logs());
        EXPECT_EQ(m.wait(), 1) << m.err();
        std::string told = c.told;
        if (size_t at = told.find("TEMP"); at != std::string::npos) told.replace(at, 4, tmp().string());
        EXPECT_NE(m.err().find(told), std::string::npos) << m.err();
        EXPECT_EQ(m.out().find("preview:"), std::string::npos) << m.out();
        EXPECT_EQ(testkit::slurp(work() / c.output), "the old output");
        for (const auto& e : fs::directory_iterator(work())) {
            std::string name = e.path().filename();
            EXPECT_TRUE(name == c.output || name.rfind("filler", 0) == 0) << "left beside the output: " << name;
        }
        for (const auto& e : fs::directory_iterator(tmp()))
            EXPECT_EQ(e.path().filename().string().rfind("filler", 0), 0u) << "left in TMPDIR: " << e.path();
        unmount();
    }
}

// Two runs writing the same file at once: the file is one of the two pictures, whole.
TEST_F(FaultSuite, TwoRunsWritingOneFileLeaveOneOfThemWhole) {
    const fs::path a = work() / "a.png", b = work() / "b.png";
    {
        Molhost ma({"spacefill", CAFFEINE, "--png", a.string()}, work(), tmp(), logs(1));
        ASSERT_EQ(ma.wait(), 0) << ma.err();
        Molhost mb({"spacefill", CAFFEINE, "--png", b.string(), "--rotate-y", "90"}, work(), tmp(), logs(2));
        ASSERT_EQ(mb.wait(), 0) << mb.err();
    }
    const std::string pa = testkit::slurp(a), pb = testkit::slurp(b);
    ASSERT_NE(pa, pb);
    for (int run = 0; run < 10; ++run) {
        SCOPED_TRACE(run);
        const fs::path out = work() / "same.png";
        Molhost m1({"spacefill", CAFFEINE, "--png", out.string()}, work(), tmp(), logs(1));
        Molhost m2({"spacefill", CAFFEINE, "--png", out.string(), "--rotate-y", "90"}, work(), tmp(), logs(2));
        EXPECT_EQ(m1.wait(), 0);
        EXPECT_EQ(m2.wait(), 0);
        std::string got = testkit::slurp(out);
        EXPECT_TRUE(got == pa || got == pb) << "a mix of the two, " << got.size() << " bytes";
    }
}

}  // namespace
