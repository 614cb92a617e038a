// molhost spacefill with the real spacefill child on real molecules (CML files of Debian's
// chemical-structures package, /usr/share/chemical-structures): the picture file, the messages
// the program shows, and the DOS current directory it must leave as it found it.
#include <gtest/gtest.h>

#include <png.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "testkit.h"

namespace fs = std::filesystem;

namespace {

// Most tests hand this file to molhost. SetUp asserts that it exists, so a machine without the
// package fails there with a clear reason and not later in a comparison of output.
const std::string TRYPTOPHAN = "/usr/share/chemical-structures/amino_acids/L-tryptophan.cml";

using testkit::Outcome;
using testkit::run;

// Puts "spacefill" in front of the given arguments and runs the host program in cwd. A missing
// child is recorded as a failure but does not stop the run, because gtest's fatal assertions
// cannot be used in a function that returns a value.
Outcome molhost(const std::vector<std::string>& args, const std::string& cwd) {
    if (access(testkit::binary_path("bin/spacefill").c_str(), X_OK) != 0) ADD_FAILURE() << "spacefill is not built";
    std::vector<std::string> all = {"spacefill"};
    all.insert(all.end(), args.begin(), args.end());
    return run(testkit::binary_path("bin/molhost"), all, cwd);
}

struct Picture {
    unsigned width = 0, height = 0;
    size_t lit = 0;  // pixels that are not black
};

// Uses libpng's simplified reading. The version must be set before the begin call, which reads the
// header. The format must be set after it and before PNG_IMAGE_SIZE, which works out the buffer
// size from it. pic is written only when the whole picture has been read.
bool read_png(const std::string& path, Picture& pic) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return false;
    pic.width = image.width;
    pic.height = image.height;
    // Pixels are three bytes each, and one counts as lit when any of them is non-zero: 0, 0, 85
    // adds one, 0, 0, 0 adds none. The count is added to pic.lit, so the caller passes a fresh
    // Picture.
    for (size_t i = 0; i + 2 < pixels.size(); i += 3) pic.lit += (pixels[i] | pixels[i + 1] | pixels[i + 2]) != 0;
    return true;
}

class SpacefillEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        std::string templ = (fs::temp_directory_path() / "spacefill-e2e-XXXXXX").string();
        // mkdtemp replaces the X's in place, so it needs the writable buffer, and templ then holds
        // the real name. dir_ is set only after success, which keeps TearDown from removing a
        // directory that was not made here.
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir_ = templ;
        fs::create_directories(dir_ + "/WORK");
        fs::create_directories(dir_ + "/MOLS");
        ASSERT_TRUE(fs::exists(TRYPTOPHAN)) << "the chemical-structures package provides the test molecule";
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string dir_;
};

// Both cases run without a session file and expect one finished picture. They differ in the
// height: 350 rows with --raw, 465 without it.
TEST_F(SpacefillEndToEnd, ScreenPictureOfARealMoleculeLeavesTheDirectoryAsItWas) {
    struct Case {
        const char* what;
        std::vector<std::string> extra;
        unsigned height;
    };
    const Case cases[] = {
        {"monitor aspect", {}, 465},
        {"raw page, turned, on page 1", {"--raw", "--rotate-y", "90", "--page", "1"}, 350},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string png = dir_ + "/picture.png";
        // Both cases write to the same name. Without this removal, a second run that wrote nothing
        // would pass on the first run's picture.
        fs::remove(png);
        std::vector<std::string> args = {TRYPTOPHAN,   "--png",      png,          "--drive",     "C=" + dir_,
                                         "--start-dir", "C:\\WORK", "--mol-dir", "C:\\MOLS", "--transcript"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        Outcome r = molhost(args, dir_);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("picture: " + png + "\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Type Q to cancel"), std::string::npos);
        EXPECT_NE(r.out.find("The picture will be erased when you continue;"), std::string::npos);
        // The molecule directory was entered and left at start; DOS ends where it began.
        EXPECT_NE(r.out.find("[dos directory C:\\WORK at start, C:\\WORK at the end]"), std::string::npos) << r.out;
        Picture pic;
        ASSERT_TRUE(read_png(png, pic));
        EXPECT_EQ(pic.width, 640u);
        EXPECT_EQ(pic.height, c.height);
        // Fitted to the window, the molecule covers a good part of the screen.
        EXPECT_GT(pic.lit, size_t(pic.width) * pic.height / 10);
        // Drawing on the screen must not leave a plot file behind.
        EXPECT_TRUE(fs::is_empty(dir_ + "/MOLS"));
    }
}

