// molhost's command line, through the molhost binary: --version, mistyped commands, the view
// options that spacefill, plot and run share, --scale, --each with -j, --format and standard
// input, the order of several files in the picture, and the manual page made from the help.
// Molecules: CML files of Debian's chemical-structures package and data/default.pdb.
#include <gtest/gtest.h>

#include <png.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "testkit.h"

namespace fs = std::filesystem;

namespace {

using testkit::Outcome;

// The file paths below are built by plain concatenation, so the trailing slash must stay. This
// constant must also stay first, because constants in one source file are initialised in the order
// they are declared.
const std::string STRUCTURES = "/usr/share/chemical-structures/";
const std::string CAFFEINE = STRUCTURES + "polycyclic_aromatics/caffeine.cml";
const std::string ANTHRACENE = STRUCTURES + "polycyclic_aromatics/anthracene.cml";
const std::string WATER = STRUCTURES + "water/water.cml";

// Runs the built binary with cwd as its current directory, so relative output names land there.
// The default input is /dev/null, so a command that reads standard input meets its end at once
// instead of waiting.
Outcome molhost(const std::vector<std::string>& args, const std::string& cwd = ".",
                const std::string& input = "/dev/null") {
    return testkit::run(testkit::binary_path("bin/molhost"), args, cwd, input);
}

// Binary mode keeps the bytes exact for comparing pictures. A file that cannot be opened gives an
// empty string, not an error, so callers that compare two files check the exit status of the runs
// first.
std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Decoded pixels, three bytes each, row after row with no padding. With a width of 640, pixel
// (2,1) starts at byte (640 + 2) * 3 = 1926. Neither accessor checks its range, so x and y must
// lie inside the picture.
struct Picture {
    unsigned width = 0, height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* at(unsigned x, unsigned y) const { return &rgb[(size_t(y) * width + x) * 3]; }
    // Black counts as background: a pixel is lit as soon as one of its three channels is not zero.
    bool lit(unsigned x, unsigned y) const {
        const uint8_t* p = at(x, y);
        return (p[0] | p[1] | p[2]) != 0;
    }
};

// Uses libpng's simplified interface, whose order is fixed: begin reads the header, then the
// wanted format is set, then finish decodes. The result is true only if both stages succeed, so
// pic is to be used only after a true result.
bool read_png(const std::string& path, Picture& pic) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    // PNG_IMAGE_SIZE works from the format as well as the width and height, so the buffer can be
    // sized only after the format is set. The row stride of 0 passed to finish below means tightly
    // packed rows, as Picture expects.
    pic.rgb.assign(PNG_IMAGE_SIZE(image), 0);
    pic.width = image.width;
    pic.height = image.height;
    return png_image_finish_read(&image, nullptr, pic.rgb.data(), 0, nullptr) != 0;
}

