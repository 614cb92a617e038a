// --files-from LIST: the input files of a command named in a file or on standard input, the
// same as naming them on the command line; the lists it refuses; and a list shared out by GNU
// parallel (Debian's `parallel`) to several `spacefill --each` tasks, on this machine only,
// as docs/batch.md shows it for many machines.
// Molecules: CML files of Debian's chemical-structures package, data/default.pdb, and a
// gzipped copy of it made here.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <zlib.h>

#include "host_files_fixture.h"

namespace fs = std::filesystem;

namespace {

using testkit::Outcome;

Outcome molhost(const std::vector<std::string>& args, const std::string& cwd, const std::string& input = "/dev/null") {
    return testkit::run(testkit::binary_path("bin/molhost"), args, cwd, input);
}

const std::string CAFFEINE = hostfiles::package_file("polycyclic_aromatics/caffeine.cml");
const std::string ANTHRACENE = hostfiles::package_file("polycyclic_aromatics/anthracene.cml");
const std::string WATER = hostfiles::package_file("water/water.cml");
const std::string INDOLE = hostfiles::package_file("polycyclic_aromatics/1H-indole.cml");
const std::string DEFAULT_PDB = testkit::source_path("data/default.pdb");

// A gzipped copy of a file.
std::string gzipped(const std::string& from, const std::string& to) {
    const std::string text = testkit::slurp(from);
    gzFile out = gzopen(to.c_str(), "wb");
    EXPECT_NE(out, nullptr);
    if (out) {
        EXPECT_EQ(gzwrite(out, text.data(), unsigned(text.size())), int(text.size()));
        gzclose(out);
    }
    return to;
}

std::set<std::string> files_in(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

class FilesFrom : public ::testing::Test {
protected:
    void SetUp() override { dir_ = hostfiles::scratch_dir(); }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    std::string dir_;
};

// The files of a list are loaded as if named after those given, in the list's order; blank
// lines are no names. Every command that takes files takes a list.
TEST_F(FilesFrom, AListNamesTheSameFilesAsTheCommandLine) {
    hostfiles::write_file(path("list.txt"), WATER + "\n\n" + ANTHRACENE + "\n");
    hostfiles::write_file(path("no-end.txt"), WATER + "\n" + ANTHRACENE);  // no line end after the last
    const Outcome want = molhost({"summary", CAFFEINE, WATER, ANTHRACENE}, dir_);
    ASSERT_EQ(want.status, 0) << want.err;
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string input;
    } cases[] = {
        {"a list file", {"summary", CAFFEINE, "--files-from", path("list.txt")}, "/dev/null"},
        {"a list without its last line end", {"summary", CAFFEINE, "--files-from", path("no-end.txt")}, "/dev/null"},
        {"standard input", {"summary", CAFFEINE, "--files-from", "-"}, path("list.txt")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome got = molhost(c.args, dir_, c.input);
        EXPECT_EQ(got.status, 0) << got.err;
        EXPECT_EQ(got.out, want.out);
    }
    // A relative name in a list is taken from the current directory, as on the command line.
    fs::copy_file(WATER, path("water.cml"));
    hostfiles::write_file(path("relative.txt"), "water.cml\n");
    const Outcome relative = molhost({"summary", "--files-from", "relative.txt"}, dir_);
    EXPECT_EQ(relative.status, 0) << relative.err;
    EXPECT_EQ(relative.out, molhost({"summary", "water.cml"}, dir_).out);

    hostfiles::write_file(path("one.txt"), CAFFEINE + "\n");
    hostfiles::write_file(path("s.txt"), "choose 1\ncontinue\nleave\n");
    struct Command {
        std::vector<std::string> words, options;
        std::string made;  // the file it writes, if any
    } commands[] = {
        {{"spacefill"}, {"--png", path("a.png")}, path("a.png")},
        {{"plot"}, {"--plt", path("A.PLT")}, path("A.PLT")},
        {{"run", "spacefill"}, {"--session", path("s.txt"), "--png", path("r.png")}, path("r.png")},
        {{"measure"}, {"--distance", "1:1", "1:2"}, ""},
    };
    for (const Command& c : commands) {
        SCOPED_TRACE(c.words[0]);
        std::vector<std::string> named = c.words, listed = c.words;
        named.push_back(CAFFEINE);
        named.insert(named.end(), c.options.begin(), c.options.end());
        listed.insert(listed.end(), c.options.begin(), c.options.end());
        listed.insert(listed.end(), {"--files-from", path("one.txt")});
        const Outcome by_name = molhost(named, dir_);
        ASSERT_EQ(by_name.status, 0) << by_name.err;
        const std::string made_by_name = c.made.empty() ? "" : testkit::slurp(c.made);
        if (!c.made.empty()) fs::remove(c.made);
        const Outcome by_list = molhost(listed, dir_);
        EXPECT_EQ(by_list.status, 0) << by_list.err;
        EXPECT_EQ(by_list.out, by_name.out);
        if (!c.made.empty()) {
            EXPECT_EQ(testkit::slurp(c.made), made_by_name);
        }
    }
}

// A list that cannot be read, names nothing, or would be read from standard input that a
// molecule is read from too: the command does nothing, says why, and fails; so does a
// command left without files.
TEST_F(FilesFrom, ListsThatGiveNoFilesAreRefusedAndNothingIsDone) {
    hostfiles::write_file(path("blank.txt"), "\n\n");
    hostfiles::write_file(path("list.txt"), CAFFEINE + "\n");
    struct Case {
        std::vector<std::string> args;
        std::string input;
        std::string message;
    } cases[] = {
        {{"spacefill", "--files-from", path("none.txt"), "--png", path("p.png")}, "/dev/null",
         "molhost: spacefill: " + path("none.txt") + ": cannot read the file list: No such file or directory; nothing was done\n"},
        {{"spacefill", "--files-from", dir_, "--png", path("p.png")}, "/dev/null",
         "molhost: spacefill: " + dir_ + ": cannot read the file list: Is a directory; nothing was done\n"},
        {{"spacefill", "--files-from", path("blank.txt"), "--png", path("p.png")}, "/dev/null",
         "molhost: spacefill: " + path("blank.txt") + ": the file list names no file; nothing was done\n"},
        {{"summary", "--files-from", "-"}, "/dev/null", "molhost: summary: standard input: the file list names no file; nothing was done\n"},
        {{"spacefill", "-", "--format", "cml", "--files-from", "-", "--png", path("p.png")}, path("list.txt"),
         "molhost: spacefill: standard input (-) cannot be both the file list and a molecule file\n"},
        {{"spacefill", "--png", path("p.png")}, "/dev/null", "molhost: spacefill: no files: give FILE... or --files-from LIST\n"},
        {{"plot", "--plt", path("P.PLT")}, "/dev/null", "molhost: plot: no files: give FILE... or --files-from LIST\n"},
        {{"summary"}, "/dev/null", "molhost: summary: no files: give FILE... or --files-from LIST\n"},
    };
    const std::set<std::string> before = files_in(dir_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const Outcome r = molhost(c.args, dir_, c.input);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(files_in(dir_), before);
    }
}

// A list of molecule files shared out by GNU parallel, three names a task, to tasks that each
// run `spacefill --each -j 2` over their share read from standard input. The login file names
// only this machine (":"), so nothing goes over ssh; with the names of other machines in it the
// same command runs the tasks there. Every picture is the one a run of its own file makes, and
// a file that cannot be read fails its task and so the whole run.
TEST_F(FilesFrom, GnuParallelSharesAListOutToEachTasks) {
    ASSERT_EQ(access("/usr/bin/parallel", X_OK), 0) << "GNU parallel is not installed (setup.sh installs it)";
    const std::vector<std::string> molecules = {CAFFEINE, WATER, ANTHRACENE, INDOLE, DEFAULT_PDB,
                                                gzipped(DEFAULT_PDB, path("packed.pdb.gz"))};
    std::string list;
    for (const auto& m : molecules) list += m + "\n";
    hostfiles::write_file(path("list.txt"), list);
    hostfiles::write_file(path("machines.txt"), ":\n");
    fs::create_directories(path("out"));
    fs::create_directories(path("parallel-home"));
    const std::string task = testkit::shell_quoted(testkit::binary_path("bin/molhost")) +
                             " spacefill --each -j 2 --files-from - --png " + testkit::shell_quoted(path("out/x.png"));
    auto parallel = [&](const std::string& list_file) {
        return testkit::run("/usr/bin/env",
                            {"PARALLEL_HOME=" + path("parallel-home"), "/usr/bin/parallel", "--will-cite", "--sshloginfile",
                             path("machines.txt"), "--pipe", "-N", "3", "--halt", "never", task},
                            dir_, list_file);
    };
    const Outcome r = parallel(path("list.txt"));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::set<std::string> want = {"caffeine.png", "water.png", "anthracene.png", "1H-indole.png", "default.png",
                                        "packed.pdb.png"};
    EXPECT_EQ(files_in(path("out")), want);
    // Each task prints its pictures whole; the tasks' lines together name every picture once.
    std::multiset<std::string> lines;
    for (const auto& l : r.lines()) lines.insert(l);
    std::multiset<std::string> pictures;
    for (const auto& name : want) pictures.insert("picture: " + path("out/" + name));
    EXPECT_EQ(lines, pictures);
    for (const auto& m : molecules) {
        const std::string stem = fs::path(m).stem().string();
        SCOPED_TRACE(stem);
        ASSERT_EQ(molhost({"spacefill", m, "--png", path("alone.png")}, dir_).status, 0);
        EXPECT_EQ(testkit::slurp(path("out/" + stem + ".png")), testkit::slurp(path("alone.png")));
    }

    // One name that is no file: its task fails, the others' pictures are made, and parallel
    // gives the count of failed tasks.
    fs::remove_all(path("out"));
    fs::create_directories(path("out"));
    hostfiles::write_file(path("broken.txt"), CAFFEINE + "\n" + path("missing.cml") + "\n" + WATER + "\n" + ANTHRACENE + "\n");
    const Outcome broken = parallel(path("broken.txt"));
    EXPECT_EQ(broken.status, 1) << broken.err;
    EXPECT_NE(broken.err.find("missing.cml"), std::string::npos) << broken.err;
    EXPECT_EQ(files_in(path("out")), (std::set<std::string>{"caffeine.png", "water.png", "anthracene.png"}));
}

}  // namespace
