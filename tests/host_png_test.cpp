// Screen pictures: EGA pages as PNG, in the monitor's aspect and raw, read back with libpng.
#include <gtest/gtest.h>

#include <png.h>

#include <cstring>
#include <vector>

#include "tests/host_files_fixture.h"

namespace {

// The standard 16-colour palette, written out here as the adapter documents it.
constexpr uint8_t PALETTE[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

struct Picture {
    bool ok = false;
    bool indexed = false;
    unsigned colours = 0;
    unsigned width = 0, height = 0;
    std::vector<uint8_t> rgb;
    // The palette index whose colour the pixel shows, or -1.
    int index(unsigned x, unsigned y) const {
        const uint8_t* p = &rgb[3 * (size_t(y) * width + x)];
        for (int i = 0; i < 16; ++i)
            if (std::memcmp(p, PALETTE[i], 3) == 0) return i;
        return -1;
    }
};

Picture read_png(const std::string& path) {
    Picture pic;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return pic;
    pic.indexed = (image.format & PNG_FORMAT_FLAG_COLORMAP) != 0;
    pic.colours = image.colormap_entries;
    pic.width = image.width;
    pic.height = image.height;
    image.format = PNG_FORMAT_RGB;
    pic.rgb.resize(PNG_IMAGE_SIZE(image));
    pic.ok = png_image_finish_read(&image, nullptr, pic.rgb.data(), 0, nullptr) != 0;
    return pic;
}

// Eight pixels of one screen line, a different byte in every plane.
void paint(int page, int row, int byte_x, const uint8_t planes[4]) {
    uint32_t offset = uint32_t(row) * 80 + uint32_t(byte_x) + (page ? 0x8000u : 0u);
    for (int p = 0; p < 4; ++p) pc::set_ega_plane_byte(p, offset, planes[p]);
}

class HostPng : public ::testing::Test {
protected:
    void SetUp() override {
        testkit::fresh_machine();
        dir_ = hostfiles::scratch_dir();
    }
    std::string dir_;
};

TEST_F(HostPng, PixelsKeepTheirColourNumbersInBothModes) {
    const uint8_t planes[4] = {0xFF, 0x0F, 0x33, 0x55};
    // Colours of the eight pixels: bit 7 - x of each plane, plane p giving bit p.
    const int expected[8] = {1, 9, 5, 13, 3, 11, 7, 15};
    paint(0, 0, 0, planes);      // the top line, left end
    paint(0, 349, 79, planes);   // the bottom line, right end
    for (int row = 100; row < 104; ++row) {
        const uint8_t line[4] = {uint8_t(row & 1 ? 0xFF : 0), 0, uint8_t(row & 2 ? 0xFF : 0), 0};
        paint(0, row, 40, line);  // rows 100..103: colours 0, 1, 4, 5
    }
    const uint8_t other[4] = {0, 0xFF, 0, 0};
    paint(1, 0, 0, other);  // page 1 differs

    for (bool raw : {true, false}) {
        SCOPED_TRACE(raw ? "raw" : "aspect");
        std::string path = dir_ + (raw ? "/raw.png" : "/aspect.png");
        std::string error;
        ASSERT_TRUE(host::write_page_png(path, 0, raw, error)) << error;
        Picture pic = read_png(path);
        ASSERT_TRUE(pic.ok);
        EXPECT_TRUE(pic.indexed);
        EXPECT_LE(pic.colours, 16u);
        EXPECT_EQ(pic.width, 640u);
        ASSERT_EQ(pic.height, raw ? 350u : 465u);
        // Every picture row shows one screen line: the same line in raw mode, line
        // floor(r x 350 / 465) in the aspect of the monitor.
        for (unsigned r = 0; r < pic.height; ++r) {
            int line = raw ? int(r) : int(r * 350 / 465);
            for (unsigned x = 0; x < 640; ++x) {
                int want = pc::ega_pixel(0, int(x), line);
                if (pic.index(x, r) != want) {
                    ADD_FAILURE() << "row " << r << " column " << x << ": " << pic.index(x, r) << ", want " << want;
                    return;
                }
            }
        }
        for (int x = 0; x < 8; ++x) {
            EXPECT_EQ(pic.index(unsigned(x), 0), expected[x]) << x;
            EXPECT_EQ(pic.index(unsigned(632 + x), pic.height - 1), expected[x]) << x;
        }
        EXPECT_EQ(pic.index(320, raw ? 101 : 135), 1);  // line 101
        EXPECT_EQ(pic.index(320, raw ? 103 : 137), 5);  // line 103
        EXPECT_EQ(pic.index(8, 0), 0);
    }

    std::string error;
    ASSERT_TRUE(host::write_page_png(dir_ + "/page1.png", 1, true, error)) << error;
    Picture one = read_png(dir_ + "/page1.png");
    ASSERT_TRUE(one.ok);
    EXPECT_EQ(one.index(0, 0), 2);
    EXPECT_EQ(one.index(639, 349), 0);
}

TEST_F(HostPng, AnUnwritablePathIsReported) {
    std::string path = dir_ + "/no/such/folder/x.png";
    std::string error;
    EXPECT_FALSE(host::write_page_png(path, 0, false, error));
    EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
}

}  // namespace