// Gives each test a fresh directory of its own, removed with its contents afterwards. Tests can
// therefore use the same short file names, and can take an empty directory as proof that a command
// wrote nothing.
class MolhostCli : public ::testing::Test {
protected:
    void SetUp() override {
        std::string templ = (fs::temp_directory_path() / "molhost-cli-XXXXXX").string();
        // mkdtemp writes the chosen name over the six X characters in place, so it needs a
        // writable string, and dir_ can be set only after the call.
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir_ = templ;
        // A fatal failure in SetUp keeps the test body from running, so a machine without the
        // package reports the absent file and not a string of odd command errors.
        for (const auto& f : {CAFFEINE, ANTHRACENE, WATER})
            ASSERT_TRUE(fs::exists(f)) << "the chemical-structures package provides " << f;
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    std::string dir_;
};

TEST_F(MolhostCli, VersionIsTheProjectVersion) {
    Outcome r = molhost({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("molhost ") + MOLSUITE_VERSION + "\n");
    EXPECT_EQ(r.err, "");
}

// Compares the whole of standard error, so wording and punctuation count. A name close to a real
// command gets one suggestion, even when only its case differs; "draw" is close to none and gets
// the full list, and an empty command line has a message of its own.
TEST_F(MolhostCli, AMistypedCommandIsNamedWithTheNearestOne) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"spacefil", "x.pdb"}, "molhost: unknown command 'spacefil'; did you mean 'spacefill'?\n"},
        {{"sumary"}, "molhost: unknown command 'sumary'; did you mean 'summary'?\n"},
        {{"Plot", "x.pdb", "--plt", "x.PLT"}, "molhost: unknown command 'Plot'; did you mean 'plot'?\n"},
        {{"wndow"}, "molhost: unknown command 'wndow'; did you mean 'window'?\n"},
        {{"draw", "x.pdb"}, "molhost: unknown command 'draw'; the commands are summary, spacefill, measure, plot, run, window\n"},
        {{}, "molhost: no command given; the commands are summary, spacefill, measure, plot, run, window (molhost --help tells what each does)\n"},
    };
    for (const Case& c : cases) {
        // The case without arguments has no args[0] to name it by.
        SCOPED_TRACE(c.args.empty() ? "no arguments" : c.args[0]);
        Outcome r = molhost(c.args, dir_);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
    // An option before the command is the parser's to name; its value is no command.
    Outcome early = molhost({"--format", "pdb", "summary"}, dir_);
    EXPECT_EQ(early.status, 1);
    EXPECT_EQ(early.err.find("unknown command"), std::string::npos) << early.err;
    // Every run above had dir_ as its current directory, so this one check covers them all,
    // including the relative x.PLT asked for by the mistyped "Plot".
    EXPECT_TRUE(fs::is_empty(dir_));
    Outcome help = molhost({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("spacefill"), std::string::npos);
}

// Crosses 12 bad values with 3 commands, 36 runs in all. Each command is valid by itself, so the
// option added at its end is the one reason to fail. The window values are, in turn, one number
// short, one column past 639, in reversed order, and too large for a 64-bit integer.
TEST_F(MolhostCli, BadViewOptionsAreRefusedByEveryPictureCommand) {
    struct Bad {
        std::string option, value, says;
    } bad[] = {
        {"--rotate-x", "inf", "not a finite number of degrees"},
        {"--rotate-y", "nan", "not a finite number of degrees"},
        {"--rotate-z", "1e999", "not a finite number of degrees"},
        {"--rotate-x", "ten", "not a finite number of degrees"},
        {"--window", "0,639,0", "expected X0,X1,Y0,Y1"},
        {"--window", "0,640,0,349", "expected X0,X1,Y0,Y1"},
        {"--window", "10,5,0,349", "expected X0,X1,Y0,Y1"},
        {"--window", "0,99999999999999999999,0,349", "expected X0,X1,Y0,Y1"},
        {"--image-offset", "640", "--image-offset"},
        {"--scale", "0", "--scale"},
        {"--scale", "9", "--scale"},
        {"--mode", "double", "--mode"},
    };
    // The stream is a temporary, destroyed at the end of the statement, so the session file is
    // complete and closed before molhost reads it.
    std::ofstream(path("s.txt")) << "choose 1\ncontinue\nleave\n";
    const std::vector<std::vector<std::string>> commands = {
        {"spacefill", CAFFEINE, "--png", path("p.png")},
        {"plot", CAFFEINE, "--plt", path("P.PLT"), "--png", path("p.png")},
        {"run", "spacefill", CAFFEINE, "--session", path("s.txt"), "--png", path("p.png")},
    };
    for (const auto& command : commands) {
        for (const Bad& b : bad) {
            SCOPED_TRACE(command[0] + " " + b.option + " " + b.value);
            std::vector<std::string> args = command;
            args.push_back(b.option);
            args.push_back(b.value);
            Outcome r = molhost(args, dir_);
            EXPECT_EQ(r.status, 1);
            // Searching backwards from position 0 can match only at the very start, so this tests
            // a prefix: nothing may be printed ahead of the program's name.
            EXPECT_EQ(r.err.rfind("molhost: ", 0), 0u) << r.err;
            EXPECT_NE(r.err.find(b.says), std::string::npos) << r.err;
            // The commands share these two paths and nothing removes the files in between, so a
            // file left by one run would fail the later ones as well.
            EXPECT_FALSE(fs::exists(path("p.png")));
            EXPECT_FALSE(fs::exists(path("P.PLT")));
        }
    }
}

// The DOS options are taken and checked alike by every command that has them: a molecule
// directory longer than a DOS path is refused before the program starts, and --drive takes one
// value, so that the files may follow it.
TEST_F(MolhostCli, DosOptionsAreTakenAndCheckedAlikeBySpacefillAndRun) {
    std::ofstream(path("s.txt")) << "choose 1\ncontinue\nleave\n";
    const std::vector<std::vector<std::string>> commands = {
        {"spacefill", "--png", path("p.png")},
        {"run", "spacefill", "--session", path("s.txt"), "--png", path("p.png")},
    };
    const std::string too_long = "C:\\" + std::string(61, 'M');  // 64 characters
    for (const auto& command : commands) {
        SCOPED_TRACE(command[0]);
        std::vector<std::string> args = command;
        args.insert(args.end(), {CAFFEINE, "--mol-dir", too_long, "--transcript"});
        Outcome r = molhost(args, dir_);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "molhost: --mol-dir '" + too_long + "': a DOS path has at most 63 characters\n");
        EXPECT_EQ(r.out, "") << "the program was not started";

        // 63 characters are a DOS path: the program starts with it (and finds no such directory).
        args = command;
        args.insert(args.end(), {CAFFEINE, "--mol-dir", too_long.substr(0, 63), "--transcript"});
        r = molhost(args, dir_);
        EXPECT_NE(r.out.find("[host settings: "), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("at most 63"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(path("p.png")));

        args = command;
        args.insert(args.end(), {"--drive", "C=" + dir_, CAFFEINE});
        r = molhost(args, dir_);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(fs::remove(path("p.png")));
    }
}

// First compares spacefill with run under the same view options, then checks that plot files react
// to the view.
TEST_F(MolhostCli, PlotAndRunTurnTheViewAsSpacefillDoes) {
    // run with spacefill's default session draws the picture spacefill draws, view options and all.
    std::ofstream(path("s.txt")) << "choose 1\ncontinue\nleave\n";
    const std::vector<std::string> view = {"--rotate-y", "90", "--rotate-x", "30", "--mode", "stereo", "--image-offset", "150"};
    std::vector<std::string> a = {"spacefill", CAFFEINE, "--png", path("a.png")};
    std::vector<std::string> b = {"run", "spacefill", CAFFEINE, "--session", path("s.txt"), "--png", path("b.png")};
    a.insert(a.end(), view.begin(), view.end());
    b.insert(b.end(), view.begin(), view.end());
    Outcome ra = molhost(a, dir_), rb = molhost(b, dir_);
    ASSERT_EQ(ra.status, 0) << ra.err;
    ASSERT_EQ(rb.status, 0) << rb.err;
    // Compares the PNG files byte for byte, which is stricter than comparing pixels: the encoding
    // has to agree too.
    EXPECT_EQ(file_text(path("a.png")), file_text(path("b.png")));
    Outcome plain = molhost({"spacefill", CAFFEINE, "--png", path("c.png")}, dir_);
    ASSERT_EQ(plain.status, 0) << plain.err;
    // Without this, the equality above would also hold if both commands ignored the view options.
    EXPECT_NE(file_text(path("a.png")), file_text(path("c.png")));

    // The plot file follows the view: a full turn is no turn, a quarter turn and a window are.
    struct Case {
        std::string name;
        std::vector<std::string> view;
        // Whether the plot file must equal PLAIN.PLT byte for byte. False demands a difference, so
        // an option without effect fails the test.
        bool same_as_plain;
    } cases[] = {
        {"PLAIN", {}, true},
        {"FULL", {"--rotate-y", "360"}, true},
        {"QUARTER", {"--rotate-y", "90"}, false},
        {"WINDOW", {"--window", "100,500,50,300"}, false},
        {"SIDE", {"--mode", "side"}, false},
    };
    // PLAIN has to come first, since the later cases read the file it writes. Its own comparison
    // is of that file with itself.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"plot", CAFFEINE, "--plt", path(c.name + ".PLT")};
        args.insert(args.end(), c.view.begin(), c.view.end());
        Outcome r = molhost(args, dir_);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(file_text(path(c.name + ".PLT")) == file_text(path("PLAIN.PLT")), c.same_as_plain);
    }
}

