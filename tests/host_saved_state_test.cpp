// --save-state: summary, spacefill and plot write the host-state file of exactly what was loaded
// and viewed, and that file gives the same pictures and plots again, byte for byte: the golden
// pictures of caffeine in each image mode (tests/golden) and the golden plot of bromoform
// (tests/data/plotter/bromoform.PLT). Molecules: chemical-structures' caffeine.cml, the host
// fixture bromoform.xyz, pymol-data's 1hpv.pdb.
#include <gtest/gtest.h>

#include <png.h>

#include "tests/host_files_fixture.h"

namespace {

const std::string CAFFEINE = hostfiles::package_file("polycyclic_aromatics/caffeine.cml");

testkit::Outcome molhost(const std::vector<std::string>& args, const std::string& cwd) {
    return testkit::run(testkit::binary_path("bin/molhost"), args, cwd);
}

std::vector<uint8_t> pixels(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    std::vector<uint8_t> rgb;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return rgb;
    image.format = PNG_FORMAT_RGB;
    rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) rgb.clear();
    return rgb;
}

TEST(HostSavedState, ThePictureOfASavedStateIsTheGoldenPictureByteForByte) {
    const std::string dir = hostfiles::scratch_dir();
    struct Case {
        const char* mode;
        const char* golden;
        const char* image_mode;  // as the window record holds it
    } cases[] = {
        {"one", "spacefill_caffeine", "1"},
        {"stereo", "spacefill_caffeine_stereo", "2"},
        {"side", "spacefill_caffeine_side_view", "4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        testkit::Outcome first = molhost(
            {"spacefill", CAFFEINE, "--mode", c.mode, "--raw", "--png", "first.png", "--save-state", "caffeine.state"}, dir);
        ASSERT_EQ(first.status, 0) << first.err;
        const std::vector<uint8_t> golden = pixels(testkit::source_path(std::string("tests/golden/") + c.golden + ".png"));
        ASSERT_FALSE(golden.empty());
        EXPECT_EQ(pixels(dir + "/first.png"), golden);
        // The saved state alone, with no option, gives the same file.
        testkit::Outcome again = molhost({"spacefill", "caffeine.state", "--raw", "--png", "again.png"}, dir);
        ASSERT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(testkit::slurp(dir + "/again.png"), testkit::slurp(dir + "/first.png"));
        // It holds every record as the programs were given it: the window's scale, Q30 transforms.
        const std::string state = testkit::slurp(dir + "/caffeine.state");
        EXPECT_NE(state.find(std::string(" image_mode ") + c.image_mode + " "), std::string::npos) << state;
        EXPECT_NE(state.find("window-transform matrix 1073741824 0 0 0 1073741824 0 0 0 1073741824"), std::string::npos)
            << state;
    }
}

TEST(HostSavedState, ThePlotOfASavedStateIsTheGoldenPlotByteForByte) {
    const std::string dir = hostfiles::scratch_dir();
    testkit::Outcome first = molhost({"plot", hostfiles::fixture("bromoform.xyz"), "--plt", "first.PLT", "--title",
                                      "BROMOFORM", "--save-state", "bromoform.state"},
                                     dir);
    ASSERT_EQ(first.status, 0) << first.err;
    const std::string golden = testkit::slurp(testkit::source_path("tests/data/plotter/bromoform.PLT"));
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(testkit::slurp(dir + "/first.PLT"), golden);
    testkit::Outcome again = molhost({"plot", "bromoform.state", "--plt", "again.PLT", "--title", "BROMOFORM"}, dir);
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(testkit::slurp(dir + "/again.PLT"), golden);
}

// What the options chose (a part, a scheme, a turn, a scale) is in the state: the saved state
// draws the same picture without them, and summary's state is the fitted view of its files.
TEST(HostSavedState, TheStateHoldsWhatTheOptionsChose) {
    const std::string hpv = "/usr/share/pymol/data/tut/1hpv.pdb";
    if (!std::filesystem::exists(hpv)) GTEST_SKIP() << hpv << " is missing (pymol-data)";
    const std::string dir = hostfiles::scratch_dir();
    testkit::Outcome first = molhost({"spacefill", hpv, "--select", "/*/A", "--colour", "hetero", "--rotate-y", "30",
                                      "--pixels-per-angstrom", "7", "--png", "first.png", "--save-state", "-"},
                                     dir);
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out.rfind("# the host's state", 0), 0u) << first.out;  // the state alone on standard output
    hostfiles::write_file(dir + "/part.state", first.out);
    testkit::Outcome again = molhost({"spacefill", "part.state", "--png", "again.png"}, dir);
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(testkit::slurp(dir + "/again.png"), testkit::slurp(dir + "/first.png"));

    testkit::Outcome summary = molhost({"summary", CAFFEINE, "--save-state", "s.state"}, dir);
    ASSERT_EQ(summary.status, 0) << summary.err;
    testkit::Outcome from_state = molhost({"spacefill", "s.state", "--png", "s.png"}, dir);
    testkit::Outcome from_file = molhost({"spacefill", CAFFEINE, "--png", "c.png"}, dir);
    ASSERT_EQ(from_state.status, 0) << from_state.err;
    ASSERT_EQ(from_file.status, 0) << from_file.err;
    EXPECT_EQ(testkit::slurp(dir + "/s.png"), testkit::slurp(dir + "/c.png"));
}

TEST(HostSavedState, AStateOfARunThatFailedIsNotWritten) {
    const std::string dir = hostfiles::scratch_dir();
    hostfiles::write_file(dir + "/big.state", [] {
        std::string text = "window default\nwindow scale 100\natype 1.0 C\nmolecule\n";
        for (int i = 0; i < 11000; ++i) text += "atom " + std::to_string(i % 100) + " " + std::to_string(i / 100) + " 0 1 8\n";
        return text + "end\n";
    }());
    testkit::Outcome r = molhost({"spacefill", "big.state", "--png", "p.png", "--save-state", "saved.state"}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(std::filesystem::exists(dir + "/saved.state"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/p.png"));
    // And a name of another format is refused before anything is read.
    r = molhost({"summary", CAFFEINE, "--save-state", "s.txt"}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "molhost: --save-state s.txt: a host-state file is written there, and its name must end in .state: "
                     "give s.state\n");
}

}  // namespace
