// What molhost tells the user about a run, end to end with the real children: the status, the
// program's own texts on stderr, the one host line of what was not done, and the files it
// leaves (none cut, no old one lost, no temporary one left). Molecules: data/default.pdb
// (caffeine) and tests/data/host/bromoform.xyz of this tree; large scenes are host-state files
// made by the tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "host/core/files.h"
#include "host/run/job.h"
#include "testkit.h"

namespace fs = std::filesystem;

namespace {

using testkit::Outcome;

const std::string CAFFEINE = testkit::source_path("data/default.pdb");
const std::string BROMOFORM = testkit::source_path("tests/data/host/bromoform.xyz");

// molhost started directly (no shell), so that a test can limit it, give it an environment and
// reach it and its child while it runs.
struct Launch {
    std::vector<std::string> args;
    std::string cwd = ".";
    std::vector<std::string> env = {};  // NAME=VALUE added to the environment
    std::function<void(pid_t)> while_running = {};  // called once molhost runs, in this thread
    long file_size_limit = -1;  // bytes (ulimit -f), -1 for the test's own
    long* peak_kib = nullptr;   // where the run's peak resident memory goes, when given
};

// This process's resident memory in KiB, as /proc tells it (0 when it does not).
long resident_kib() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

Outcome launch(const Launch& l) {
    Outcome r;
    const std::string exe = testkit::binary_path("bin/molhost");
    char out_path[] = "/tmp/molhost-out-XXXXXX", err_path[] = "/tmp/molhost-err-XXXXXX";
    int out_fd = mkstemp(out_path), err_fd = mkstemp(err_path);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out_fd, 1);
        dup2(err_fd, 2);
        int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        for (int fd = 3; fd < 64; ++fd) close(fd);
        if (chdir(l.cwd.c_str()) != 0) _exit(126);
        for (const auto& e : l.env) putenv(const_cast<char*>(e.c_str()));
        if (l.file_size_limit >= 0) {
            const struct rlimit limit = {rlim_t(l.file_size_limit), rlim_t(l.file_size_limit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(exe.c_str()));
        for (const auto& a : l.args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    if (l.while_running) l.while_running(pid);
    int st = 0;
    struct rusage usage {};
    while (wait4(pid, &st, 0, &usage) < 0 && errno == EINTR) {
    }
    if (l.peak_kib) *l.peak_kib = usage.ru_maxrss;
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    r.out = testkit::slurp(out_path);
    r.err = testkit::slurp(err_path);
    close(out_fd);
    close(err_fd);
    unlink(out_path);
    unlink(err_path);
    return r;
}

// Counts newline characters, so a last line without one is not counted.
int count_lines(const std::string& s) { return int(std::count(s.begin(), s.end(), '\n')); }

class Outcomes : public ::testing::Test {
protected:
    void SetUp() override {
        // molhost starts these programs as children; without them the tests would fail with
        // misleading messages.
        ASSERT_TRUE(fs::exists(testkit::binary_path("bin/spacefill")));
        ASSERT_TRUE(fs::exists(testkit::binary_path("bin/measure")));
        std::string templ = (fs::temp_directory_path() / "molhost-outcome-XXXXXX").string();
        // mkdtemp writes the final name into templ, which is why dir_ is taken from it afterwards.
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir_ = templ;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs in the test's own directory, so the relative names in the arguments are files made with
    // write().
    Outcome molhost(const std::vector<std::string>& args) { return testkit::run(testkit::binary_path("bin/molhost"), args, dir_.string()); }
    fs::path write(const std::string& name, const std::string& text) {
        // The stream is a temporary that is closed at the end of this statement, so the file is
        // complete before its path is returned. An existing file is replaced.
        std::ofstream(dir_ / name, std::ios::binary) << text;
        return dir_ / name;
    }
    // Every file of the test's directory, for "nothing else was left".
    std::vector<std::string> files() const {
        std::vector<std::string> v;
        for (const auto& e : fs::directory_iterator(dir_)) v.push_back(e.path().filename().string());
        // Directory order is unspecified; sorting lets tests compare with a fixed list.
        std::sort(v.begin(), v.end());
        return v;
    }
    fs::path dir_;
};

// A host-state file of many carbon atoms in one molecule, or of many one-atom molecules.
std::string atoms_state(int atoms) {
    std::string s = "atype 1.7 C\nmolecule big\n";
    // A flat grid one Angstrom apart: x from -50 to 49, and a new row after 100 atoms. For 11000
    // atoms y runs from -55 to 54, which is inside the world limits, so the number of atoms is
    // what counts.
    for (int i = 0; i < atoms; ++i) s += "atom " + std::to_string(i % 100 - 50) + " " + std::to_string(i / 100 - 55) + " 0 1 8\n";
    return s + "end\n";
}
std::string molecules_state(int molecules) {
    std::string s = "atype 1.7 C\n";
    // All atoms are at the origin, so the size of such a file comes from the number of molecules
    // and not from their extent.
    for (int i = 0; i < molecules; ++i) s += "molecule m" + std::to_string(i) + "\natom 0 0 0 1 8\nend\n";
    return s;
}

// Holds fourteen records, with none for BWHITE. The tests put a record of their own in front to
// make fifteen, or use it as it is for a table that ends too early.
const std::string FIFTEEN_PENS =
    "BLUE 2 7\nGREEN 3 7\nCYAN 4 7\nRED 5 7\nPURPLE 6 7\nBROWN 6 7\nWHITE 1 7\nDGRAY 1 7\n"
    "LBLUE 2 7\nLGREEN 3 7\nLCYAN 4 7\nLRED 5 7\nMAGENTA 6 7\nYELLOW 6 7\n";

// An output written the staged way, as the commands and the window write theirs: a writer that
// fails keeps the old file and leaves nothing of the new one, its error naming the target; one
// that succeeds replaces the old file whole.
TEST_F(Outcomes, AStagedFileReplacesItsTargetOnlyWhenWhole) {
    const std::string target = write("out.txt", "the old text, longer than the new one").string();
    std::string error;
    EXPECT_FALSE(host::write_file_staged(
        target,
        [](const std::string& temp, std::string& err) {
            std::ofstream(temp) << "half";
            err = temp + ": the disk is full";
            return false;
        },
        error));
    EXPECT_EQ(error, target + ": the disk is full");
    EXPECT_EQ(testkit::slurp(target), "the old text, longer than the new one");
    EXPECT_EQ(files(), std::vector<std::string>{"out.txt"});

    ASSERT_TRUE(host::write_file_whole(target, "new", error)) << error;
    EXPECT_EQ(testkit::slurp(target), "new");
    EXPECT_EQ(files(), std::vector<std::string>{"out.txt"});

    const std::string nowhere = (dir_ / "no" / "out.txt").string();
    EXPECT_FALSE(host::write_file_staged(nowhere, [](const std::string&, std::string&) { return true; }, error));
    EXPECT_EQ(error.rfind(nowhere + ": ", 0), 0u) << error;
    EXPECT_EQ(files(), std::vector<std::string>{"out.txt"});
}

TEST_F(Outcomes, APenTableThatCannotBeUsedIsNoPlot) {
    struct Case {
        const char* name;
        std::string table;
        // Comes first on stderr, followed by the one line of molhost. The two are compared as a
        // whole, so any further text fails the test.
        std::string program_texts;  // what the program showed, as the user now reads it
    };
    const Case cases[] = {
        {"unknown colour", "TURQUOISE 1 7\n" + FIFTEEN_PENS, "Error : Unknown pen color (TURQUOISE)\n"},
        {"lower-case name", "white 1 7\n" + FIFTEEN_PENS, "Error : Unknown pen color (white)\n"},
        {"empty file", "", "PC-EFILE-F-FILE_READ_ERROR\nERROR READING FILE\nTraceback:  plot_read_init_file\n"},
        {"garbage for a pen", "BLUE two 7\n" + FIFTEEN_PENS,
         "PC-EFILE-F-FILE_READ_ERROR\nERROR READING FILE\nTraceback:  plot_read_init_file\n"},
        {"fourteen records", FIFTEEN_PENS,
         "PC-EFILE-F-FILE_READ_ERROR\nERROR READING FILE\nTraceback:  plot_read_init_file\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both files are written anew for each case, since the cases share one directory.
        write("T", c.table);
        write("u.PLT", "the old plot");
        Outcome r = molhost({"plot", CAFFEINE, "--plt", "u.PLT", "--plot-tab", "T"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.program_texts + "molhost: no plot: the pen table could not be used\n");
        // The line that announces a finished plot must not appear.
        EXPECT_EQ(r.out.find("plot file"), std::string::npos) << r.out;
        EXPECT_EQ(testkit::slurp(dir_ / "u.PLT"), "the old plot");
        // No temporary plot is left beside the old one.
        EXPECT_EQ(files(), (std::vector<std::string>{"T", "u.PLT"}));
    }
}

TEST_F(Outcomes, NotEnoughMemoryIsNoPicture) {
    write("big.state", atoms_state(11000));  // more spheres than the scene lists hold
    write("x.png", "the old picture");
    Outcome r = molhost({"spacefill", "big.state", "--png", "x.png"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "NOT ENOUGH MEMORY - SORRY!\nmolhost: no picture: there was not enough memory for the scene: the scene is "
              "11000 spheres (11000 atoms), and spacefill holds at most 10922: 10922 atoms in one image, 5461 in a "
              "pair; --select, --no-water or --no-hydrogen picture a part of it\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(testkit::slurp(dir_ / "x.png"), "the old picture");  // the black scene is not kept
    EXPECT_EQ(files(), (std::vector<std::string>{"big.state", "x.png"}));
}

TEST_F(Outcomes, AStateFileBeyondTheRecordAreaIsRefusedByEveryCommand) {
    write("many.state", molecules_state(600));
    // A valid session, so that the run commands have nothing else to complain about than the state
    // file.
    write("s.txt", "leave\n");
    const std::vector<std::vector<std::string>> commands = {
        {"summary", "many.state"},
        {"spacefill", "many.state"},
        {"plot", "many.state", "--plt", "m.PLT"},
        {"measure", "many.state", "--distance", "1:1", "2:1"},
        {"run", "measure", "many.state", "--session", "s.txt"},
        {"run", "spacefill", "many.state", "--session", "s.txt"},
    };
    for (const auto& args : commands) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        Outcome r = molhost(args);
        EXPECT_EQ(r.status, 1);
        // The same words from each command, whichever program it would start. 313 KiB for 600
        // molecules is about 534 bytes for one atom and its blocks, so some 490 such molecules
        // would fit.
        EXPECT_EQ(r.err, "molhost: many.state: the molecules do not fit the host's record area of 256 KiB (they take 313 KiB)\n");
    }
}

TEST_F(Outcomes, MeasureNeedsSomethingToMeasureAndEveryResult) {
    Outcome nothing = molhost({"measure", CAFFEINE});
    EXPECT_EQ(nothing.status, 1);
    EXPECT_EQ(nothing.err, "molhost: measure: nothing to measure: give --distance, --angle or --torsion (or a --session)\n");
    Outcome two = molhost({"measure", CAFFEINE, "--distance", "1:1", "1:2", "--angle", "1:1", "1:2", "1:3"});
    EXPECT_EQ(two.status, 0) << two.err;
    // One line of output for each measurement asked for: the distance and the angle.
    EXPECT_EQ(two.lines().size(), 2u);
}

// A run's plot finds PLOT.TAB in the start directory, or else the built-in table; the
// transcript says which. The built-in table gives the plot of the plot command.
TEST_F(Outcomes, RunFindsThePenTableAsPlotDoes) {
    // Menu input for a plot named OUT with a title. The drive option makes the test's directory
    // C:, so the program's OUT.PLT appears there.
    write("s.txt", "choose 3\ntext OUT\ntext BROMOFORM\ncontinue\nleave\n");
    // The same arguments serve both runs; the difference between them is whether PLOT.TAB exists.
    const std::vector<std::string> args = {"run", "spacefill", BROMOFORM, "--session", "s.txt", "--transcript",
                                           "--drive", "C=" + dir_.string()};
    Outcome built_in = molhost(args);
    EXPECT_EQ(built_in.status, 0) << built_in.err;
    EXPECT_EQ(built_in.err, "");
    EXPECT_NE(built_in.out.find("[pen table: the built-in table (no PLOT.TAB in C:\\)]"), std::string::npos) << built_in.out;
    // Compared byte for byte with the stored plot, so a change in the built-in table shows here.
    EXPECT_EQ(testkit::slurp(dir_ / "OUT.PLT"), testkit::slurp(testkit::source_path("tests/data/plotter/bromoform.PLT")));
    EXPECT_FALSE(fs::exists(dir_ / "PLOT.TAB"));  // supplied by the stand-in PC, not written here

    // The user's own table: every colour with pen 3, no title block.
    std::string all_pen_3;
    // All fifteen colours, so no drawn atom can fall back on another pen.
    for (const char* c : {"BLUE", "GREEN", "CYAN", "RED", "PURPLE", "BROWN", "WHITE", "DGRAY", "LBLUE", "LGREEN",
                          "LCYAN", "LRED", "MAGENTA", "YELLOW", "BWHITE"})
        all_pen_3 += std::string(c) + " 3 7\n";
    write("PLOT.TAB", all_pen_3 + "TITLE OFF\n");
    // Otherwise the plot of the first run could be taken for that of the second.
    fs::remove(dir_ / "OUT.PLT");
    Outcome users = molhost(args);
    EXPECT_EQ(users.status, 0) << users.err;
    EXPECT_NE(users.out.find("[pen table: PLOT.TAB in C:\\, the user's]"), std::string::npos) << users.out;
    const std::string plot = testkit::slurp(dir_ / "OUT.PLT");
    // SPn; is the HP-GL command that selects pen n. Pen 3 must be used and pen 1 must not, which
    // shows that the user's table was read.
    EXPECT_NE(plot.find("SP3;"), std::string::npos);
    EXPECT_EQ(plot.find("SP1;"), std::string::npos);

    // plot takes PLOT.TAB of the current directory the same way.
    Outcome plot_cmd = molhost({"plot", BROMOFORM, "--plt", "p.PLT", "--title", "BROMOFORM", "--transcript"});
    EXPECT_EQ(plot_cmd.status, 0) << plot_cmd.err;
    EXPECT_NE(plot_cmd.out.find("[pen table: PLOT.TAB in the current directory, the user's]"), std::string::npos);
    // The plot command and the menu must give the same bytes from the same table and title.
    EXPECT_EQ(testkit::slurp(dir_ / "p.PLT"), plot);
}

// A PLOT.TAB that is a directory cannot be opened, as on DOS: the program says so (it reported
// a file it could not read when the host's C library opened the directory for it).
TEST_F(Outcomes, APenTableThatIsADirectoryCannotBeOpened) {
    fs::create_directory(dir_ / "PLOT.TAB");
    write("s.txt", "choose 3\ntext OUT\ntext\ncontinue\nleave\n");
    Outcome r = molhost({"run", "spacefill", BROMOFORM, "--session", "s.txt", "--drive", "C=" + dir_.string()});
    EXPECT_EQ(r.status, 0);  // the plot run fails, the menu goes on, the program ends normally
    EXPECT_EQ(r.err, "PC-EFILE-F-FILE_OPEN_ERROR\nERROR OPENING FILE\nTraceback:  plot_read_init_file\n"
                     "molhost: spacefill reported: the pen table could not be used\n");
}

// run keeps the program's own exit status, and what the program reported reaches stderr.
TEST_F(Outcomes, RunKeepsTheProgramsStatusAndPrintsItsReport) {
    // A table with an unknown colour in the user's place, picked up by both runs of this test.
    write("PLOT.TAB", "TURQUOISE 1 7\n" + FIFTEEN_PENS);
    write("s.txt", "choose 3\ntext OUT\ntext\ncontinue\nleave\n");
    Outcome pens = molhost({"run", "spacefill", BROMOFORM, "--session", "s.txt", "--drive", "C=" + dir_.string()});
    EXPECT_EQ(pens.status, 0);  // the plot run fails, the menu goes on, the program ends normally
    // The wording differs with the outcome: "reported" where the program still ended with 0, and
    // the plain failure below where it ended with an error.
    EXPECT_EQ(pens.err, "Error : Unknown pen color (TURQUOISE)\nmolhost: spacefill reported: the pen table could not be used\n");

    // The bad PLOT.TAB is still there, but the expected text holds no pen error: the program stops
    // at the molecule directory before it gets to a plot.
    Outcome path = molhost({"run", "spacefill", BROMOFORM, "--session", "s.txt", "--drive", "C=" + dir_.string(),
                            "--mol-dir", "C:\\NOWHERE"});
    EXPECT_EQ(path.status, 1);
    EXPECT_EQ(path.err,
              "*** ERROR SETTING PATH ***\n*** ERROR: Path to molecules is bad ***\nUse CONFIGURE SYSTEM to change it\n"
              "molhost: spacefill: the molecule directory could not be used\n");
}

TEST_F(Outcomes, TheBuiltInTableGivesHydrogenAndCarbonPensOfTheirOwn) {
    // Hydrogen is bright white (15), carbon dark grey (8): two passes, two pens.
    write("hc.state", "atype 1.2 H\natype 1.7 C\nmolecule hc\natom -1 0 0 1 15\natom 1 0 0 2 8\nend\n");
    Outcome r = molhost({"plot", "hc.state", "--plt", "hc.PLT"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string plot = testkit::slurp(dir_ / "hc.PLT");
    EXPECT_NE(plot.find("SP4;"), std::string::npos);
    // Looks at the shipped table itself: bright white, the colour of hydrogen, must not be given
    // pen 1.
    EXPECT_EQ(testkit::slurp(testkit::source_path("data/PLOT.TAB")).find("BWHITE 1 "), std::string::npos);
}

TEST_F(Outcomes, OutputsAreWrittenWholeOrNotAtAll) {
    // An output that is an input is refused before anything runs.
    fs::copy_file(CAFFEINE, dir_ / "caffeine.pdb");
    // Kept so that each refused command can be shown to have left the input untouched.
    const std::string before = testkit::slurp(dir_ / "caffeine.pdb");
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // The second case names the same file by another spelling, so comparing the arguments as text
    // would not be enough. The fourth has two outputs that would overwrite each other, and the
    // last a directory that does not exist.
    const Case refused[] = {
        {{"plot", "caffeine.pdb", "--plt", "caffeine.pdb"}, "molhost: --plt caffeine.pdb: that is an input of this run; give another file\n"},
        {{"plot", "caffeine.pdb", "--plt", "./caffeine.pdb"}, "molhost: --plt ./caffeine.pdb: that is an input of this run; give another file\n"},
        {{"spacefill", "caffeine.pdb", "--png", "caffeine.pdb"}, "molhost: --png caffeine.pdb: that is an input of this run; give another file\n"},
        {{"plot", "caffeine.pdb", "--plt", "a.PLT", "--preview", "a.PLT"}, "molhost: --preview a.PLT: another output of this run goes there already\n"},
        {{"spacefill", "caffeine.pdb", "--png", "no/x.png"}, "molhost: --png no/x.png: there is no directory no\n"},
    };
    for (const Case& c : refused) {
        // Uses the third and fourth argument, the option and its value; a new case needs at least
        // four.
        SCOPED_TRACE(c.args[2] + " " + c.args[3]);
        Outcome r = molhost(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.error);
        EXPECT_EQ(testkit::slurp(dir_ / "caffeine.pdb"), before);
    }
    // Checked once after all cases: not even the acceptable a.PLT of the fourth case was made.
    EXPECT_EQ(files(), (std::vector<std::string>{"caffeine.pdb"}));

}

// The writer of every output file: a failure partway (a full disk) or an exception keeps the
// old file whole and leaves no part of the new one.
TEST_F(Outcomes, AnOutputThatFailsPartwayLeavesTheOldFile) {
    const fs::path target = write("x.PLT", "the old plot");
    struct Case {
        const char* name;
        bool fails;
        bool throws;
        std::string expected;
    };
    const Case cases[] = {
        {"cut by a full disk", true, false, "the old plot"},
        {"an exception in the writer", false, true, "the old plot"},
        {"complete", false, false, "the new plot, whole"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host::Job job("plot", "spacefill");
        auto writer = [&](const std::string& temp, std::string& error) {
            std::ofstream(temp) << (c.fails || c.throws ? "the new p" : "the new plot, whole");
            if (c.throws) throw std::runtime_error("no more memory");
            if (c.fails) error = temp + ": No space left on device";
            return !c.fails;
        };
        bool ok = false;
        if (c.throws) EXPECT_THROW(job.write_output(target.string(), writer), std::runtime_error);
        else ok = job.write_output(target.string(), writer);
        EXPECT_EQ(ok, !c.fails && !c.throws);
        EXPECT_EQ(testkit::slurp(target), c.expected);
        EXPECT_EQ(files(), (std::vector<std::string>{"x.PLT"}));
    }
    // A picture staged during a run that then fails is never committed.
    {
        host::Job job("spacefill", "spacefill");
        EXPECT_TRUE(job.stage_output(target.string(), [](const std::string& temp, std::string&) {
            std::ofstream(temp) << "a black scene";
            return true;
        }));
        // Staged, it is an unnamed file: the directory shows the old target alone.
        EXPECT_EQ(files(), (std::vector<std::string>{"x.PLT"}));
    }
    EXPECT_EQ(testkit::slurp(target), "the new plot, whole");
    EXPECT_EQ(files(), (std::vector<std::string>{"x.PLT"}));
}

TEST_F(Outcomes, ThePreviewIsMadeWithoutAShell) {
    // Both names hold quotes, and the second would run "touch pwned" if it were pasted into a
    // shell command. The list of files below would then show a file named pwned.
    Outcome r = molhost({"plot", CAFFEINE, "--plt", "O'Brien.PLT", "--preview", "x';touch pwned;'.png"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Large enough to be a real picture and not just an empty or broken file.
    EXPECT_GT(fs::file_size(dir_ / "x';touch pwned;'.png"), 1000u);
    EXPECT_EQ(files(), (std::vector<std::string>{"O'Brien.PLT", "x';touch pwned;'.png"}));

    // hp2xx that cannot be found: said so, the old preview kept.
    write("old.png", "the old preview");
    // Needs launch() for the changed environment. molhost itself still starts, as it is run by its
    // path; the lookup of hp2xx is what fails.
    Launch no_hp2xx{{"plot", CAFFEINE, "--plt", "n.PLT", "--preview", "old.png"}, dir_.string(), {"PATH=/nonexistent"}};
    Outcome missing = launch(no_hp2xx);
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "molhost: no preview: hp2xx could not be started (is it installed?)\n");
    EXPECT_EQ(testkit::slurp(dir_ / "old.png"), "the old preview");
}

TEST_F(Outcomes, HostStateSettingsStandUnlessAnOptionIsGiven) {
    const std::string scene = "atype 1.7 C\nmolecule two\natom -0.8 0 0 1 8\natom 0.8 0 0 1 4\nend\n";
    // Three settings a host-state file can give. "window default" appears as window scale 0 in the
    // transcript, and pen speed 20 as VS20; in the plot.
    write("s.state", scene + "window default\npen-speed 20\ndisplay-page 1\n");
    Outcome file = molhost({"plot", "s.state", "--plt", "f.PLT", "--transcript"});
    ASSERT_EQ(file.status, 0) << file.err;
    EXPECT_NE(file.out.find("[host settings: window scale 0, display page 1, pen speed 20, plotter port 0]"),
              std::string::npos)
        << file.out;
    EXPECT_NE(testkit::slurp(dir_ / "f.PLT").find("VS20;"), std::string::npos);

    // The same file with an option on top: the option wins over the file's value of 20.
    Outcome option = molhost({"plot", "s.state", "--plt", "o.PLT", "--pen-speed", "30", "--transcript"});
    ASSERT_EQ(option.status, 0) << option.err;
    EXPECT_NE(testkit::slurp(dir_ / "o.PLT").find("VS30;"), std::string::npos);

    // Page 0 is a value like any other here. It has to replace the file's page 1 and must not be
    // taken for "not given".
    Outcome page = molhost({"spacefill", "s.state", "--page", "0", "--transcript"});
    ASSERT_EQ(page.status, 0) << page.err;
    EXPECT_NE(page.out.find("display page 0,"), std::string::npos) << page.out;

    // A molecule file has no scale: it is fitted.
    Outcome fitted = molhost({"spacefill", CAFFEINE, "--transcript"});
    ASSERT_EQ(fitted.status, 0) << fitted.err;
    // Scale 0 would mean the default window, as in the state file above.
    EXPECT_EQ(fitted.out.find("[host settings: window scale 0,"), std::string::npos) << fitted.out;
}

TEST_F(Outcomes, NumbersThatAreNotNumbersAreRefused) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // -1e308 is a finite double, but the message asks for more: the angle must still be finite as
    // radians. The option --rotate-z is held to the same rule.
    write("rot.state", "window-transform rotate y -1e308\n");
    write("nan.state", "atype 1.7 C\nmolecule a\natom nan 0 0 1 8\nend\n");
    const Case cases[] = {
        {{"spacefill", CAFFEINE, "--rotate-x", "nan"},
         "molhost: --rotate-x: 'nan' is not a finite number of degrees (molhost spacefill --help lists the options)\n"},
        {{"plot", CAFFEINE, "--plt", "t.PLT", "--rotate-y", "inf"},
         "molhost: --rotate-y: 'inf' is not a finite number of degrees (molhost plot --help lists the options)\n"},
        {{"spacefill", CAFFEINE, "--rotate-z", "1e308"},
         "molhost: --rotate-z: '1e308' is not a finite number of degrees (molhost spacefill --help lists the options)\n"},
        {{"spacefill", "rot.state"}, "molhost: rot.state:1: bad angle '-1e308' (degrees whose radians are a finite number)\n"},
        {{"summary", "nan.state"}, "molhost: nan.state:3: bad coordinate 'nan' (Angstrom)\n"},
        {{"plot", CAFFEINE, "--plt", "t.PLT", "--timeout", "nan"},
         "molhost: --timeout: expected a number of seconds, 0 or more (0: no limit)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        Outcome r = molhost(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.error);
    }
}

// Every writer names the real cause: a file size limit (ulimit -f) below the stand-in PC's
// memory is told with the limit instead of a death by SIGXFSZ without a word; a temporary
// directory that cannot be used is named by TMPDIR's value (an empty TMPDIR is /tmp).
TEST_F(Outcomes, EachWriterNamesTheCause) {
    const std::string file = write("not-a-directory", "").string();
    struct Case {
        const char* what;
        std::vector<std::string> env;
        long file_size_limit;
        int status;
        std::string told;
    } cases[] = {
        {"a file size limit", {}, 1000 * 1024, 1,
         "molhost: cannot create the shared region of the stand-in PC: File too large; the file size limit "
         "(ulimit -f) is 1000 KiB\n"},
        {"a missing TMPDIR", {"TMPDIR=/nonexistent/tmp"}, -1, 1,
         "molhost: the temporary directory TMPDIR=/nonexistent/tmp: No such file or directory\n"},
        {"a TMPDIR that is a file", {"TMPDIR=" + file}, -1, 1,
         "molhost: the temporary directory TMPDIR=" + file + ": Not a directory\n"},
        {"an empty TMPDIR", {"TMPDIR="}, -1, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Launch l;
        l.args = {"plot", CAFFEINE, "--plt", (dir_ / "out.PLT").string()};
        l.env = c.env;
        l.file_size_limit = c.file_size_limit;
        Outcome r = launch(l);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.err, c.told);
        EXPECT_EQ(fs::exists(dir_ / "out.PLT"), c.status == 0);
        fs::remove(dir_ / "out.PLT");
    }
}

// A file larger than any molecule the host can hold is refused by its size, before it is read:
// the run's memory stays small. (A sparse file of 1 GiB, which takes no disk.)
TEST_F(Outcomes, AFileTooLargeIsRefusedBeforeItIsRead) {
    for (const char* name : {"big.pdb", "big.sdf"}) {
        SCOPED_TRACE(name);
        const fs::path big = dir_ / name;
        { std::ofstream(big) << "ATOM"; }
        fs::resize_file(big, uintmax_t(1) << 30);
        long peak_kib = 0;
        Launch l;
        l.args = {"summary", big.string()};
        l.peak_kib = &peak_kib;
        // The run's peak counts what its process held as a copy of this one before its exec.
        const long before_exec_kib = resident_kib();
        Outcome r = launch(l);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("molhost: " + big.string() +
                             ": more than 512 MiB of text: not a molecule the host can hold (the file is 1024 MiB)"),
                  std::string::npos)
            << r.err;
        EXPECT_LT(peak_kib, before_exec_kib + 256 * 1024) << "the file was read before it was refused";
        fs::remove(big);
    }
}

TEST_F(Outcomes, AWorkingDirectoryTooLongForTheDriveTableIsNamed) {
    // Grows by 101 bytes a step until it has at least 1100, so it is surely past the 1023 that the
    // table holds. Names of 100 characters keep each single directory within the file system's own
    // limit.
    fs::path deep = dir_;
    while (deep.string().size() < 1100) deep /= std::string(100, 'd');
    fs::create_directories(deep);
    // The output has a short absolute path, so the long name of the working directory is the one
    // thing that can be refused.
    Outcome r = testkit::run(testkit::binary_path("bin/molhost"), {"spacefill", CAFFEINE, "--png", dir_.string() + "/x.png"},
                             deep.string());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("drive C: the host directory " + deep.string() + " is " + std::to_string(deep.string().size()) +
                         " bytes long; the stand-in PC's drive table holds at most 1023"),
              std::string::npos)
        << r.err;
    // The message comes once and alone.
    EXPECT_EQ(count_lines(r.err), 1);
}

// A plotter on a pty that sends Xoff after the first bytes and never Xon: the child waits for
// good, so a test can end it or molhost while it runs.
struct HeldPlotter {
    int master = -1;
    std::string slave;
    // Both flags are shared between the test's thread and the plotter's, hence atomic: the test
    // sets stop, the plotter thread sets held.
    std::atomic<bool> stop{false};
    std::atomic<bool> held{false};
    std::thread thread;
    HeldPlotter() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        // grantpt and unlockpt have to come before anything opens the slave side.
        grantpt(master);
        unlockpt(master);
        // ptsname returns a buffer of its own that a later call overwrites; the string keeps a
        // copy.
        slave = ptsname(master);
        termios t{};
        tcgetattr(master, &t);
        // Raw mode turns off echo and line buffering, so plot bytes are not sent back as if the
        // plotter had answered.
        cfmakeraw(&t);
        tcsetattr(master, TCSANOW, &t);
        // Started last, when master is open and set up, because the thread uses it at once.
        thread = std::thread([this] {
            size_t got = 0;
            while (!stop) {
                pollfd p{master, POLLIN, 0};
                // The wait ends after 5 ms even without data, so a stop request is noticed
                // quickly.
                if (poll(&p, 1, 5) > 0 && (p.revents & POLLIN)) {
                    char buf[256];
                    ssize_t n = read(master, buf, sizeof buf);
                    if (n > 0) got += size_t(n);
                }
                // More than 50 bytes show that the plot has really begun. held becomes true once
                // the Xoff byte is written; if that fails, the next pass tries again. Reading goes
                // on afterwards, so bytes already on their way are still taken.
                if (!held && got > 50) {
                    const char xoff = 0x13;
                    held = write(master, &xoff, 1) == 1;
                }
            }
        });
    }
    // The thread must have ended before master is closed, or it could poll and read a descriptor
    // that is closed or already used for something else.
    ~HeldPlotter() {
        stop = true;
        thread.join();
        close(master);
    }
};

// Waits until the plotter holds the plot and molhost has its child; gives the child or -1.
pid_t held_child(pid_t molhost, const HeldPlotter& plotter) {
    // 1000 tries with 10 ms between them, so it gives up after about ten seconds and does not hang
    // the test.
    for (int i = 0; i < 1000; ++i) {
        std::vector<pid_t> kids = testkit::children_of(molhost);
        if (plotter.held && !kids.empty()) {
            // held says that Xoff was sent, not that the child has acted on it; the pause leaves
            // time for that before the caller sends its signal.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return kids[0];
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

TEST_F(Outcomes, AChildEndedByASignalIsReportedByItsName) {
    // (SIGSEGV is not sent: a sanitizer build's child catches it to report a fault of its own.)
    for (int sig : {SIGKILL, SIGUSR1}) {
        SCOPED_TRACE(sig);
        // Has to outlive launch(), because the callback holds it by reference and the child has
        // its slave open.
        HeldPlotter plotter;
        // The timeout of 60 seconds bounds the run if the signal should fail to end the child.
        Launch l{{"plot", BROMOFORM, "--port", plotter.slave, "--baud", "115200", "--timeout", "60"}, dir_.string()};
        l.while_running = [&](pid_t molhost) {
            pid_t child = held_child(molhost, plotter);
            // Guards the kill below: with -1 as process id, kill would signal every process the
            // user may signal. A failed ASSERT leaves just this lambda, and launch() then still
            // waits for molhost to end.
            ASSERT_GT(child, 0);
            kill(child, sig);
        };
        Outcome r = launch(l);
        // The signal hit the child and not molhost, which therefore ends normally with its own
        // failure status.
        EXPECT_EQ(r.status, 1);
        const std::string name = sig == SIGKILL ? "SIGKILL" : "SIGUSR1";
        EXPECT_NE(r.err.find("molhost: no plot: spacefill was ended by " + name + "\n"), std::string::npos) << r.err;
    }
}

TEST_F(Outcomes, AStopSignalEndsTheChildAndRemovesTheTemporaryDirectory) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        // A private TMPDIR, so that whatever appears in it comes from this run.
        fs::path tmp = dir_ / "tmp";
        fs::create_directories(tmp);
        HeldPlotter plotter;
        // Declared outside the callback, since it is needed again after molhost has ended.
        pid_t child = -1;
        bool had_work_dir = false;
        Launch l{{"plot", BROMOFORM, "--plt", dir_.string() + "/p.PLT", "--port", plotter.slave, "--baud", "115200",
                  "--timeout", "60"},
                 dir_.string(),
                 {"TMPDIR=" + tmp.string()}};
        l.while_running = [&](pid_t molhost) {
            child = held_child(molhost, plotter);
            ASSERT_GT(child, 0);
            // Noted while the run is held. Without it, the empty directory at the end would also
            // fit a run that never made a temporary one.
            had_work_dir = !fs::is_empty(tmp);
            // Sent to molhost alone, so ending the child is left to molhost.
            kill(molhost, sig);
        };
        Outcome r = launch(l);
        // An exit with 1 shows that molhost caught the signal and cleaned up; dying of it would
        // give 128 plus the signal number.
        EXPECT_EQ(r.status, 1);
        const std::string name = sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "SIGHUP";
        EXPECT_NE(r.err.find("spacefill was ended (interrupted by " + name + ")"), std::string::npos) << r.err;
        EXPECT_TRUE(had_work_dir);
        EXPECT_TRUE(fs::is_empty(tmp));
        // Signal 0 sends nothing and just tells whether the process exists; a failure means that
        // the child has ended and been reaped.
        EXPECT_NE(kill(child, 0), 0);  // the child is gone too
        // A plot cut short by the signal must not appear under its final name.
        EXPECT_FALSE(fs::exists(dir_ / "p.PLT"));
        // The next signal starts with a fresh directory.
        fs::remove_all(tmp);
    }
}

}  // namespace
