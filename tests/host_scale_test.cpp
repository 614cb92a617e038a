// One scale for a series: --pixels-per-angstrom sets the window scale whatever the molecule,
// and --each --same-scale draws every file at the scale that fits the largest; without them
// every picture is fitted as before. Molecules: chemical-structures' water.cml and caffeine.cml.
#include <gtest/gtest.h>

#include <png.h>

#include <regex>

#include "tests/host_files_fixture.h"

namespace {

const std::string WATER = hostfiles::package_file("water/water.cml");
const std::string CAFFEINE = hostfiles::package_file("polycyclic_aromatics/caffeine.cml");

testkit::Outcome molhost(const std::vector<std::string>& args, const std::string& cwd = ".") {
    return testkit::run(testkit::binary_path("bin/molhost"), args, cwd);
}

// The window scales a run served, from its transcript lines, in order.
std::vector<long> scales_of(const std::string& out) {
    std::vector<long> scales;
    std::regex settings(R"(\[host settings: window scale (\d+),)");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), settings); it != std::sregex_iterator(); ++it)
        scales.push_back(std::stol((*it)[1]));
    return scales;
}

long fitted_scale(const std::string& file, const std::string& dir) {
    testkit::Outcome r = molhost({"spacefill", file, "--png", dir + "/fit.png", "--transcript"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<long> s = scales_of(r.out);
    return s.empty() ? -1 : s[0];
}

// The lit columns of the middle row of a raw picture.
int lit_width(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return -1;
    image.format = PNG_FORMAT_GRAY;
    std::vector<uint8_t> grey(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, grey.data(), 0, nullptr)) return -1;
    int lit = 0;
    const size_t row = image.height / 2;
    for (size_t x = 0; x < image.width; ++x) lit += grey[row * image.width + x] != 0;
    return lit;
}

TEST(HostScale, PixelsPerAngstromGiveEveryMoleculeOneScale) {
    const std::string dir = hostfiles::scratch_dir();
    for (const std::string& file : {WATER, CAFFEINE}) {
        SCOPED_TRACE(file);
        testkit::Outcome r = molhost({"spacefill", file, "--pixels-per-angstrom", "20", "--png", dir + "/p.png", "--transcript"});
        EXPECT_EQ(r.status, 0) << r.err;
        // 20 columns of 2^18 / 210 world units, 400 to the Angstrom: scale 62.
        EXPECT_EQ(scales_of(r.out), std::vector<long>{62});
    }
    // One atom of radius 2 Angstrom, in a window whose scale the file gives: the option stands over it.
    hostfiles::write_file(dir + "/one.state", "window default\natype 2.0 C\nmolecule\natom 0 0 0 1 15\nend\n");
    for (double x : {5.0, 25.0}) {
        SCOPED_TRACE(x);
        testkit::Outcome r = molhost({"spacefill", "one.state", "--raw", "--png", "p.png", "--pixels-per-angstrom",
                                      std::to_string(x)}, dir);
        ASSERT_EQ(r.status, 0) << r.err;
        // The sphere's diameter in columns, less the gap of its outline.
        EXPECT_NEAR(lit_width(dir + "/p.png"), 4 * x, 3);
    }
}

TEST(HostScale, EachAtTheSameScaleDrawsEveryFileAtTheScaleOfTheLargest) {
    const std::string dir = hostfiles::scratch_dir();
    const long water = fitted_scale(WATER, dir), caffeine = fitted_scale(CAFFEINE, dir);
    ASSERT_GT(water, caffeine);  // fitted, a water is drawn larger than a caffeine
    testkit::Outcome r = molhost({"spacefill", WATER, CAFFEINE, "--each", "--same-scale", "--png", dir + "/x.png",
                                  "--transcript"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(scales_of(r.out), (std::vector<long>{caffeine, caffeine}));
    EXPECT_TRUE(std::filesystem::exists(dir + "/water.png"));
    EXPECT_TRUE(std::filesystem::exists(dir + "/caffeine.png"));
    // Without it, each is fitted.
    r = molhost({"spacefill", WATER, CAFFEINE, "--each", "--png", dir + "/x.png", "--transcript"});
    EXPECT_EQ(scales_of(r.out), (std::vector<long>{water, caffeine}));
    // plot and run take it too.
    r = molhost({"plot", WATER, CAFFEINE, "--each", "--same-scale", "--plt", dir + "/x.PLT", "--transcript"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(scales_of(r.out), (std::vector<long>{caffeine, caffeine}));
}

TEST(HostScale, AScaleThatCannotBeIsRefusedBeforeAnythingRuns) {
    struct Case {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{"spacefill", WATER, "--pixels-per-angstrom", "0"}, "--pixels-per-angstrom"},
        {{"spacefill", WATER, "--pixels-per-angstrom", "1e9"}, "--pixels-per-angstrom"},
        {{"spacefill", WATER, "--pixels-per-angstrom", "nan"}, "--pixels-per-angstrom"},
        {{"spacefill", WATER, "--same-scale"}, "--same-scale requires --each"},
        {{"plot", WATER, "--each", "--same-scale", "--pixels-per-angstrom", "3", "--plt", "x.PLT"}, "excludes"},
    };
    const std::string dir = hostfiles::scratch_dir();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        testkit::Outcome r = molhost(c.args, dir);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_TRUE(std::filesystem::is_empty(dir));
    }
}

}  // namespace
