// Screen pictures: an EGA page as a 4-bit indexed PNG with the adapter's standard 16 colours.
//
// The page is read from the four planes in bulk, eight pixels at a time, and packed two pixels
// a byte, as the PNG's 4-bit rows hold them. Rows are stored unfiltered and compressed at
// zlib's fastest level with run-length matching only: a screen picture is long runs of one
// colour, which that finds as well as a full search does, in a fraction of the time.
#include <array>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <png.h>
#include <sys/stat.h>
#include <zlib.h>

#include "host/core/host.h"

namespace host {

namespace {

constexpr int SCREEN_WIDTH = 640;
constexpr int SCREEN_LINES = 350;
constexpr int BYTES_PER_LINE = SCREEN_WIDTH / 8;  // in each plane
constexpr uint32_t PAGE_1_OFFSET = 0x8000;
// The 350 lines shown on a 4:3 monitor: each about 1.33 pixels tall.
constexpr int ASPECT_ROWS = 465;
// A packed row: two pixels a byte, the left one in the high nibble.
constexpr int ROW_BYTES = SCREEN_WIDTH / 2;

// The standard palette of the 16-colour modes, by colour number.
constexpr uint8_t EGA_PALETTE[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

// A plane byte (eight pixels, the leftmost in bit 7) spread over four packed bytes: bit 0 of
// each nibble is set where the pixel's bit is. Packed byte k is bits 8k..8k+7 of the word.
constexpr std::array<uint32_t, 256> make_spread() {
    std::array<uint32_t, 256> t{};
    for (uint32_t b = 0; b < 256; ++b) {
        uint32_t w = 0;
        for (uint32_t i = 0; i < 8; ++i) {
            if (b & (0x80u >> i)) w |= 1u << (8 * (i / 2) + (i % 2 ? 0 : 4));
        }
        t[b] = w;
    }
    return t;
}
constexpr std::array<uint32_t, 256> SPREAD = make_spread();

// Screen line `line` of a page, packed: plane p gives bit p of every pixel's colour number.
void pack_line(const pc::EgaView& v, uint32_t page_offset, int line, uint8_t* out) {
    const uint32_t base = page_offset + uint32_t(line) * BYTES_PER_LINE;
    const uint8_t* p0 = v.planes[0] + base;
    const uint8_t* p1 = v.planes[1] + base;
    const uint8_t* p2 = v.planes[2] + base;
    const uint8_t* p3 = v.planes[3] + base;
    for (int i = 0; i < BYTES_PER_LINE; ++i) {
        const uint32_t w = SPREAD[p0[i]] | SPREAD[p1[i]] << 1 | SPREAD[p2[i]] << 2 | SPREAD[p3[i]] << 3;
        out[4 * i] = uint8_t(w);
        out[4 * i + 1] = uint8_t(w >> 8);
        out[4 * i + 2] = uint8_t(w >> 16);
        out[4 * i + 3] = uint8_t(w >> 24);
    }
}

struct png_failure {
    std::string message;
};

void on_png_error(png_structp png, png_const_charp message) {
    static_cast<png_failure*>(png_get_error_ptr(png))->message = message;
    png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

// The encoding proper, apart from everything with a destructor: libpng leaves by longjmp.
bool encode(std::FILE* file, png_bytep* row_pointers, int width, int rows, png_failure& failure) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, on_png_error, on_png_warning);
    if (!png) {
        failure.message = "out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        failure.message = "out of memory";
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(rows), 4, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[16];
    for (int i = 0; i < 16; ++i) palette[i] = {EGA_PALETTE[i][0], EGA_PALETTE[i][1], EGA_PALETTE[i][2]};
    png_set_PLTE(png, info, palette, 16);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, 1);
    png_set_compression_strategy(png, Z_RLE);
    png_set_rows(png, info, row_pointers);
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool write_page_png(const std::string& path, int page, bool raw, std::string& error, int scale) {
    const int rows = raw ? SCREEN_LINES : ASPECT_ROWS;
    const pc::EgaView v = pc::ega_view();
    const uint32_t page_offset = (page & 1) ? PAGE_1_OFFSET : 0;
    std::vector<uint8_t> lines(size_t(SCREEN_LINES) * ROW_BYTES);
    for (int y = 0; y < SCREEN_LINES; ++y) pack_line(v, page_offset, y, &lines[size_t(y) * ROW_BYTES]);

    // Enlarged by whole pixels: each pixel of the picture becomes a square of scale x scale,
    // every packed line widened once and its rows repeated.
    if (scale < 1) scale = 1;
    const size_t row_bytes = size_t(ROW_BYTES) * size_t(scale);
    if (scale > 1) {
        std::vector<uint8_t> wide(size_t(SCREEN_LINES) * row_bytes);
        for (int y = 0; y < SCREEN_LINES; ++y) {
            const uint8_t* from = &lines[size_t(y) * ROW_BYTES];
            uint8_t* to = &wide[size_t(y) * row_bytes];
            for (size_t x = 0; x < size_t(SCREEN_WIDTH) * size_t(scale); ++x) {
                const size_t src = x / size_t(scale);
                const uint8_t colour = (src & 1) ? from[src / 2] & 0x0F : from[src / 2] >> 4;
                to[x / 2] = uint8_t((x & 1) ? (to[x / 2] | colour) : colour << 4);
            }
        }
        lines.swap(wide);
    }

    // In the monitor's aspect, picture row r shows screen line r x 350 / 465: rows that show
    // the same line share it.
    std::vector<png_bytep> row_pointers(size_t(rows) * size_t(scale));
    for (int r = 0; r < rows * scale; ++r) {
        const int shown = r / scale;
        const int y = raw ? shown : shown * SCREEN_LINES / ASPECT_ROWS;
        row_pointers[size_t(r)] = &lines[size_t(y) * row_bytes];
    }

    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = path + ": cannot write the picture: " + std::strerror(errno);
        return false;
    }
    // The whole picture leaves in one or two writes.
    std::vector<char> buffer(size_t(1) << 16);
    std::setvbuf(file, buffer.data(), _IOFBF, buffer.size());
    png_failure failure;
    bool ok = encode(file, row_pointers.data(), SCREEN_WIDTH * scale, rows * scale, failure);
    if (ok && (std::fflush(file) != 0 || std::ferror(file))) {
        failure.message = std::strerror(errno);
        ok = false;
    }
    struct stat st {};
    const bool regular = fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode);
    if (std::fclose(file) != 0 && ok) {
        failure.message = std::strerror(errno);
        ok = false;
    }
    if (!ok) {
        // A cut picture is worse than none: it would pass for the whole one.
        if (regular) std::remove(path.c_str());
        error = path + ": cannot write the picture: " + failure.message;
        return false;
    }
    return true;
}

bool png_file_whole(const std::string& path, std::string& why) {
    // The last chunk of every PNG: a length of 0, its type, and the CRC of the type.
    static const unsigned char IEND_CHUNK[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        why = std::strerror(errno);
        return false;
    }
    unsigned char tail[12] = {};
    bool ends = std::fseek(f, -12, SEEK_END) == 0 && std::fread(tail, 1, sizeof tail, f) == sizeof tail &&
                std::memcmp(tail, IEND_CHUNK, sizeof tail) == 0;
    std::fclose(f);
    if (!ends) {
        why = "the PNG does not end with its IEND chunk";
        return false;
    }
    // Every row decoded: a chunk cut or spoiled before the end is found too.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        why = image.message;
        return false;
    }
    image.format = PNG_FORMAT_GRAY;
    std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
        why = image.message;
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
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + suffix;
    return path.substr(0, dot) + suffix + path.substr(dot);
}

}  // namespace host
