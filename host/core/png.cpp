// Screen pictures: an EGA page as a 4-bit indexed PNG with the adapter's standard 16 colours.
//
// The page is read from the four planes in bulk, eight pixels at a time, and packed two pixels
// a byte straight into the PNG's 4-bit rows. Rows are stored unfiltered and the whole image is
// compressed in one call of libdeflate at its fastest level: a screen picture is long runs of
// one colour and rows repeated for the monitor's aspect, which that finds in less time and with
// fewer fresh pages than zlib's run-length matching. libpng writes the file's chunks.
#include <array>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <libdeflate.h>
#include <png.h>
#include <sys/stat.h>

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
// `image` is the compressed image data (the rows with their filter bytes, as one zlib stream).
bool encode(std::FILE* file, const uint8_t* image, size_t image_bytes, int width, int rows, png_failure& failure) {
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
    png_write_info(png, info);
    // The image data is compressed already: it goes as one IDAT chunk, and the file ends.
    png_write_chunk(png, reinterpret_cast<png_const_bytep>("IDAT"), image, image_bytes);
    png_write_chunk(png, reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0);
    png_destroy_write_struct(&png, &info);
    return true;
}

// The rows (each its filter byte, 0 for none, and its packed pixels) as one zlib stream.
// The buffers are left unfilled until written, so that only the pages used are touched.
bool compress_image(const uint8_t* rows, size_t bytes, std::unique_ptr<uint8_t[]>& out, size_t& out_bytes) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(1);
    if (!c) return false;
    const size_t bound = libdeflate_zlib_compress_bound(c, bytes);
    out.reset(new uint8_t[bound]);
    out_bytes = libdeflate_zlib_compress(c, rows, bytes, out.get(), bound);
    libdeflate_free_compressor(c);
    return out_bytes != 0;
}

}  // namespace

bool write_page_png(const std::string& path, int page, bool raw, std::string& error, int scale) {
    const int rows = raw ? SCREEN_LINES : ASPECT_ROWS;
    const pc::EgaView v = pc::ega_view();
    const uint32_t page_offset = (page & 1) ? PAGE_1_OFFSET : 0;
    // Enlarged by whole pixels: each pixel of the picture becomes a square of scale x scale,
    // every packed line widened once and its rows repeated.
    if (scale < 1) scale = 1;
    const size_t row_bytes = size_t(ROW_BYTES) * size_t(scale);
    std::vector<uint8_t> wide;
    if (scale > 1) {
        std::vector<uint8_t> line(ROW_BYTES);
        wide.resize(size_t(SCREEN_LINES) * row_bytes);
        for (int y = 0; y < SCREEN_LINES; ++y) {
            pack_line(v, page_offset, y, line.data());
            uint8_t* to = &wide[size_t(y) * row_bytes];
            for (size_t x = 0; x < size_t(SCREEN_WIDTH) * size_t(scale); ++x) {
                const size_t src = x / size_t(scale);
                const uint8_t colour = (src & 1) ? line[src / 2] & 0x0F : line[src / 2] >> 4;
                to[x / 2] = uint8_t((x & 1) ? (to[x / 2] | colour) : colour << 4);
            }
        }
    }

    // The image rows, each a filter byte (none) and its pixels. In the monitor's aspect, picture
    // row r shows screen line r x 350 / 465: a row that shows the line of the row before it is
    // a copy of that row.
    const size_t stride = 1 + row_bytes;
    const size_t image_rows = size_t(rows) * size_t(scale);
    std::unique_ptr<uint8_t[]> image(new uint8_t[image_rows * stride]);
    int packed = -1;  // the screen line the row before holds
    for (size_t r = 0; r < image_rows; ++r) {
        const int shown = int(r) / scale;
        const int y = raw ? shown : shown * SCREEN_LINES / ASPECT_ROWS;
        uint8_t* row = &image[r * stride];
        row[0] = 0;
        if (y == packed) std::memcpy(row + 1, row + 1 - stride, row_bytes);
        else if (scale > 1) std::memcpy(row + 1, &wide[size_t(y) * row_bytes], row_bytes);
        else pack_line(v, page_offset, y, row + 1);
        packed = y;
    }
    std::unique_ptr<uint8_t[]> compressed;
    size_t compressed_bytes = 0;
    if (!compress_image(image.get(), image_rows * stride, compressed, compressed_bytes)) {
        error = path + ": cannot write the picture: out of memory";
        return false;
    }

    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = path + ": cannot write the picture: " + std::strerror(errno);
        return false;
    }
    // The whole picture leaves in one or two writes (the buffer unfilled: only what the picture
    // uses of it is touched).
    constexpr size_t BUFFER_BYTES = size_t(1) << 16;
    std::unique_ptr<char[]> buffer(new char[BUFFER_BYTES]);
    std::setvbuf(file, buffer.get(), _IOFBF, BUFFER_BYTES);
    png_failure failure;
    bool ok = encode(file, compressed.get(), compressed_bytes, SCREEN_WIDTH * scale, rows * scale, failure);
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