// --drive takes one mapping: the words after it are the command's files again.
TEST_F(MolhostCli, ADriveTakesOneWordAndTheFilesFollow) {
    std::ofstream(path("s.txt")) << "choose 1\ncontinue\nleave\n";
    const std::vector<std::vector<std::string>> commands = {
        {"spacefill", "--drive", "C=" + dir_, CAFFEINE, "--png", path("spacefill.png")},
        {"run", "spacefill", "--drive", "C=" + dir_, CAFFEINE, "--session", path("s.txt"), "--png", path("run.png")},
    };
    for (const auto& args : commands) {
        SCOPED_TRACE(args[0]);
        Outcome r = molhost(args, dir_);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(fs::exists(path(args[0] + ".png")));
    }
}

// Covers the three commands that take --png here, each with valid input, so that the target is the
// only thing wrong.
TEST_F(MolhostCli, APictureThatCannotBeWrittenFailsTheCommand) {
    std::ofstream(path("s.txt")) << "choose 1\ncontinue\nleave\n";
    // Lies inside the test's own directory, but its parents are not created, so opening it for
    // writing must fail.
    const std::string nowhere = path("no/such/dir/p.png");
    const std::vector<std::vector<std::string>> commands = {
        {"spacefill", WATER, "--png", nowhere},
        {"run", "spacefill", WATER, "--session", path("s.txt"), "--png", nowhere},
        {"plot", WATER, "--plt", path("P.PLT"), "--png", nowhere},
    };
    for (const auto& args : commands) {
        SCOPED_TRACE(args[0]);
        Outcome r = molhost(args, dir_);
        EXPECT_EQ(r.status, 1);
        // Said before anything runs: the picture would be written beside its target.
        EXPECT_NE(r.err.find("molhost: --png " + nowhere + ": there is no directory"), std::string::npos) << r.err;
        // Only the plot command asks for P.PLT, and its path is writable. Its absence there shows
        // that the bad --png path stopped the command before the plot file was made.
        EXPECT_FALSE(fs::exists(path("P.PLT"))) << "no plot file after a failed run";
    }
}

