// The bash completion the build makes from the command definitions (molhost.bash-completion),
// run by bash as its completion runs it: for the line typed so far, the words it offers. The
// files it offers are those of a folder made for each test.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "testkit.h"

namespace fs = std::filesystem;

namespace {

using testkit::Outcome;

// bash's own word breaks, and the same without "=" (as some users set them).
const std::string BREAKS = " \t\n\"'><=;|&(:";
const std::string BREAKS_WITHOUT_EQUALS = " \t\n\"'><;|&(:";

class BashCompletion : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("molhost-completion-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "mols");
        std::ofstream(dir_ / "a.pdb") << "";
        std::ofstream(dir_ / "b.cml") << "";
    }
    void TearDown() override { fs::remove_all(dir_); }

    // What the completion offers for line (the cursor at its end), sorted.
    std::vector<std::string> offered(const std::string& line, const std::string& breaks = BREAKS) {
        const std::string script =
            ". \"$1\" && COMP_LINE=$2 && COMP_POINT=${#COMP_LINE} && COMP_WORDBREAKS=$3 && _molhost && "
            "for w in \"${COMPREPLY[@]}\"; do printf '%s\\n' \"$w\"; done";
        Outcome r = testkit::run("/bin/bash", {"-c", script, "bash", testkit::binary_path("molhost.bash-completion"), line,
                                               breaks},
                                 dir_.string());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        std::vector<std::string> words = r.lines();
        std::sort(words.begin(), words.end());
        return words;
    }

    fs::path dir_;
};

using Words = std::vector<std::string>;

TEST_F(BashCompletion, OffersCommandsOptionsAndTheirValues) {
    struct Case {
        std::string line;
        Words words;
        std::string breaks = BREAKS;
    };
    const Case cases[] = {
        {"molhost ", {"measure", "plot", "run", "spacefill", "summary", "window"}},
        {"molhost sp", {"spacefill"}},
        {"molhost --v", {"--version"}},
        {"molhost spacefill --mo", {"--mode", "--mol-dir"}},
        // The words the option's check allows.
        {"molhost plot --mode s", {"side", "stereo"}},
        {"molhost spacefill --mode=st", {"stereo"}},
        {"molhost spacefill --mode=st", {"--mode=stereo"}, BREAKS_WITHOUT_EQUALS},
        // Files, and folders for a file to go in.
        {"molhost spacefill a", {"a.pdb"}},
        {"molhost spacefill --png m", {"mols"}},
        {"molhost window --shot b", {"b.cml"}},
        // A drive: folders after the letter.
        {"molhost spacefill --drive C=mo", {"mols"}},
        {"molhost spacefill --drive C=mo", {"C=mols"}, BREAKS_WITHOUT_EQUALS},
        {"molhost window --drive D=m", {"mols"}},
        // run's first positional is the program; an option's value is not one.
        {"molhost run ", {"measure", "spacefill"}},
        {"molhost run --session a.pdb s", {"spacefill"}},
        {"molhost run --drive C=mols s", {"spacefill"}},
        {"molhost run spacefill ", {"a.pdb", "b.cml", "mols"}},
        // A number offers nothing; a value that looks like an option is still the value.
        {"molhost spacefill --rotate-x ", {}},
        {"molhost spacefill --rotate-x -30 a", {"a.pdb"}},
        // The window's own options, which molhost hands on to it.
        {"molhost window --sc", {"--scale"}},
        {"molhost window --settings a", {"a.pdb"}},
        // A measurement takes atoms until the next option.
        {"molhost measure a.pdb --distance 1:1 1:2 --t", {"--torsion", "--transcript", "--translate"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(offered(c.line, c.breaks), c.words);
    }
}

// Every option that a command's --help lists is offered after "-", the window's too.
TEST_F(BashCompletion, OffersEveryOptionThatHelpLists) {
    for (const std::string command : {"summary", "spacefill", "measure", "plot", "run", "window"}) {
        SCOPED_TRACE(command);
        Outcome help = testkit::run(testkit::binary_path("bin/molhost"), {command, "--help"});
        ASSERT_EQ(help.status, 0) << help.err;
        Words listed;
        std::istringstream in(help.out);
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("  -", 0) != 0) continue;
            std::stringstream names(line.substr(2, line.find(' ', 2) - 2));
            for (std::string name; std::getline(names, name, ',');) listed.push_back(name);
        }
        std::sort(listed.begin(), listed.end());
        ASSERT_GE(listed.size(), 2u);
        Words all = offered("molhost " + command + " -");
        EXPECT_TRUE(std::includes(all.begin(), all.end(), listed.begin(), listed.end()))
            << testing::PrintToString(listed) << " not all in " << testing::PrintToString(all);
    }
}

}  // namespace
