// The screen picture as SVG: rasterised at its own size by librsvg's rsvg-convert (Debian's
// librsvg2-bin), an independent renderer, it must give exactly the pixels of the PNG written
// from the same page, in every size and aspect, on the golden scenes (tests/golden/, pages a
// person has looked at) and on a page of every colour; and molhost spacefill --svg writes it
// beside (or instead of) the PNG, staged as every output.
#include <gtest/gtest.h>

#include <png.h>

#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "host/core/svg.h"
#include "tests/host_files_fixture.h"

namespace fs = std::filesystem;

namespace {

const std::string RSVG = "/usr/bin/rsvg-convert";
const std::string CAFFEINE = "/usr/share/chemical-structures/polycyclic_aromatics/caffeine.cml";

struct Rgb {
    unsigned width = 0, height = 0;
    std::vector<uint8_t> pixels;
};

bool read_rgb(const std::string& path, Rgb& out) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    out.width = image.width;
    out.height = image.height;
    out.pixels.assign(PNG_IMAGE_SIZE(image), 0);
    return png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr) != 0;
}

// Puts a raw 640 x 350 picture (a golden page) into the planes of an EGA page.
void load_page(const Rgb& picture, int page) {
    for (unsigned row = 0; row < 350; ++row) {
        for (unsigned byte = 0; byte < 80; ++byte) {
            uint8_t planes[4] = {};
            for (unsigned bit = 0; bit < 8; ++bit) {
                const uint8_t* p = &picture.pixels[3 * (size_t(row) * 640 + byte * 8 + bit)];
                int colour = 0;
                while (colour < 16 && std::memcmp(p, host::EGA_PALETTE[colour], 3) != 0) ++colour;
                ASSERT_LT(colour, 16) << "a colour of no EGA palette entry at " << byte * 8 + bit << "," << row;
                for (int k = 0; k < 4; ++k)
                    if (colour & (1 << k)) planes[k] |= uint8_t(0x80 >> bit);
            }
            for (int k = 0; k < 4; ++k) pc::set_ega_plane_byte(k, row * 80 + byte + (page ? 0x8000u : 0u), planes[k]);
        }
    }
}

// The first pixel where two pictures differ, "" when none does.
std::string first_difference(const Rgb& a, const Rgb& b) {
    if (a.width != b.width || a.height != b.height)
        return "sizes " + std::to_string(a.width) + "x" + std::to_string(a.height) + " and " + std::to_string(b.width) +
               "x" + std::to_string(b.height);
    for (size_t i = 0; i < a.pixels.size(); i += 3)
        if (std::memcmp(&a.pixels[i], &b.pixels[i], 3) != 0)
            return "column " + std::to_string(i / 3 % a.width) + ", row " + std::to_string(i / 3 / a.width);
    return "";
}

// Rasterises an SVG at its own size.
bool rasterise(const std::string& svg, const std::string& png) {
    testkit::Outcome r = testkit::run(RSVG, {svg, "-o", png});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.status == 0;
}

class PageSvg : public ::testing::Test {
protected:
    void SetUp() override {
        testkit::fresh_machine();
        dir_ = hostfiles::scratch_dir();
    }
    // Writes the page both ways in every size and compares the rasterised SVG with the PNG.
    void compare_all_sizes(int page, const std::string& name) {
        struct Size {
            bool raw;
            int scale;
        } sizes[] = {{true, 1}, {false, 1}, {true, 2}, {false, 2}, {false, 3}};
        for (const Size& s : sizes) {
            const std::string what = name + (s.raw ? " raw" : " aspect") + " scale " + std::to_string(s.scale);
            SCOPED_TRACE(what);
            const std::string png = dir_ + "/want.png", svg = dir_ + "/made.svg", back = dir_ + "/back.png";
            std::string error;
            ASSERT_TRUE(host::write_page_png(png, page, s.raw, error, s.scale)) << error;
            ASSERT_TRUE(host::write_page_svg(svg, page, s.raw, error, s.scale)) << error;
            ASSERT_TRUE(rasterise(svg, back));
            Rgb want, got;
            ASSERT_TRUE(read_rgb(png, want));
            ASSERT_TRUE(read_rgb(back, got));
            EXPECT_EQ(got.width, 640u * unsigned(s.scale));
            EXPECT_EQ(first_difference(want, got), "") << "the rasterised SVG differs from the PNG";
        }
    }
    std::string dir_;
};

TEST_F(PageSvg, GoldenScenesRasteriseToThePngsPixels) {
    const char* goldens[] = {"spacefill_one_sphere", "spacefill_two_spheres", "spacefill_caffeine",
                             "spacefill_caffeine_stereo", "spacefill_caffeine_side_view"};
    for (const char* name : goldens) {
        SCOPED_TRACE(name);
        Rgb golden;
        ASSERT_TRUE(read_rgb(testkit::source_path(std::string("tests/golden/") + name + ".png"), golden));
        ASSERT_EQ(golden.width, 640u);
        ASSERT_EQ(golden.height, 350u);
        // Page 1 for one of them: the page the picture is shown on is the one written.
        const int page = std::strcmp(name, "spacefill_two_spheres") == 0 ? 1 : 0;
        testkit::fresh_machine();
        load_page(golden, page);
        compare_all_sizes(page, name);
    }
}

