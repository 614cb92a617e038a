// Screen pictures: an EGA page as an indexed PNG with the adapter's standard 16 colours.
#include <cstring>
#include <vector>

#include <png.h>

#include "host/host.h"

namespace host {

namespace {

// Turns an EGA page into a PNG in stages: the page is read into a buffer of colour numbers, its
// lines are repeated to fit the monitor's shape unless the raw form is asked for, the result is
// enlarged if wanted, and libpng writes it with the palette. The stages pass on colour numbers,
// not RGB, so no colours are blended. A separate helper derives the names of further pictures.
constexpr int SCREEN_WIDTH = 640;
constexpr int SCREEN_LINES = 350;
// The 350 lines shown on a 4:3 monitor: each about 1.33 pixels tall.
constexpr int ASPECT_ROWS = 465;

// The standard palette of the 16-colour modes, by colour number.
constexpr uint8_t EGA_PALETTE[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

}  // namespace

bool write_page_png(const std::string& path, int page, bool raw, std::string& error, int scale) {
    const int rows = raw ? SCREEN_LINES : ASPECT_ROWS;
    std::vector<uint8_t> line_pixels(size_t(SCREEN_WIDTH) * SCREEN_LINES);
    for (int y = 0; y < SCREEN_LINES; ++y)
        for (int x = 0; x < SCREEN_WIDTH; ++x) line_pixels[size_t(y) * SCREEN_WIDTH + size_t(x)] = pc::ega_pixel(page, x, y);

    std::vector<uint8_t> pixels(size_t(SCREEN_WIDTH) * size_t(rows));
    for (int r = 0; r < rows; ++r) {
        int y = raw ? r : r * SCREEN_LINES / ASPECT_ROWS;
        std::memcpy(&pixels[size_t(r) * SCREEN_WIDTH], &line_pixels[size_t(y) * SCREEN_WIDTH], SCREEN_WIDTH);
    }

    // Enlarged by whole pixels: each pixel of the picture becomes a square of scale x scale.
    int width = SCREEN_WIDTH, height = rows;
    if (scale > 1) {
        std::vector<uint8_t> scaled(size_t(width) * size_t(scale) * size_t(height) * size_t(scale));
        for (int r = 0; r < height * scale; ++r) {
            const uint8_t* from = &pixels[size_t(r / scale) * size_t(width)];
            uint8_t* to = &scaled[size_t(r) * size_t(width) * size_t(scale)];
            for (int x = 0; x < width * scale; ++x) to[x] = from[x / scale];
        }
        // The sizes change only after the copy, whose loops and offsets need the old ones.
        pixels.swap(scaled);
        width *= scale;
        height *= scale;
    }

    png_image image;
    // libpng needs the structure zeroed, its opaque pointer null, before a write.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_RGB_COLORMAP;
    image.colormap_entries = 16;
    // The row stride equals the width because a colour-mapped pixel is one byte.
    if (!png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), width, EGA_PALETTE)) {
        error = path + ": cannot write the picture: " + image.message;
        png_image_free(&image);
        return false;
    }
    return true;
}

std::string numbered_picture(const std::string& path, int n) {
    if (n <= 1) return path;
    size_t slash = path.rfind('/');
    size_t dot = path.rfind('.');
    std::string suffix = "-" + std::to_string(n);
    // A dot before the last slash belongs to a directory: for n = 2, "out.d/page" becomes
    // "out.d/page-2", but "out/page.png" becomes "out/page-2.png".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + suffix;
    return path.substr(0, dot) + suffix + path.substr(dot);
}

}  // namespace host