TEST_F(SpacefillEndToEnd, CancelledPictureIsStillHandedBackAndTheMenuLeft) {
    // The key is tied to the text that offers the cancelling, so Q arrives while the picture is
    // being drawn and not at the menu.
    std::ofstream(dir_ + "/cancel.txt") << "choose 1\non \"Type Q to cancel\" key Q\nleave\n";
    Outcome r = molhost({TRYPTOPHAN, "--png", dir_ + "/c.png", "--session", dir_ + "/cancel.txt", "--transcript",
                         "--drive", "C=" + dir_},
                        dir_);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Type Q to cancel"), std::string::npos);
    EXPECT_NE(r.out.find("[restore display 1]"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("[input mode 12: choice -1]"), std::string::npos);
    // No --start-dir is given here, so DOS starts in the root of drive C and must end there.
    EXPECT_NE(r.out.find("[dos directory C:\\ at start, C:\\ at the end]"), std::string::npos);
}

TEST_F(SpacefillEndToEnd, PlotFileGoesToTheMoleculeDirectoryAndDosComesBack) {
    // No plotter is configured: option 4 creates the file and closes it empty.
    std::ofstream(dir_ + "/file.txt") << "choose 4\ntext OUT\nleave\n";
    // The driver test sees spacefill_main return 0 for the same steps, so the status 1 expected
    // below is the host's own verdict on the missing plotter.
    Outcome r = molhost({TRYPTOPHAN, "--session", dir_ + "/file.txt", "--drive", "C=" + dir_, "--start-dir",
                         "C:\\WORK", "--mol-dir", "C:\\MOLS", "--transcript"},
                        dir_);
    // The plot did not reach every sink: the program's two lines, then what was not done.
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.out.find("** Plotter not connected **"), std::string::npos) << r.out;
    // This must be fatal: file_size throws when the file is missing.
    ASSERT_TRUE(fs::exists(dir_ + "/MOLS/OUT.PLT"));
    EXPECT_EQ(fs::file_size(dir_ + "/MOLS/OUT.PLT"), 0u);
    EXPECT_NE(r.out.find("[dos directory C:\\WORK at start, C:\\WORK at the end]"), std::string::npos);
    EXPECT_EQ(r.err, "** Plotter not connected **\nReconfigure if output to plotter desired\nmolhost: " + dir_ +
                         "/file.txt: not everything done: no plotter is connected to the port the host reports\n");
}