// Draws the same molecule at scale 1 and at the wanted scale, then checks that pixel (x,y) of the
// large picture equals pixel (x/scale, y/scale) of the small one. At scale 3 the large pixel (7,4)
// must match the small pixel (2,1).
TEST_F(MolhostCli, ScaleEnlargesEveryPixelIntoASquare) {
    struct Case {
        std::vector<std::string> extra;
        // The expected size is the scale times 640 by 465, or 640 by 350 with --raw: 2 * 465 = 930
        // and 3 * 350 = 1050.
        unsigned scale, width, height;
    } cases[] = {
        {{"--scale", "2"}, 2, 1280, 930},
        {{"--raw", "--scale", "3"}, 3, 1920, 1050},
        {{"--scale", "1"}, 1, 640, 465},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        // Looks only at the first extra argument, so a case with --raw must put it first. The
        // small picture needs the same flag, or the two would differ in height by more than the
        // scale.
        bool raw = c.extra[0] == "--raw";
        std::vector<std::string> small = {"spacefill", CAFFEINE, "--png", path("small.png")};
        if (raw) small.push_back("--raw");
        std::vector<std::string> large = {"spacefill", CAFFEINE, "--png", path("large.png")};
        large.insert(large.end(), c.extra.begin(), c.extra.end());
        ASSERT_EQ(molhost(small, dir_).status, 0);
        Outcome r = molhost(large, dir_);
        ASSERT_EQ(r.status, 0) << r.err;
        Picture s, l;
        ASSERT_TRUE(read_png(path("small.png"), s));
        ASSERT_TRUE(read_png(path("large.png"), l));
        ASSERT_EQ(l.width, c.width);
        ASSERT_EQ(l.height, c.height);
        // Checked before the loop because at() has no range check: it keeps x / scale inside the
        // small picture's rows.
        ASSERT_EQ(s.width * c.scale, l.width);
        // Mismatches are counted and reported once. An expectation for each pixel could print over
        // a million failures for the 1280 by 930 picture.
        size_t differ = 0;
        for (unsigned y = 0; y < l.height; ++y)
            for (unsigned x = 0; x < l.width; ++x) differ += std::memcmp(l.at(x, y), s.at(x / c.scale, y / c.scale), 3) != 0;
        EXPECT_EQ(differ, 0u);
    }
}

TEST_F(MolhostCli, SeveralFilesStandInTheOrderGivenAndCentred) {
    Outcome r = molhost({"spacefill", CAFFEINE, ANTHRACENE, WATER, "--png", path("row.png"), "--raw"}, dir_);
    ASSERT_EQ(r.status, 0) << r.err;
    Picture p;
    ASSERT_TRUE(read_png(path("row.png"), p));
    // Columns that show anything, and where each file's own colours are: caffeine's nitrogen is
    // blue (0,0,AA), water's oxygen red (AA,0,0), and caffeine's oxygens are red too, so the red
    // furthest right is water's.
    int left = 640, right = -1, blue_right = -1, red_right = -1;
    for (unsigned y = 0; y < p.height; ++y)
        for (unsigned x = 0; x < p.width; ++x) {
            if (!p.lit(x, y)) continue;
            left = std::min(left, int(x));
            right = std::max(right, int(x));
            const uint8_t* c = p.at(x, y);
            if (c[0] == 0 && c[1] == 0 && c[2] == 0xAA) blue_right = std::max(blue_right, int(x));
            if (c[0] == 0xAA && c[1] == 0 && c[2] == 0) red_right = std::max(red_right, int(x));
        }
    ASSERT_GE(right, 0) << "nothing drawn";
    // With equal margins, left + right is 0 + 639: a row from column 100 to column 539 gives
    // exactly 639. The tolerance of 4 on the sum lets the middle be off by two columns.
    EXPECT_NEAR(left + right, 639, 4) << "the row is centred in the window: " << left << " to " << right;
    // Column 320 is the middle of the 640, and 480 marks the last quarter.
    EXPECT_LT(blue_right, 320) << "caffeine stands on the left";
    EXPECT_GT(red_right, 480) << "water stands on the right";

    // Given the other way round, the row turns round with it.
    r = molhost({"spacefill", WATER, ANTHRACENE, CAFFEINE, "--png", path("back.png"), "--raw"}, dir_);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(read_png(path("back.png"), p));
    int blue_left = 640;
    for (unsigned y = 0; y < p.height; ++y)
        for (unsigned x = 0; x < p.width; ++x) {
            const uint8_t* c = p.at(x, y);
            if (c[0] == 0 && c[1] == 0 && c[2] == 0xAA) blue_left = std::min(blue_left, int(x));
        }
    // Uses the leftmost blue pixel, where the first picture used the rightmost, so that all of the
    // blue has to lie in the right half.
    EXPECT_GT(blue_left, 320) << "caffeine stands on the right";
}

// With --each, the name given to --png or --plt supplies only the directory and the extension, and
// the stem comes from each input file: out/x.png and caffeine.cml give out/caffeine.png.
TEST_F(MolhostCli, EachMakesOnePicturePerFileNamedAfterIt) {
    fs::create_directories(path("out"));
    Outcome r = molhost({"spacefill", CAFFEINE, WATER, ANTHRACENE, "--each", "-j", "2", "--png", path("out/x.png")}, dir_);
    ASSERT_EQ(r.status, 0) << r.err;
    // Each run's lines whole, in the order of the files.
    EXPECT_EQ(r.out, "picture: " + path("out/caffeine.png") + "\npicture: " + path("out/water.png") + "\npicture: " +
                         path("out/anthracene.png") + "\n");
    // Directories are listed in no fixed order, so the names go into a set. Comparing the whole
    // set also shows that no out/x.png was made.
    std::set<std::string> made;
    for (const auto& e : fs::directory_iterator(path("out"))) made.insert(e.path().filename().string());
    EXPECT_EQ(made, (std::set<std::string>{"caffeine.png", "water.png", "anthracene.png"}));
    // The picture of one file is the picture of that file alone.
    ASSERT_EQ(molhost({"spacefill", WATER, "--png", path("water.png")}, dir_).status, 0);
    EXPECT_EQ(file_text(path("out/water.png")), file_text(path("water.png")));

    // The default name is the file's own, in the current directory; plot names its plot files.
    r = molhost({"plot", CAFFEINE, WATER, "--each", "--plt", "P.PLT", "-j", "2"}, dir_);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_GT(fs::file_size(path("caffeine.PLT")), 0u);
    EXPECT_GT(fs::file_size(path("water.PLT")), 0u);
    EXPECT_FALSE(fs::exists(path("P.PLT")));
}

