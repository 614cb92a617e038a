// Outputs: "-" writes an output to standard output (the same bytes as a file, nothing else
// there, nothing left in the temporary directory), and an output whose name does not end as its
// format is refused with the ending named. Molecule: chemical-structures' water.cml.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/host_files_fixture.h"

namespace {

namespace fs = std::filesystem;

// Runs the built molhost binary as a child process and checks its exit status, its two output
// streams and the directories it could write to. The fixture gives a test two directories, one the
// child's working directory and one its TMPDIR, so a file left behind shows as a directory that is
// not empty. Session scripts are written beside those two, not inside them, which is why arguments
// name them with "../". The tests are mostly tables of argument lists run through the fixture's
// helper; the one about a closed pipe forks by hand, because it must choose the child's standard
// output itself.
const std::string WATER = hostfiles::package_file("water/water.cml");

// molhost with TMPDIR set to tmp, in directory cwd.
testkit::Outcome molhost_in(const std::string& cwd, const std::string& tmp, const std::vector<std::string>& args) {
    // The order matters: env reads leading NAME=value words as settings and runs the first other
    // word as the command. The setting reaches only the child, so the test process keeps its own
    // TMPDIR.
    std::vector<std::string> all = {"TMPDIR=" + tmp, testkit::binary_path("bin/molhost")};
    all.insert(all.end(), args.begin(), args.end());
    return testkit::run("/usr/bin/env", all, cwd);
}

class HostOutputs : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before the two calls below, since tmp() and work() build their paths on dir_.
        dir_ = hostfiles::scratch_dir();
        fs::create_directories(tmp());
        fs::create_directories(work());
    }
    std::string tmp() const { return dir_ + "/tmp"; }
    std::string work() const { return dir_ + "/work"; }
    testkit::Outcome molhost(const std::vector<std::string>& args) { return molhost_in(work(), tmp(), args); }
    // fs::is_empty throws for a path that does not exist, so both directories must still be there
    // as well as be empty. Anything a test writes for itself has to go in dir_ directly, or this
    // turns false.
    bool nothing_left() const { return fs::is_empty(tmp()) && fs::is_empty(work()); }
    std::string dir_;
};

TEST_F(HostOutputs, DashWritesTheFileToStandardOutputAndNothingElse) {
    // The two argument lists differ only in the name of the output under test; file is what the
    // first list leaves in work(). In the case with two outputs p.PLT stays a real file in both
    // runs, and only the picture is compared.
    struct Case {
        std::vector<std::string> to_file, to_stdout;
        std::string file;
    } cases[] = {
        {{"spacefill", WATER, "--png", "f.png"}, {"spacefill", WATER, "--png", "-"}, "f.png"},
        {{"run", "spacefill", WATER, "--session", "../s.txt", "--png", "f.png"},
         {"run", "spacefill", WATER, "--session", "../s.txt", "--png", "-"}, "f.png"},
        {{"plot", WATER, "--plt", "f.PLT"}, {"plot", WATER, "--plt", "-"}, "f.PLT"},
        {{"plot", WATER, "--plt", "p.PLT", "--png", "f.png"}, {"plot", WATER, "--plt", "p.PLT", "--png", "-"}, "f.png"},
        // The SVG pictures as the PNG ones: the screen's alone, and the plotter's with no line of its own.
        {{"spacefill", WATER, "--svg", "f.svg"}, {"spacefill", WATER, "--svg", "-"}, "f.svg"},
        {{"plot", WATER, "--svg", "f.svg"}, {"plot", WATER, "--svg", "-"}, "f.svg"},
    };
    // Kept outside work(), which the loop deletes and makes again around every run.
    hostfiles::write_file(dir_ + "/s.txt", "choose 1\ncontinue\nleave\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to_stdout[0] + " " + c.file);
        testkit::Outcome file = molhost(c.to_file);
        ASSERT_EQ(file.status, 0) << file.err;
        const std::string bytes = testkit::slurp(work() + "/" + c.file);
        ASSERT_FALSE(bytes.empty());
        // The second run must start from an empty directory too, so the bytes it prints cannot
        // come from the first run's file. They were read into memory above.
        fs::remove_all(work());
        fs::create_directories(work());
        testkit::Outcome out = molhost(c.to_stdout);
        EXPECT_EQ(out.status, 0) << out.err;
        EXPECT_EQ(out.out, bytes);  // no "picture:" or "plot file:" line among the bytes
        EXPECT_EQ(out.err, "");
        // Only tmp() is checked here: work() may rightly hold the p.PLT that one case writes
        // beside the picture.
        EXPECT_TRUE(fs::is_empty(tmp()));
        fs::remove_all(work());
        fs::create_directories(work());
    }
}

