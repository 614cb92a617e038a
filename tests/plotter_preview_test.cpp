// A plot file seen by an independent HP-GL reader shows strokes where the screen picture has
// colour, and none where it has none: a coarse comparison of the two pictures of one run.
#include <gtest/gtest.h>

#include <png.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/testkit.h"

namespace fs = std::filesystem;

namespace {

struct Grey {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
};

bool read_grey(const fs::path& path, Grey& out) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_GRAY;
    out.width = int(image.width);
    out.height = int(image.height);
    out.pixels.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr) != 0;
}

// The share of pixels in cell (cx, cy) of a grid of nx x ny cells over the whole image for
// which inked() holds.
template <typename F>
double cell_share(const Grey& g, int cx, int cy, int nx, int ny, F inked) {
    int x0 = cx * g.width / nx, x1 = (cx + 1) * g.width / nx;
    int y0 = cy * g.height / ny, y1 = (cy + 1) * g.height / ny;
    int n = 0, hits = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x, ++n) hits += inked(g.pixels[size_t(y) * size_t(g.width) + size_t(x)]);
    return n ? double(hits) / n : 0.0;
}

TEST(PlotPreview, StrokesStandWhereTheScreenPictureHasColour) {
    char tmpl[] = "/tmp/molsuite-preview-XXXXXX";
    fs::path dir = mkdtemp(tmpl);
    fs::path plt = dir / "P.PLT", screen = dir / "screen.png", plot = dir / "plot.png";
    std::string cmd = testkit::binary_path("bin/molhost") + " plot " + testkit::source_path("tests/data/host/aspartame.sdf") +
                      " --plt " + plt.string() + " --png " + screen.string() + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    // The page of the plotter units the program uses, pens wide enough to close the rows.
    std::string hp = "hp2xx -q -m png -p 4444 -d 75 -x 0 -X 10990 -y 0 -Y 7887 -f " + plot.string() + " " + plt.string() +
                     " </dev/null >/dev/null 2>&1";
    ASSERT_EQ(std::system(hp.c_str()), 0);

    Grey s, p;
    ASSERT_TRUE(read_grey(screen, s));
    ASSERT_TRUE(read_grey(plot, p));
    ASSERT_EQ(s.width, 640);
    const int nx = 16, ny = 10;
    int full = 0, empty = 0;
    for (int cy = 0; cy < ny; ++cy) {
        for (int cx = 0; cx < nx; ++cx) {
            SCOPED_TRACE("cell " + std::to_string(cx) + "," + std::to_string(cy));
            double colour = cell_share(s, cx, cy, nx, ny, [](uint8_t v) { return v != 0; });
            double ink = cell_share(p, cx, cy, nx, ny, [](uint8_t v) { return v < 128; });
            bool title_block = cy >= ny - 2 && cx < nx / 2;  // logo and fixed lines, lower left
            if (colour > 0.95) {
                ++full;
                EXPECT_GT(ink, 0.3);
            } else if (colour == 0.0 && !title_block) {
                ++empty;
                EXPECT_LT(ink, 0.12);  // at most the window frame along the edge
            }
        }
    }
    EXPECT_GT(full, 10);  // the comparison saw the molecule
    EXPECT_GT(empty, 10);  // and the background around it
    fs::remove_all(dir);
}

}  // namespace

TEST(PlotPreview, FileNamesReachTheReaderAsTheyAre) {
    // Quotes and a command substitution in the names: no shell may read them.
    char tmpl[] = "/tmp/molsuite-preview-XXXXXX";
    fs::path dir = mkdtemp(tmpl);
    const std::string odd = "it's $(touch made-by-a-shell) ";
    testkit::Outcome r = testkit::run(testkit::binary_path("bin/molhost"),
                                      {"plot", testkit::source_path("tests/data/host/bromoform.xyz"), "--plt", odd + "P.PLT",
                                       "--preview", odd + "P.svg"},
                                      dir.string());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir / (odd + "P.PLT")));
    EXPECT_TRUE(fs::exists(dir / (odd + "P.svg")));
    EXPECT_FALSE(fs::exists(dir / "made-by-a-shell"));
    fs::remove_all(dir);
}

TEST(PlotPreview, PreviewsReachDeepDirectories) {
    // A directory name of 200 characters: hp2xx itself cannot take so long an output name.
    char tmpl[] = "/tmp/molsuite-preview-XXXXXX";
    fs::path dir = mkdtemp(tmpl);
    fs::path deep = dir / std::string(100, 'd') / std::string(100, 'e');
    fs::create_directories(deep);
    for (const char* name : {"P.svg", "P.png"}) {
        SCOPED_TRACE(name);
        testkit::Outcome r = testkit::run(testkit::binary_path("bin/molhost"),
                                          {"plot", testkit::source_path("tests/data/host/bromoform.xyz"), "--plt",
                                           (deep / "P.PLT").string(), "--preview", (deep / name).string()},
                                          dir.string());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_GT(fs::file_size(deep / name), 100u);
    }
    fs::remove_all(dir);
}