TEST_F(PageSvg, EveryColourRunsOfEveryLengthAndBothEdges) {
    // Runs of 1 to 7 pixels in all 16 colours, shifted on every line so that no run lines up
    // with the one above, then a block of lines that are all alike (joined into tall rects),
    // pixels in the first and last column and on the first and last line.
    for (int row = 0; row < 350; ++row) {
        int x = 0, k = row;
        while (x < 640) {
            const int length = 1 + k % 7, colour = (k * 5 + row) % 16;
            for (int i = 0; i < length && x < 640; ++i, ++x) {
                const uint32_t offset = uint32_t(row) * 80 + uint32_t(x) / 8;
                const uint8_t bit = uint8_t(0x80 >> (x & 7));
                const bool alike = row >= 100 && row < 200;
                const int c = alike ? (x / 9) % 16 : colour;
                for (int p = 0; p < 4; ++p)
                    if (c & (1 << p)) pc::set_ega_plane_byte(p, offset, pc::ega_plane_byte(p, offset) | bit);
            }
            ++k;
        }
    }
    compare_all_sizes(0, "pattern");
}

TEST_F(PageSvg, RunsThatLineUpAreOneRectangleInThePicturesRows) {
    // Lines 10 to 109, columns 16 to 31 in colour 4: one rectangle, over the picture rows that
    // show those lines, whatever the size.
    for (int row = 10; row < 110; ++row) pc::set_ega_plane_byte(2, uint32_t(row) * 80 + 2, 0xFF);
    for (int row = 10; row < 110; ++row) pc::set_ega_plane_byte(2, uint32_t(row) * 80 + 3, 0xFF);
    struct Case {
        bool raw;
        int scale;
        const char* path;
    } cases[] = {
        {true, 1, "M16 10h16v100h-16z"},
        {false, 1, "M16 14h16v133h-16z"},  // rows 14..146 show lines 10..109 (r x 350 / 465)
        {false, 2, "M32 28h32v266h-32z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string svg = host::page_svg(0, c.raw, c.scale);
        EXPECT_NE(svg.find("<path fill=\"#AA0000\" d=\"" + std::string(c.path) + "\"/>"), std::string::npos) << svg;
        EXPECT_EQ(std::count(svg.begin(), svg.end(), 'M'), 1) << "one rectangle in all";
        EXPECT_NE(svg.find("shape-rendering=\"crispEdges\""), std::string::npos);
    }
}

TEST_F(PageSvg, AProteinStaysAFewHundredKilobytes) {
    const std::string protein = "/usr/share/pymol/data/demo/1tii.pdb";
    if (!fs::exists(protein)) GTEST_SKIP() << protein << " is not installed";
    testkit::Outcome r = testkit::run(testkit::binary_path("bin/molhost"),
                                      {"spacefill", protein, "--svg", "p.svg", "--png", "p.png"}, dir_);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto bytes = fs::file_size(dir_ + "/p.svg");
    EXPECT_LT(bytes, 400u * 1024u);
    // Far fewer rectangles than the picture has runs on its lines (one element a pixel would be
    // megabytes): the count of sub-paths against the pixels that are not black.
    const std::string text = testkit::slurp(dir_ + "/p.svg");
    Rgb png;
    ASSERT_TRUE(read_rgb(dir_ + "/p.png", png));
    size_t lit = 0;
    for (size_t i = 0; i < png.pixels.size(); i += 3) lit += (png.pixels[i] | png.pixels[i + 1] | png.pixels[i + 2]) != 0;
    EXPECT_LT(size_t(std::count(text.begin(), text.end(), 'M')) * 10, lit);
}

class SpacefillSvg : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(CAFFEINE)) GTEST_SKIP() << CAFFEINE << " is not installed";
        dir_ = hostfiles::scratch_dir();
    }
    testkit::Outcome molhost(const std::vector<std::string>& args) {
        std::vector<std::string> all = {"spacefill", CAFFEINE};
        all.insert(all.end(), args.begin(), args.end());
        return testkit::run(testkit::binary_path("bin/molhost"), all, dir_);
    }
    std::string dir_;
};

TEST_F(SpacefillSvg, TheSvgOfARunIsThePngOfTheSameRun) {
    struct Case {
        std::vector<std::string> options;
    } cases[] = {{{}}, {{"--raw"}}, {{"--scale", "2", "--mode", "stereo"}}};
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--svg", "pic.svg", "--png", "pic.png"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        SCOPED_TRACE(testing::PrintToString(args));
        testkit::Outcome r = molhost(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("picture: pic.png\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("picture: pic.svg\n"), std::string::npos) << r.out;
        ASSERT_TRUE(rasterise(dir_ + "/pic.svg", dir_ + "/back.png"));
        Rgb want, got;
        ASSERT_TRUE(read_rgb(dir_ + "/pic.png", want));
        ASSERT_TRUE(read_rgb(dir_ + "/back.png", got));
        EXPECT_EQ(first_difference(want, got), "");
    }
}

TEST_F(SpacefillSvg, AnSvgAloneIsWrittenInsteadOfThePng) {
    testkit::Outcome r = molhost({"--svg", "only.svg"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "picture: only.svg\n");
    EXPECT_TRUE(fs::exists(dir_ + "/only.svg"));
    EXPECT_FALSE(fs::exists(dir_ + "/spacefill.png"));
    // Nothing else is left in the directory (no staged file).
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(SpacefillSvg, AnSvgThatCannotBeWrittenKeepsTheOldFileAndLeavesNothing) {
    hostfiles::write_file(dir_ + "/old.svg", "the old picture");
    struct Case {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--svg", "nowhere/pic.svg"}, "--svg nowhere/pic.svg: there is no directory nowhere"},
        {{"--svg", CAFFEINE}, "that is an input of this run"},
        {{"--svg", "old.svg", "--png", "old.svg"}, "another output of this run goes there already"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        testkit::Outcome r = molhost(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(testkit::slurp(dir_ + "/old.svg"), "the old picture");
        EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
    }
}

}  // namespace