TEST_F(SpacefillEndToEnd, BadMoleculeDirectoryEndsTheChildWithItsMessages) {
    Outcome r = molhost({TRYPTOPHAN, "--png", dir_ + "/x.png", "--drive", "C=" + dir_, "--start-dir", "C:\\WORK",
                         "--mol-dir", "C:\\NOWHERE", "--transcript"},
                        dir_);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("*** ERROR: Path to molecules is bad ***"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Use CONFIGURE SYSTEM to change it"), std::string::npos);
    EXPECT_NE(r.out.find("[dos directory C:\\WORK at start, C:\\WORK at the end]"), std::string::npos);
    // The whole text is compared, so the order counts too: the failed path setting, the program's
    // two lines, then the host's reason for the missing picture.
    EXPECT_EQ(r.err,
              "*** ERROR SETTING PATH ***\n*** ERROR: Path to molecules is bad ***\nUse CONFIGURE SYSTEM to change it\n"
              "molhost: no picture: the molecule directory could not be used\n");
    EXPECT_FALSE(fs::exists(dir_ + "/x.png"));
}

TEST_F(SpacefillEndToEnd, UsageErrorsAreOneLineAndStatusOne) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // Each entry breaks one rule. The window has X0 = 10 above X1 = 5 while its Y range is valid,
    // and the directory has 3 + 61 = 64 characters, one more than allowed.
    const Case cases[] = {
        {{dir_ + "/none.pdb"}, "molhost: " + dir_ + "/none.pdb: cannot open: No such file or directory\n"},
        {{TRYPTOPHAN, "--window", "10,5,0,100"},
         "molhost: --window '10,5,0,100': expected X0,X1,Y0,Y1 with 0 <= X0 < X1 <= 639 and 0 <= Y0 < Y1 <= 349\n"},
        {{TRYPTOPHAN, "--mol-dir", "C:\\" + std::string(61, 'M')},
         "molhost: --mol-dir 'C:\\" + std::string(61, 'M') + "': a DOS path has at most 63 characters\n"},
        {{TRYPTOPHAN, "--drive", "C=" + dir_ + "/nowhere"},
         "molhost: drive setting 'C=" + dir_ + "/nowhere': " + dir_ + "/nowhere is not a directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        Outcome r = molhost(c.args, dir_);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        // Even the transcript is absent, so nothing but the error line may be printed.
        EXPECT_EQ(r.out, "");
    }
}

// Gives one grey byte per pixel, so the size of the result is width times height. A file that
// cannot be read gives an empty vector, which the caller's size check catches.
std::vector<png_byte> png_pixels(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    image.format = PNG_FORMAT_GRAY;
    std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
    return pixels;
}

// The first picture of the program's life is drawn like every later one. The window starts at
// column 320, so the first line's reset of the line depths (as many columns as the window is
// wide, from column 0) never reaches the sphere: only the depths the program starts with keep
// its top line, which lies behind the picture plane, from being hidden.
TEST_F(SpacefillEndToEnd, TheFirstPictureAfterStartIsTheSameAsTheSecond) {
    std::ofstream(dir_ + "/behind.state") << "window default\n"
                                             "window left_x 320 right_x 639 frame_flag 0\n"
                                             "fit-window\n"
                                             "atype 1.7 C\n"
                                             "molecule behind the picture plane\n"
                                             "atom 0 0 -2 1 12\n"
                                             "end\n";
    // Both pictures must come from one run of the child. In two runs each would be a first
    // picture, and the comparison would prove nothing.
    std::ofstream(dir_ + "/twice.txt") << "choose 1\ncontinue\nchoose 1\ncontinue\nleave\n";
    // Calls run directly because the state file needs the "run" command before the program name,
    // and molhost() puts "spacefill" first.
    Outcome r = run(testkit::binary_path("bin/molhost"),
                    {"run", "spacefill", dir_ + "/behind.state", "--session", dir_ + "/twice.txt", "--png",
                     dir_ + "/p.png", "--raw", "--drive", "C=" + dir_},
                    dir_);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<png_byte> first = png_pixels(dir_ + "/p.png"), second = png_pixels(dir_ + "/p-2.png");
    // --raw keeps the 350 rows, which gives 224000 bytes. Both size checks are fatal because the
    // loop below indexes the two vectors together.
    ASSERT_EQ(first.size(), size_t(640 * 350));
    ASSERT_EQ(second.size(), first.size());
    size_t lit = 0, differ = 0;
    for (size_t i = 0; i < first.size(); ++i) {
        lit += second[i] != 0;
        differ += first[i] != second[i];
    }
    // Two black pictures would also be equal, so the second one must first show that the sphere
    // was drawn.
    EXPECT_GT(lit, size_t(10000));
    EXPECT_EQ(differ, 0u);
}

TEST_F(SpacefillEndToEnd, ProgramStartedByHandSaysSoAndEnds) {
    // Starts the child directly, with no host to attach to. It must end with the message and not
    // wait for one.
    Outcome r = run(testkit::binary_path("bin/spacefill"), {}, dir_);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "spacefill: this program must be started by the host program (molhost), not on its own\n");
}

}  // namespace