// The first part puts a bad file between two good ones and lets all three run at once: both good
// pictures must appear, yet the exit status is 1. The second part lists command lines that must be
// refused with no picture made.
TEST_F(MolhostCli, EachReportsTheFilesThatFailedAndMakesTheRest) {
    std::ofstream(path("broken.cml")) << "not a molecule\n";
    // No --png is given, so the pictures take the input files' stems and land in the current
    // directory.
    Outcome r = molhost({"spacefill", CAFFEINE, path("broken.cml"), WATER, "--each", "-j", "3"}, dir_);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(fs::exists(path("caffeine.png")));
    EXPECT_TRUE(fs::exists(path("water.png")));
    EXPECT_FALSE(fs::exists(path("broken.png")));
    EXPECT_NE(r.err.find("molhost: " + path("broken.cml") + ": "), std::string::npos) << r.err;
    // Comes in addition to the file's own message: a closing line counts the failures and names
    // them.
    EXPECT_NE(r.err.find("molhost: 1 of 3 files failed: " + path("broken.cml") + "\n"), std::string::npos) << r.err;

    // Refused before anything runs.
    fs::create_directories(path("a"));
    // Has the same stem as WATER in another directory, so that with --each both would be written
    // to one water.png.
    fs::copy_file(WATER, path("a/water.cml"));
    struct Case {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{"spacefill", WATER, path("a/water.cml"), "--each", "--png", path("w.png")}, "would both write " + path("water.png")},
        {{"spacefill", "-", "--each", "--format", "cml"}, "standard input (-) has no name"},
        {{"spacefill", WATER, "-j", "2"}, "--jobs requires --each"},
        {{"spacefill", WATER, "--each", "-j", "0"}, "--jobs"},
        {{"plot", WATER, CAFFEINE, "--each", "-j", "2", "--port", "/dev/null"}, "one plot at a time"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        // The first run made this picture, so it has to go before its absence can prove anything.
        // Removing a file that does not exist is no error for fs::remove.
        fs::remove(path("water.png"));
        Outcome bad = molhost(c.args, dir_);
        EXPECT_EQ(bad.status, 1);
        EXPECT_NE(bad.err.find(c.says), std::string::npos) << bad.err;
        EXPECT_FALSE(fs::exists(path("water.png")));
    }
}

