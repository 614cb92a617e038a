// Screen pictures: EGA pages as PNG, in the monitor's aspect and raw, read back with libpng.
#include <gtest/gtest.h>

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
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

// The file's own header: bit depth and colour type of IHDR, the PLTE length, and the filter byte
// of every row (libpng's own reader, which undoes the filters, cannot show them).
struct Layout {
    int bit_depth = 0, colour_type = -1;
    unsigned palette_bytes = 0;
    bool every_row_unfiltered = false;
};

Layout read_layout(const std::string& path, unsigned width, unsigned rows) {
    Layout l;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f || setjmp(png_jmpbuf(png))) {
        if (f) std::fclose(f);
        png_destroy_read_struct(&png, &info, nullptr);
        return l;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    l.bit_depth = png_get_bit_depth(png, info);
    l.colour_type = png_get_color_type(png, info);
    png_colorp palette = nullptr;
    int entries = 0;
    if (png_get_PLTE(png, info, &palette, &entries)) l.palette_bytes = unsigned(entries) * 3;
    std::fclose(f);
    png_destroy_read_struct(&png, &info, nullptr);

    // The filter bytes: inflate the IDAT stream and look at the first byte of every row.
    std::vector<uint8_t> file;
    f = std::fopen(path.c_str(), "rb");
    for (int c; (c = std::fgetc(f)) != EOF;) file.push_back(uint8_t(c));
    std::fclose(f);
    std::vector<uint8_t> idat;
    for (size_t at = 8; at + 12 <= file.size();) {
        uint32_t n = uint32_t(file[at]) << 24 | uint32_t(file[at + 1]) << 16 | uint32_t(file[at + 2]) << 8 | file[at + 3];
        if (std::memcmp(&file[at + 4], "IDAT", 4) == 0) idat.insert(idat.end(), &file[at + 8], &file[at + 8 + n]);
        at += 12 + n;
    }
    const size_t stride = 1 + width / 2;
    std::vector<uint8_t> raw(stride * rows + 1);
    uLongf got = uLongf(raw.size());
    if (uncompress(raw.data(), &got, idat.data(), uLong(idat.size())) != Z_OK || got != stride * rows) return l;
    l.every_row_unfiltered = true;
    for (unsigned r = 0; r < rows; ++r) l.every_row_unfiltered &= raw[r * stride] == 0;
    return l;
}

// Every plane byte of both pages random: each pixel of the picture against the adapter's own
// reading of it (each a square of scale x scale when enlarged), and the file laid out as 4-bit
// palette rows without filters.
TEST_F(HostPng, RandomPagesComeOutPixelForPixelAsFourBitUnfilteredRows) {
    std::mt19937 gen(20261222);
    for (int p = 0; p < 4; ++p)
        for (uint32_t o = 0; o < pc::EGA_PLANE_SIZE; ++o) pc::set_ega_plane_byte(p, o, uint8_t(gen()));
    struct Case {
        int page;
        bool raw;
        int scale;
    } cases[] = {{0, true, 1}, {0, false, 1}, {1, true, 1}, {1, false, 1}, {1, false, 3}, {0, true, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE("page " + std::to_string(c.page) + (c.raw ? " raw" : " aspect") + " x" + std::to_string(c.scale));
        const std::string path = dir_ + "/random.png";
        std::string error;
        ASSERT_TRUE(host::write_page_png(path, c.page, c.raw, error, c.scale)) << error;
        Picture pic = read_png(path);
        ASSERT_TRUE(pic.ok);
        const unsigned s = unsigned(c.scale);
        ASSERT_EQ(pic.width, 640u * s);
        ASSERT_EQ(pic.height, (c.raw ? 350u : 465u) * s);
        size_t wrong = 0;
        for (unsigned r = 0; r < pic.height; ++r) {
            const int line = c.raw ? int(r / s) : int(r / s * 350 / 465);
            for (unsigned x = 0; x < pic.width; ++x) wrong += pic.index(x, r) != pc::ega_pixel(c.page, int(x / s), line);
        }
        EXPECT_EQ(wrong, 0u);
        Layout l = read_layout(path, pic.width, pic.height);
        EXPECT_EQ(l.bit_depth, 4);
        EXPECT_EQ(l.colour_type, PNG_COLOR_TYPE_PALETTE);
        EXPECT_EQ(l.palette_bytes, 48u);
        EXPECT_TRUE(l.every_row_unfiltered);
    }
}

// A device that takes no byte: the failure is reported, and the device is not removed.
TEST_F(HostPng, AFullDeviceIsReported) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    std::string error;
    EXPECT_FALSE(host::write_page_png("/dev/full", 0, false, error));
    EXPECT_EQ(error.rfind("/dev/full: cannot write the picture: ", 0), 0u) << error;
    EXPECT_TRUE(std::filesystem::exists("/dev/full"));
}

TEST_F(HostPng, AnUnwritablePathIsReported) {
    std::string path = dir_ + "/no/such/folder/x.png";
    std::string error;
    EXPECT_FALSE(host::write_page_png(path, 0, false, error));
    EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
}

// A picture is whole only to its end chunk: cut anywhere (as a full disk cuts it), or spoiled
// inside its image data with the end still in place, it is not.
TEST_F(HostPng, OnlyAWholePictureIsTakenForWhole) {
    std::string error;
    const std::string path = dir_ + "/whole.png";
    ASSERT_TRUE(host::write_page_png(path, 0, false, error)) << error;
    std::string why;
    EXPECT_TRUE(host::png_file_whole(path, why)) << why;
    std::ifstream in(path, std::ios::binary);
    const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(whole.size(), 100u);
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"the signature only", whole.substr(0, 8)},
        {"cut in half", whole.substr(0, whole.size() / 2)},
        {"its last byte gone", whole.substr(0, whole.size() - 1)},
        {"image data cut out, the end kept", whole.substr(0, whole.size() / 2) + whole.substr(whole.size() - 12)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string cut = dir_ + "/cut.png";
        std::ofstream(cut, std::ios::binary) << c.bytes;
        why.clear();
        EXPECT_FALSE(host::png_file_whole(cut, why));
        EXPECT_FALSE(why.empty());
    }
}

}  // namespace