TEST_F(HostOutputs, StandardOutputTakesOneOutputAndNoOtherLines) {
    struct Case {
        std::vector<std::string> args;
        // The whole of standard error, compared for equality, so the newline at the end belongs to
        // it.
        std::string err;
    } cases[] = {
        {{"plot", WATER, "--plt", "-", "--png", "-"},
         "molhost: --png -: standard output takes one output, and --plt - goes there already\n"},
        {{"spacefill", WATER, "--png", "-", "--transcript"},
         "molhost: --transcript prints on standard output, where --png - writes its file\n"},
        {{"spacefill", WATER, WATER, "--each", "--png", "-"},
         "molhost: --each names every output after its file; standard output (-) holds the output of one run\n"},
        {{"spacefill", WATER, "--svg", "-", "--png", "-"},
         "molhost: --png -: standard output takes one output, and --svg - goes there already\n"},
        {{"plot", WATER, "--svg", "-", "--transcript"},
         "molhost: --transcript prints on standard output, where --svg - writes its file\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        testkit::Outcome r = molhost(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(nothing_left());
    }
    // A session that shows a second picture has no second standard output for it.
    hostfiles::write_file(dir_ + "/two.txt", "choose 1\ncontinue\nchoose 1\ncontinue\nleave\n");
    // The script chooses and continues twice, so the conflict comes from what the session does and
    // not from the arguments alone.
    testkit::Outcome two = molhost({"run", "spacefill", WATER, "--session", "../two.txt", "--png", "-"});
    EXPECT_EQ(two.status, 1);
    EXPECT_NE(two.err.find("--png -: the run showed more than one picture"), std::string::npos) << two.err;
    EXPECT_TRUE(nothing_left());
    testkit::Outcome two_svg = molhost({"spacefill", WATER, "--session", "../two.txt", "--svg", "-"});
    EXPECT_EQ(two_svg.status, 1);
    EXPECT_NE(two_svg.err.find("--svg -: the run showed more than one picture"), std::string::npos) << two_svg.err;
    EXPECT_TRUE(nothing_left());
}

TEST_F(HostOutputs, AReaderThatWentAwayIsAFailureWithNothingLeft) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Closed before the fork, so the child inherits no read end either. One still open anywhere
    // would let writes succeed into the pipe's buffer.
    close(fds[0]);  // nobody will read: the first write fails with EPIPE
    const std::string exe = testkit::binary_path("bin/molhost");
    const std::string err_path = dir_ + "/err.txt";
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err, 2);
        setenv("TMPDIR", tmp().c_str(), 1);
        // _exit leaves without flushing the stdio buffers copied from the test process. 126 and
        // 127 differ from the expected status 1, so a child that never started molhost is not
        // taken for a refusal.
        if (chdir(work().c_str()) != 0) _exit(126);
        execl(exe.c_str(), exe.c_str(), "spacefill", WATER.c_str(), "--png", "-", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // Writing to a pipe without a reader raises SIGPIPE, which by default ends the process. A
    // normal exit shows that molhost got the error back from the write and could report it.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(testkit::slurp(err_path), "molhost: standard output: Broken pipe\n");
    EXPECT_TRUE(nothing_left());
}

TEST_F(HostOutputs, ANameThatDoesNotEndAsItsFormatIsRefusedWithTheEndingNamed) {
    hostfiles::write_file(dir_ + "/s.txt", "leave\n");
    struct Case {
        std::vector<std::string> args;
        // Held without the "molhost: " in front and the newline behind, which the loop adds. The
        // suggested name swaps the ending (x.jpg gives x.png) or adds one where there is none
        // (picture gives picture.png).
        std::string err;
    } cases[] = {
        {{"spacefill", WATER, "--png", "x.jpg"},
         "--png x.jpg: a PNG picture is written there, and its name must end in .png: give x.png"},
        {{"spacefill", WATER, "--png", "picture"},
         "--png picture: a PNG picture is written there, and its name must end in .png: give picture.png"},
        {{"run", "spacefill", WATER, "--session", "../s.txt", "--png", "x.gif"},
         "--png x.gif: a PNG picture is written there, and its name must end in .png: give x.png"},
        {{"plot", WATER, "--plt", "p.PLT", "--preview", "x.gif"},
         "--preview x.gif: a PNG or SVG preview is written there, and its name must end in .png or .svg: give x.png "
         "or x.svg"},
        {{"spacefill", WATER, "--svg", "x.png"},
         "--svg x.png: an SVG picture is written there, and its name must end in .svg: give x.svg"},
        {{"plot", WATER, "--svg", "p.PLT"},
         "--svg p.PLT: an SVG picture is written there, and its name must end in .svg: give p.svg"},
        {{"plot", WATER, "--plt", "p.txt"},
         "--plt p.txt: an HP-GL plot file is written there, and its name must end in .plt or .hpgl or .hgl: give "
         "p.plt or p.hpgl or p.hgl"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        testkit::Outcome r = molhost(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "molhost: " + c.err + "\n");
        // This holds too where a well-named --plt p.PLT stands beside the bad --preview: the good
        // output is not written either.
        EXPECT_TRUE(nothing_left());
    }
    // Any case of the ending is the format's.
    testkit::Outcome upper = molhost({"plot", WATER, "--plt", "P.PLT", "--preview", "P.SVG", "--png", "S.PNG"});
    EXPECT_EQ(upper.status, 0) << upper.err;
    // The capital ending also chooses the format: the preview must hold SVG text, not PNG data.
    EXPECT_NE(testkit::slurp(work() + "/P.SVG").find("<svg"), std::string::npos);
}

}  // namespace