// Takes the summary of default.pdb, read by its own name, as the reference. Each successful case
// must print the same text except for the title, and each failing case must name the right cause
// without showing a temporary path.
TEST_F(MolhostCli, FormatAndStandardInputReadWhatTheNameDoesNotSay) {
    // data/default.pdb without its TITLE record, so that each molecule is named after the file
    // as molhost was given it.
    const std::string pdb = path("default.pdb");
    {
        // The inner block closes both streams at its end, so the filtered file is fully written
        // before it is copied and read below.
        std::ifstream in(testkit::source_path("data/default.pdb"));
        std::ofstream out(pdb);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("TITLE", 0) != 0) out << line << "\n";
    }
    // Holds the same PDB records as default.pdb; only the name gives no hint of the format.
    fs::copy_file(pdb, path("caffeine"));
    Outcome by_name = molhost({"summary", pdb}, dir_);
    ASSERT_EQ(by_name.status, 0) << by_name.err;

    // A private temporary directory for the copies, which must be empty again after each run.
    fs::create_directories(path("tmp"));
    const char* old_tmp = std::getenv("TMPDIR");
    // Copied at once, because the setenv call below may invalidate the pointer from getenv.
    // Afterwards old_tmp serves only to tell whether the variable was set at all.
    std::string saved = old_tmp ? old_tmp : "";
    setenv("TMPDIR", path("tmp").c_str(), 1);
    struct Case {
        std::string what;
        std::vector<std::string> args;
        std::string input;
        int status;
        // For status 0, the title fragment that must stand in the output; otherwise, a part of the
        // expected error message.
        std::string title_or_error;
    } cases[] = {
        {"a file without extension", {"summary", "caffeine", "--format", "pdb"}, "/dev/null", 0, ", caffeine ("},
        {"a leading dot, upper case", {"summary", "caffeine", "--format", ".PDB"}, "/dev/null", 0, ", caffeine ("},
        {"standard input", {"summary", "-", "--format", "pdb"}, pdb, 0, ", stdin ("},
        {"standard input after a file", {"summary", WATER, "-", "--format", "pdb"}, pdb, 1, "molhost: " + WATER + ": "},
        {"no format for standard input", {"summary", "-"}, pdb, 1, "standard input (-) needs --format EXT"},
        {"standard input twice", {"summary", "-", "-", "--format", "pdb"}, pdb, 1, "read only once"},
        {"empty standard input", {"summary", "-", "--format", "pdb"}, "/dev/null", 1, "molhost: standard input: the file is empty\n"},
        {"a missing file", {"summary", "nothere", "--format", "pdb"}, "/dev/null", 1, "molhost: nothere: cannot open"},
        {"a format that is no name", {"summary", "caffeine", "--format", "../pdb"}, "/dev/null", 1, "expected a file extension"},
        {"no name at all without format", {"summary", "caffeine"}, "/dev/null", 1, "molhost: caffeine: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome r = molhost(c.args, dir_, c.input);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.status == 0) {
            EXPECT_EQ(r.err, "");
            EXPECT_NE(r.out.find(c.title_or_error), std::string::npos) << r.out;
            // The same molecule as by its own name, only the title differs.
            std::string same = by_name.out;
            const std::string title = ", default.pdb (";
            ASSERT_NE(same.find(title), std::string::npos) << same;
            // Puts the case's title into the reference, so ", default.pdb (" becomes ", stdin ("
            // for standard input, and the complete outputs can then be compared.
            same.replace(same.find(title), title.size(), c.title_or_error);
            EXPECT_EQ(r.out, same);
        } else {
            EXPECT_NE(r.err.find(c.title_or_error), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find(path("tmp")), std::string::npos) << "the temporary name is not shown: " << r.err;
        }
        // Checked after failing runs too, since an error must not leave a copy behind.
        EXPECT_TRUE(fs::is_empty(path("tmp"))) << "a temporary file was left behind";
    }
    // A picture from standard input, as every picture command reads it.
    Outcome pic = molhost({"spacefill", "-", "--format", "cml", "--png", path("w.png")}, dir_, WATER);
    EXPECT_EQ(pic.status, 0) << pic.err;
    EXPECT_TRUE(fs::exists(path("w.png")));
    EXPECT_TRUE(fs::is_empty(path("tmp")));
    // The environment belongs to the whole test process, so it is put back for the tests that
    // follow: a variable that was not set is removed, not left empty.
    if (old_tmp) setenv("TMPDIR", saved.c_str(), 1);
    else unsetenv("TMPDIR");
}

// What molhost says of a file that loads names the file as the user gave it, whatever format
// --format reads it as, or standard input: a PDB file with alternate locations (pymol-data's
// 3al1.pdb) read by gemmi, an SDF file with an element not known (tests/data/host/broken) read
// by Open Babel and held against our outline. No temporary file is made for either.
TEST_F(MolhostCli, WarningsOfFormatAndStandardInputNameTheUsersFile) {
    const std::string alternates = "/usr/share/pymol/test/dat/3al1.pdb";
    ASSERT_TRUE(fs::exists(alternates)) << "the pymol-data package provides " << alternates;
    const std::string unknown = testkit::source_path("tests/data/host/broken/unknown-element.sdf");
    fs::copy_file(alternates, path("altfile"));
    fs::copy_file(unknown, path("unknown"));
    fs::create_directories(path("tmp"));
    const std::string tmp = "TMPDIR=" + testkit::shell_quoted(path("tmp")) + " ";
    const std::string conformer = ": one conformer is read: 188 other alternate locations left out\n";
    const std::string element = ":5: element 'Qq' is not known: the atom is taken as a dummy atom (Xx)\n";
    const struct Case {
        const char* what;
        std::string command;  // run by sh in the test's directory, $0 molhost
        std::string err;
    } cases[] = {
        {"PDB by --format", "\"$0\" summary altfile --format pdb", "molhost: altfile" + conformer},
        {"PDB on standard input", "\"$0\" summary - --format pdb <altfile", "molhost: standard input" + conformer},
        {"PDB piped", "cat altfile | \"$0\" summary - --format pdb", "molhost: standard input" + conformer},
        {"SDF by --format", "\"$0\" summary unknown --format sdf", "molhost: unknown" + element},
        {"SDF on standard input", "\"$0\" summary - --format sdf <unknown", "molhost: standard input" + element},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome r = testkit::run("/bin/sh", {"-c", tmp + c.command, testkit::binary_path("bin/molhost")}, dir_);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_TRUE(fs::is_empty(path("tmp")));
    }
}

// Standard input is read into memory up to 512 MiB: a stream of 600 MiB is refused as soon as
// the byte past the bound comes, before its writer is done (the writer finds the pipe closed),
// and nothing of it is written to TMPDIR, whatever the format. Exactly 512 MiB is no refusal
// of standard input (the reader then says what it makes of the text).
TEST_F(MolhostCli, StandardInputBeyondTheBoundIsRefusedWithoutAByteInTmpdir) {
    fs::create_directories(path("tmp"));
    const std::string refusal =
        "molhost: standard input: more than 512 MiB: not a molecule file the host can hold; nothing was loaded\n";
    const struct Case {
        const char* format;
        const char* bytes;
        bool cut;  // the writer has more to write than the bound and the pipe hold
    } cases[] = {{"pdb", "629145600", true}, {"sdf", "629145600", true}, {"state", "629145600", true},
                 {"pdb", "536870913", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + ", " + c.bytes + " bytes");
        fs::remove(path("writer"));
        // The writer notes its own end: not 0 when it was cut off.
        const std::string script = "{ head -c \"$2\" /dev/zero; echo $? >writer; } | TMPDIR=" +
                                   testkit::shell_quoted(path("tmp")) + " \"$0\" summary - --format \"$1\"";
        Outcome r = testkit::run("/bin/sh", {"-c", script, testkit::binary_path("bin/molhost"), c.format, c.bytes}, dir_);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, refusal);
        EXPECT_TRUE(fs::is_empty(path("tmp"))) << "standard input was written to TMPDIR";
        const std::string writer = file_text(path("writer"));
        EXPECT_NE(writer, "") << "the writer did not end";
        if (c.cut) {
            EXPECT_NE(writer, "0\n") << "molhost read the whole stream";
        }
    }
    // 512 MiB of zeros is one long line that no reader takes for a molecule, but standard input
    // takes it.
    Outcome at_bound = testkit::run(
        "/bin/sh", {"-c", "head -c 536870912 /dev/zero | \"$0\" summary - --format pdb", testkit::binary_path("bin/molhost")},
        dir_);
    EXPECT_EQ(at_bound.status, 1);
    EXPECT_EQ(at_bound.err.find("512 MiB"), std::string::npos) << at_bound.err;
    EXPECT_EQ(at_bound.err.rfind("molhost: standard input", 0), 0u) << at_bound.err;
}

// A host-state file on standard input reads as one by name does, its messages naming standard
// input; its load lines are relative to the current directory.
TEST_F(MolhostCli, AHostStateFileOnStandardInputLoadsRelativeToTheCurrentDirectory) {
    fs::copy_file(WATER, path("water.cml"));
    const std::string state = path("water.state");
    std::ofstream(state) << "load water.cml\n";
    Outcome by_name = molhost({"summary", state}, dir_);
    ASSERT_EQ(by_name.status, 0) << by_name.err;
    Outcome given = molhost({"summary", "-", "--format", "state"}, dir_, state);
    EXPECT_EQ(given.status, 0) << given.err;
    EXPECT_EQ(given.out, by_name.out);
    std::ofstream(path("bad.state")) << "load water.cml\nwindow 1 2\n";
    Outcome bad = molhost({"summary", "-", "--format", "state"}, dir_, path("bad.state"));
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err.rfind("molhost: standard input:2: ", 0), 0u) << bad.err;
}

}  // namespace

namespace {

// The options of one command as its --help lists them ("--png", "-j", "--jobs").
// Standard output that takes no byte (a full device, a closed descriptor) fails the command with
// the cause, whatever was asked: a result that reached nobody is no result. A closed standard
// output is not taken over by a file the run opens either.
TEST_F(MolhostCli, StandardOutputThatTakesNothingFailsTheCommand) {
    const std::string molhost_exe = testkit::binary_path("bin/molhost");
    const std::string pdb = testkit::source_path("data/default.pdb");
    struct Case {
        const char* what;
        std::string args;
        const char* redirect;
        const char* cause;
    } cases[] = {
        {"measure to a full device", "measure " + pdb + " --distance 1:1 1:2", ">/dev/full", "No space left on device"},
        {"measure to a closed descriptor", "measure " + pdb + " --distance 1:1 1:2", ">&-", "Bad file descriptor"},
        {"summary to a full device", "summary " + CAFFEINE, ">/dev/full", "No space left on device"},
        {"help to a full device", "--help", ">/dev/full", "No space left on device"},
        {"runs of --each to a full device", "spacefill --each " + CAFFEINE + " " + WATER + " --png " + path("x.png"),
         ">/dev/full", "No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string err = path("stderr");
        int st = std::system((testkit::shell_quoted(molhost_exe) + " " + c.args + " </dev/null 2>" +
                              testkit::shell_quoted(err) + " " + c.redirect)
                                 .c_str());
        ASSERT_TRUE(WIFEXITED(st));
        EXPECT_EQ(WEXITSTATUS(st), 1);
        const std::string said = file_text(err);
        EXPECT_NE(said.find("molhost: standard output: " + std::string(c.cause) + "\n"), std::string::npos) << said;
    }
}

// The options of one command as its --help lists them ("--png", "-j", "--jobs").
std::vector<std::string> options_in_help(const std::string& help) {
    // Keeps the lines that begin with two spaces and a dash, cuts each at the next space and
    // splits it at the commas: "  -j,--jobs N" gives "-j" and "--jobs". Other lines, such as
    // headings and continued descriptions, are passed over.
    std::vector<std::string> names;
    std::istringstream in(help);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("  -", 0) != 0) continue;
        std::string first = line.substr(2, line.find(' ', 2) == std::string::npos ? std::string::npos : line.find(' ', 2) - 2);
        std::stringstream parts(first);
        for (std::string name; std::getline(parts, name, ',');) names.push_back(name);
    }
    return names;
}

// The page writes its dashes as \-, so "--png" has to be searched for as "\-\-png".
std::string man_escaped(std::string s) {
    std::string out;
    for (char c : s) out += c == '-' ? std::string("\\-") : std::string(1, c);
    return out;
}

// Takes the list of commands from the main help and compares each command's own help with its
// section of the page, so an option that is missing from the page fails here.
TEST(MolhostManPage, SaysWhatEveryCommandsHelpSays) {
    const std::string page = file_text(testkit::binary_path("molhost.1"));
    ASSERT_FALSE(page.empty()) << "the build makes molhost.1";
    EXPECT_NE(page.find(std::string(".TH MOLHOST 1 \"\" \"molhost ") + MOLSUITE_VERSION + "\""), std::string::npos);
    Outcome main_help = molhost({"--help"});
    ASSERT_EQ(main_help.status, 0);
    std::vector<std::string> commands;
    std::istringstream in(main_help.out.substr(main_help.out.find("Subcommands:")));
    // The heading itself is not indented and so is skipped. Each indented line gives the word
    // between column 2 and the next space.
    for (std::string line; std::getline(in, line);)
        if (line.rfind("  ", 0) == 0) commands.push_back(line.substr(2, line.find(' ', 2) - 2));
    EXPECT_EQ(commands, (std::vector<std::string>{"summary", "spacefill", "measure", "plot", "run", "window"}));
    for (const auto& command : commands) {
        SCOPED_TRACE(command);
        Outcome help = molhost({command, "--help"});
        ASSERT_EQ(help.status, 0) << help.err;
        // The command's section, up to the next one.
        size_t at = page.find(".SS \"molhost " + command + " ");
        ASSERT_NE(at, std::string::npos);
        // In the last section no further .SS is found. The length is then far larger than what
        // remains, and substr stops at the end of the page.
        std::string section = page.substr(at, page.find(".SS", at + 1) - at);
        // Its description, and every option with the text --help gives it.
        EXPECT_NE(section.find(help.out.substr(0, help.out.find('\n'))), std::string::npos);
        std::vector<std::string> options = options_in_help(help.out);
        // An empty list would let the loop below pass without checking anything.
        EXPECT_GE(options.size(), 2u);
        for (const auto& option : options) EXPECT_NE(section.find(man_escaped(option)), std::string::npos) << option;
    }
    // A page groff reads without a warning, where groff is installed.
    if (access("/usr/bin/groff", X_OK) == 0) {
        // -ww turns on all of groff's warnings and -z suppresses the formatted page, so standard
        // error holds only complaints.
        Outcome check = testkit::run("/usr/bin/groff", {"-man", "-Tutf8", "-ww", "-z", testkit::binary_path("molhost.1")});
        EXPECT_EQ(check.status, 0);
        EXPECT_EQ(check.err, "");
    }
}

// The page of an installed tool: the environment, the files and the exit status, the session
// scripts of sessions.md, the peers; and nothing that points into a source tree.
TEST(MolhostManPage, SaysWhatAnInstalledToolsPageSays) {
    const std::string page = file_text(testkit::binary_path("molhost.1"));
    ASSERT_FALSE(page.empty()) << "the build makes molhost.1";
    struct Case {
        const char* section;
        std::vector<std::string> names;
    } cases[] = {
        {"ENVIRONMENT", {"MOLHOST_READ_MEMORY", "MOLHOST_READ_SECONDS", "TMPDIR"}},
        {"FILES", {"PLOT.TAB", "~/.config/molhost/settings", "PREFIX/share/molhost/", "PREFIX/libexec/molhost/"}},
        {"EXIT STATUS", {"molhost run", "(1 after its failure exits, 0 otherwise)"}},
        {"SEE ALSO", {".BR hp2xx (1)", ".BR obabel (1)", ".BR gemmi (1)", ".BR rasmol (1)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        const size_t at = page.find(std::string(".SH ") + c.section + "\n");
        ASSERT_NE(at, std::string::npos);
        const std::string section = page.substr(at, page.find(".SH", at + 1) - at);
        for (const std::string& name : c.names) EXPECT_NE(section.find(man_escaped(name)), std::string::npos) << name;
    }
    // Every kind of line a session script has, as sessions.md lists them.
    const size_t scripts = page.find(".SH SESSION SCRIPTS");
    ASSERT_NE(scripts, std::string::npos);
    const std::string section = page.substr(scripts, page.find(".SH", scripts + 1) - scripts);
    std::istringstream doc(file_text(testkit::source_path("docs/sessions.md")));
    int kinds = 0;
    for (std::string line; std::getline(doc, line);) {
        if (line.rfind("| `", 0) != 0) continue;
        std::string first = line.substr(3, line.find('`', 3) - 3);
        EXPECT_NE(section.find(".TP\n\\fB" + man_escaped(first)), std::string::npos) << first;
        ++kinds;
    }
    EXPECT_GE(kinds, 10);
    for (const char* pointer : {"docs/", "source tree", "README"}) EXPECT_EQ(page.find(pointer), std::string::npos) << pointer;
}

}  // namespace
